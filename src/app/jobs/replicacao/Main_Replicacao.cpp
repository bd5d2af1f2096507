// The replication pass: the queue's targets, their order and the user-interface thread's share.

#include "app/jobs/replicacao/Main_Replicacao.h"

#include <algorithm>

#include "app/jobs/Linhas_Locais.h"
#include "app/jobs/replicacao/Main_Replicacao_Paralela.h"
#include "app/jobs/replicacao/Main_Replicacao_Processador.h"
#include "platform/core/StopRequest.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "util/exSQL.h"

// The user-interface thread's processor pumps the window between its items and, while it does,
// runs the calls the workers handed over.
class TReplicacao::TCiclo_Interface : public TJob_Ciclo {
 public:
  explicit TCiclo_Interface(TReplicacao& Passagem) : fPassagem(Passagem) {}
  loop::Clock& Clock() override { return fPassagem.Ciclo.Clock(); }
  void Processa_Mensagens() override {
    fPassagem.Ciclo.Processa_Mensagens();
    fPassagem.Atende_Trabalhadores(std::chrono::milliseconds(0));
  }

 private:
  TReplicacao& fPassagem;
};

TReplicacao::TReplicacao(TPapeis_Job Papeis)
    : Relato(Papeis.Relato), Ciclo(Papeis.Ciclo), Base_Local(Papeis.Base_Local) {}

TReplicacao::~TReplicacao() = default;

const db::DataSet& TReplicacao::Parametros() const { return *Parametros_Query; }

db::Connection* TReplicacao::Destino_Em_Atendimento() const {
  if (fDestino_Em_Entrega) return fDestino_Em_Entrega;
  return fProcessador ? &fProcessador->Db_Remoto() : nullptr;
}

void TReplicacao::Executa_Sincronismo(TAgenda_Tarefas& Agenda) {
  if (fInterrompida) return;
  TAgenda_Tarefas::TVez Vez(Agenda, TTarefa::Sincronizando_Lojas);
  try {
    if (Vez.Inicia()) Processa_Fila_Replicacao();
  } catch (const std::exception& Erro) {
    Relato.Display(std::string("* ") + Erro.what(), core::LogPriority::err);
    Base_Local.Trata_Conexao_Perdida(Erro.what());
  }
}

void TReplicacao::Interrompe() {
  fInterrompida = true;
  // The workers learn it before their next item, not only when this thread next waits for them.
  if (fPassagem) fPassagem->Cancela();
}

void TReplicacao::Processa_Fila_Replicacao() {
  if (!Parametros_Query) {
    db::Connection& Db_Local = Base_Local.Db_Local();
    Parametros_Query = Nova_Query_Replicacao(Db_Local);
    Parametros_Query->setSQL(kSql_Parametros);
    Destinos_Query = Nova_Query_Replicacao(Db_Local);
  }
  Parametros_Query->close();
  OpenDataSet(*Parametros_Query);
  try {
    Processa_Destinos(Le_Destinos());
  } catch (...) {
    Finaliza_Passagem();
    throw;
  }
  Finaliza_Passagem();
}

std::vector<TDestino_Passagem> TReplicacao::Le_Destinos() {
  db::Query& Fila = *Destinos_Query;
  // Rows queued from here on wait for the next pass, so no item is taken twice or half-seen.
  Abre_Query(Fila,
             "SELECT Id_Banco_Destino, MAX(Id_Fila_Replicacao) AS Ultima_Fila FROM sis_Fila_Replicacao"
             " GROUP BY Id_Banco_Destino ORDER BY Id_Banco_Destino");
  auto Bancos = Nova_Query_Replicacao(Base_Local.Db_Local());
  std::vector<TDestino_Passagem> Destinos;
  for (; !Fila.eof(); Fila.next()) {
    const db::Field& Id_Banco = Fila.fieldByName("Id_Banco_Destino");
    TDestino_Passagem Destino{Id_Banco.value(), Fila.fieldByName("Ultima_Fila").asLargeInt(), false, {}};
    // Only a database target that the pass can reach goes to a worker; the rest needs no network
    // (its items are refused at once) or the online-store client, which lives on this thread.
    Destino.Em_Trabalhador = Le_Banco(*Bancos, GetFieldInt(Id_Banco)) &&
                             GetFieldBool(Bancos->fieldByName("Replicacao_Ativa")) &&
                             !GetFieldBool(Bancos->fieldByName("Loja_Virtual"));
    if (Destino.Em_Trabalhador) Destino.Conexao = Configuracao_Destino(*Bancos);
    Bancos->close();
    Destinos.push_back(std::move(Destino));
  }
  Fila.close();
  return Destinos;
}

void TReplicacao::Processa_Destinos(std::vector<TDestino_Passagem> Destinos) {
  if (Destinos.empty()) return;
  const std::size_t De_Trabalhadores = static_cast<std::size_t>(std::count_if(
      Destinos.begin(), Destinos.end(), [](const auto& Destino) { return Destino.Em_Trabalhador; }));
  TPassagem_Paralela Passagem(std::move(Destinos), {*fIndisponiveis, nullptr, nullptr, fMarcas_Envio});
  TCiclo_Interface Ciclo_Interface(*this);
  TProcessador_Destino Processador({Relato, Ciclo_Interface, Base_Local},
                                   {*fIndisponiveis, fLoja_Virtual, Parametros_Query.get(), fMarcas_Envio});
  fPassagem = &Passagem;
  fProcessador = &Processador;
  struct TFim {
    TReplicacao& R;
    ~TFim() {
      R.fPassagem = nullptr;
      R.fProcessador = nullptr;
    }
  } Fim{*this};
  // Sessions interrupted by a stop take waits again once every worker is done.
  struct TSessoes {
    bool Interrompidas = false;
    ~TSessoes() {
      if (Interrompidas) db::resumeSessions();
    }
  } Sessoes;
  {
    TTrabalhadores_Replicacao Trabalhadores(Passagem, {Relato, Ciclo, Base_Local},
                                            std::min(De_Trabalhadores, kMaximo_Destinos_Simultaneos));
    // The workers' calls are run as they come; the window's events every couple of milliseconds,
    // so a busy pass neither delays the workers with a pump per call nor leaves the window waiting.
    std::chrono::steady_clock::time_point Ultimo_Bombeio;
    std::optional<std::chrono::steady_clock::time_point> Parada;
    auto Aguarda = [&] {
      Atende_Trabalhadores(std::chrono::milliseconds(5));
      const auto Agora = std::chrono::steady_clock::now();
      // A stop lets the items under way end; one that waits on a stalled target is cut short.
      if (fInterrompida && !Parada) {
        Parada = Agora;
        Passagem.Cancela();
      }
      if (Parada && Agora - *Parada >= core::kStopGrace && !Sessoes.Interrompidas) {
        Sessoes.Interrompidas = true;
        db::interruptSessions();
      }
      if (Agora - Ultimo_Bombeio < std::chrono::milliseconds(2)) return;
      Ultimo_Bombeio = Agora;
      Ciclo.Processa_Mensagens();
    };
    const auto& Lista = Passagem.Destinos();
    for (std::size_t k = 0; k < Lista.size(); ++k) {
      if (Lista[k].Em_Trabalhador) continue;
      std::optional<bool> Vez;
      while (!(Vez = Passagem.Vez(k))) Aguarda();
      Passagem.Serve(k, *Vez, Processador, [this] { return Interrompida(); });
    }
    do Aguarda();
    while (!Passagem.Trabalhadores_Terminaram());
  }
  const auto Erros = Passagem.Erros();
  if (Erros.empty()) return;
  for (std::size_t i = 1; i < Erros.size(); ++i) {
    try {
      std::rethrow_exception(Erros[i]);
    } catch (const std::exception& Erro) {
      Relato.Display(std::string("* ") + Erro.what(), core::LogPriority::err);
    }
  }
  std::rethrow_exception(Erros.front());
}

void TReplicacao::Atende_Trabalhadores(std::chrono::milliseconds Espera) {
  if (!fPassagem) return;
  fPassagem->Atende(Espera, [this](db::Connection* Destino) { fDestino_Em_Entrega = Destino; });
}

void TReplicacao::Finaliza_Passagem() {
  Parametros_Query->close();
  if (fLoja_Virtual) fLoja_Virtual->Finaliza_Passagem();
}
