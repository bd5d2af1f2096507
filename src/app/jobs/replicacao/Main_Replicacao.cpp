// The replication pass: the queue walk, the target connection and the closing of an item.

#include "app/jobs/replicacao/Main_Replicacao.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "app/jobs/Linhas_Locais.h"
#include "app/jobs/replicacao/Main_Replicacao_Paralela.h"
#include "platform/core/StopRequest.h"
#include "platform/core/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "util/Formatos.h"
#include "util/exSQL.h"

namespace {

const char* const kAutor = "Tessovarin";

// An item held for retry this many times is given up at its next failure.
constexpr int kMaximo_Tentativas = 10;

std::atomic<int> Tempo_Conexao{TTempos_Destino{}.Conexao};
std::atomic<int> Tempo_Leitura{TTempos_Destino{}.Leitura};
std::atomic<int> Tempo_Escrita{TTempos_Destino{}.Escrita};

std::unique_ptr<db::Query> Nova_Query(db::Connection& Conexao) {
  auto Query = std::make_unique<db::Query>(Conexao);
  Query->setRequiredFields(false);
  Query->setFieldsReadOnly(false);
  return Query;
}

}  // namespace

TTempos_Destino Tempos_Destino() {
  return {Tempo_Conexao.load(), Tempo_Leitura.load(), Tempo_Escrita.load()};
}

void Define_Tempos_Destino(const TTempos_Destino& Tempos) {
  Tempo_Conexao = Tempos.Conexao;
  Tempo_Leitura = Tempos.Leitura;
  Tempo_Escrita = Tempos.Escrita;
}

bool TDestinos_Indisponiveis::Indisponivel(const std::string& Chave, const core::DateTime& Agora) {
  std::lock_guard Trava(fMutex);
  return fDesde.emplace(Chave, Agora).second;
}

std::optional<core::DateTime> TDestinos_Indisponiveis::Disponivel(const std::string& Chave) {
  std::lock_guard Trava(fMutex);
  const auto Achado = fDesde.find(Chave);
  if (Achado == fDesde.end()) return std::nullopt;
  const core::DateTime Desde = Achado->second;
  fDesde.erase(Achado);
  return Desde;
}

std::optional<std::int64_t> Numero_Inteiro(const std::string& Texto) {
  const std::string_view Numero = core::trim(Texto, core::Blanks::Whitespace);
  if (Numero.empty()) return std::nullopt;
  const char* p = Numero.data();
  const char* e = Numero.data() + Numero.size();
  if (*p == '+') ++p;
  std::int64_t Valor = 0;
  auto [Parou, Erro] = std::from_chars(p, e, Valor);
  if (Erro != std::errc() || Parou != e || p == e) return std::nullopt;
  return Valor;
}

std::int64_t TReplicacao::Exige_Inteiro(const std::string& Texto, const char* Campo) {
  if (auto Valor = Numero_Inteiro(Texto)) return *Valor;
  throw std::runtime_error(std::string(Campo) + " \"" + Texto + "\" não é um número inteiro.");
}

TReplicacao::TReplicacao(TPapeis_Job Papeis)
    : Relato(Papeis.Relato), Ciclo(Papeis.Ciclo), Base_Local(Papeis.Base_Local) {
  // The target connection is made anew for every item; the pool keeps the logins cheap.
  fDb_Remoto.setPooling(true);
  Query_Remoto = Nova_Query(fDb_Remoto);
  Aux_Remoto_Query = Nova_Query(fDb_Remoto);
}

TReplicacao::~TReplicacao() = default;

const db::DataSet& TReplicacao::Fila() const { return *Fila_Query; }
const db::DataSet& TReplicacao::Banco() const { return *Bancos_Query; }
const db::DataSet& TReplicacao::Parametros() const { return *Parametros_Query; }

std::string TReplicacao::Id_Registro() const { return Fila_Query->fieldByName("Id_Registro").asString(); }
std::string TReplicacao::UID() const { return Fila_Query->fieldByName("UID").asString(); }

void TReplicacao::Abre_Query(db::Query& Query, const std::string& Sql,
                             const std::vector<std::pair<std::string, db::Variant>>& Parametros) {
  Query.close();
  Query.setSQL(Sql);
  for (const auto& [Nome, Valor] : Parametros) Query.paramByName(Nome).setValue(Valor);
  OpenDataSet(Query);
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

void TReplicacao::Cria_Queries_Locais() {
  if (Fila_Query) return;
  db::Connection& Db_Local = Base_Local.Db_Local();
  Parametros_Query = Nova_Query(Db_Local);
  Parametros_Query->setSQL(kSql_Parametros);
  Fila_Query = Nova_Query(Db_Local);
  Bancos_Query = Nova_Query(Db_Local);
  Log_Local_Query = Nova_Query(Db_Local);
  Query_Local = Nova_Query(Db_Local);
  Aux_Local_Query = Nova_Query(Db_Local);
}

void TReplicacao::Processa_Fila_Replicacao() {
  Cria_Queries_Locais();
  Parametros_Query->close();
  OpenDataSet(*Parametros_Query);

  Loja_Indisponivel_Avisada = false;
  try {
    Processa_Destinos(Le_Destinos());
  } catch (...) {
    Finaliza_Passagem();
    throw;
  }
  Finaliza_Passagem();
}

std::vector<TDestino_Passagem> TReplicacao::Le_Destinos() {
  // Rows queued from here on wait for the next pass, so no item is taken twice or half-seen.
  Abre_Query(*Fila_Query,
             "SELECT Id_Banco_Destino, MAX(Id_Fila_Replicacao) AS Ultima_Fila FROM sis_Fila_Replicacao"
             " GROUP BY Id_Banco_Destino ORDER BY Id_Banco_Destino");
  std::vector<TDestino_Passagem> Destinos;
  for (; !Fila_Query->eof(); Fila_Query->next()) {
    const db::Field& Id_Banco = Fila_Query->fieldByName("Id_Banco_Destino");
    TDestino_Passagem Destino{
        Id_Banco.value(), Fila_Query->fieldByName("Ultima_Fila").asLargeInt(), false, {}};
    // Only a database target that the pass can reach goes to a worker; the rest needs no network
    // (its items are refused at once) or the online-store client, which lives on this thread.
    Destino.Em_Trabalhador = Le_Banco(Id_Banco) &&
                             GetFieldBool(Bancos_Query->fieldByName("Replicacao_Ativa")) &&
                             !GetFieldBool(Bancos_Query->fieldByName("Loja_Virtual"));
    if (Destino.Em_Trabalhador) Destino.Conexao = Configuracao_Destino(*Bancos_Query);
    Bancos_Query->close();
    Destinos.push_back(std::move(Destino));
  }
  Fila_Query->close();
  return Destinos;
}

void TReplicacao::Processa_Destinos(std::vector<TDestino_Passagem> Destinos) {
  if (Destinos.empty()) return;
  const std::size_t De_Trabalhadores = static_cast<std::size_t>(std::count_if(
      Destinos.begin(), Destinos.end(), [](const auto& Destino) { return Destino.Em_Trabalhador; }));
  TPassagem_Paralela Passagem(std::move(Destinos), *fIndisponiveis);
  Passagem.Compartilha_Marcas_Envio(fMarcas_Envio);
  fPassagem = &Passagem;
  struct TFim {
    TReplicacao& R;
    ~TFim() { R.fPassagem = nullptr; }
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
      Passagem.Serve(k, *Vez, *this, [this] { return Interrompida(); });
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
  fPassagem->Atende(Espera, [this](db::Connection* Destino) { fDb_Remoto_Em_Entrega = Destino; });
}

void TReplicacao::Processa_Mensagens() {
  Ciclo.Processa_Mensagens();
  if (fPassagem) Atende_Trabalhadores(std::chrono::milliseconds(0));
}

void TReplicacao::Processa_Destino(const db::Variant& Id_Banco, std::int64_t Ultima_Fila,
                                   const std::function<void(bool Continua)>& Primeiro_Item_Fechado,
                                   const std::function<bool()>& Interrompida) {
  Cria_Queries_Locais();
  bool Primeiro = true;
  auto Fecha_Primeiro = [&](bool Continua) {
    if (!Primeiro) return;
    Primeiro = false;
    Primeiro_Item_Fechado(Continua);
  };
  try {
    // Items of one target keep the order in which the ERP queued them (their log rows are created
    // with them), so the later change of a record is always written last.
    Abre_Query(*Fila_Query,
               "SELECT * FROM sis_Fila_Replicacao WHERE Id_Banco_Destino <=> :Id_Banco"
               " AND Id_Fila_Replicacao <= :Ultima_Fila ORDER BY Id_Log_Replicacao",
               {{"Id_Banco", Id_Banco}, {"Ultima_Fila", db::Variant(Ultima_Fila)}});
    while (!Fila_Query->eof() && !Fila_Query->isEmpty() && !Interrompida()) {
      Processa_Mensagens();

      Item_Fila_Excluido = false;
      Houve_Excecao = false;
      Houve_Perda_Conexao = false;
      Houve_Perda_Destino = false;
      Loja_Indisponivel = false;
      std::string Msg;
      bool Replicado = false;

      if (!Le_Banco_Item()) {
        Msg = "*** Erro, há registros para serem replicados mas não há loja correspondente.";
        Relato.Display(Msg, core::LogPriority::err);
        Finaliza_Item_Fila("E", Msg);
        Fecha_Primeiro(false);
        break;
      }
      if (!GetFieldBool(Bancos_Query->fieldByName("Replicacao_Ativa"))) {
        Msg =
            "*** Erro, há registros para serem replicados mas a replicação na loja correspondente está "
            "desativada.";
        Relato.Display(Msg, core::LogPriority::err);
        Finaliza_Item_Fila("E", Msg);
        Fecha_Primeiro(false);
        break;
      }
      if (!GetFieldBool(Bancos_Query->fieldByName("Loja_Virtual")) && !Conecta_Banco_Remoto(Msg)) {
        // A store may be down for a day: its items wait for it without running out of attempts,
        // and the targets after it go on.
        Destino_Indisponivel(Msg);
        Finaliza_Item_Fila("X", Msg, false);
        Fecha_Primeiro(true);
        break;
      }

      // A target's first item goes on its own: the targets after it wait for its closing only.
      if (!Primeiro && Em_Lote()) {
        const TLote Lote = Envia_Lote([&] { Fecha_Primeiro(true); });
        if (Lote == TLote::Para) break;
        if (Lote == TLote::Continua) continue;
      }

      Data_Atual = Ciclo.Clock().now();
      Replicado = Executa_Rotina(Msg);

      const bool Continua = Conclui_Item(Replicado, Msg);
      Fecha_Primeiro(true);
      if (!Continua) break;
      if (!Item_Fila_Excluido) Fila_Query->next();
    }
  } catch (...) {
    Finaliza_Destino();
    throw;
  }
  Finaliza_Destino();
  Fecha_Primeiro(true);
}

bool TReplicacao::Conclui_Item(bool Replicado, const std::string& Msg) {
  if (Replicado) {
    Relato.Display("Sincronizado corretamente!");
    Finaliza_Item_Fila("C", "");
  } else if (Loja_Indisponivel) {
    // A store that is down is logged once per pass (the hook mails the outage once); its items
    // wait for it without running out of attempts.
    if (!Loja_Indisponivel_Avisada)
      Relato.Display("*** Erro no Sincronismo - " + Msg, core::LogPriority::warning);
    Loja_Indisponivel_Avisada = true;
    Finaliza_Item_Fila("X", Msg, false);
  } else if (Houve_Perda_Destino) {
    // The target went away under the item (or stalled until the time-out, or a stop cut it
    // short): like a failed connection, the rest of its items wait for the next pass.
    Destino_Indisponivel(Msg);
    Finaliza_Item_Fila("X", Msg, false);
    return false;
  } else {
    Relato.DisplayErro("*** Erro no Sincronismo - " + Msg);
    Finaliza_Item_Fila("X", Msg, !Houve_Perda_Conexao);
  }
  return true;
}

bool TReplicacao::Le_Banco(const db::Field& Id_Banco) {
  Abre_Query(*Bancos_Query,
             "SELECT * FROM sis_Bancos_Dados WHERE Id_Banco = :Id_Banco"
             " AND COALESCE(Bloqueado, 0) = 0 AND Ativo = 1",
             {{"Id_Banco", db::Variant(static_cast<std::int64_t>(GetFieldInt(Id_Banco)))}});
  return !Bancos_Query->isEmpty();
}

bool TReplicacao::Le_Banco_Item() { return Le_Banco(Fila_Query->fieldByName("Id_Banco_Destino")); }

bool TReplicacao::Em_Lote() const {
  const db::DataSet& Banco = *Bancos_Query;
  if (GetFieldBool(Banco.fieldByName("Loja_Virtual"))) return false;
  const std::string Tipo = Fila_Query->fieldByName("Tipo").asString();
  if (Tipo == "PR" || Tipo == "CB") return GetFieldBool(Banco.fieldByName("Compartilhar_Produtos"));
  return Tipo == "CU" && GetFieldBool(Banco.fieldByName("Compartilhar_Custos")) && Custo_Em_Lote();
}

bool TReplicacao::Executa_Rotina(std::string& aMsg) {
  const std::string Tipo = Fila_Query->fieldByName("Tipo").asString();
  const db::DataSet& Banco = *Bancos_Query;
  auto Flag = [&Banco](const char* Nome) { return GetFieldBool(Banco.fieldByName(Nome)); };
  const bool Loja_Virtual = Flag("Loja_Virtual");

  if (Loja_Virtual) {
    if (Tipo == "PR" && fLoja_Virtual) return fLoja_Virtual->Sincroniza_Loja_Virtual(*this, aMsg);
    return false;
  }
  if (Tipo == "PR" && Flag("Compartilhar_Produtos")) return Sincroniza_Produto(aMsg);
  if (Tipo == "CB" && Flag("Compartilhar_Produtos")) return Sincroniza_Codigos_Barras(aMsg);
  if (Tipo == "CU" && Flag("Compartilhar_Custos")) return Sincroniza_Custo(aMsg);
  if (Tipo == "CL" && Flag("Compartilhar_Empresas")) return Sincroniza_Empresa("CL", aMsg);
  if (Tipo == "FO" && Flag("Compartilhar_Fornecedores")) return Sincroniza_Empresa("FO", aMsg);
  if (Tipo == "TR" && Flag("Compartilhar_Tributacao")) return Sincroniza_Tributacao(aMsg);
  return false;
}

db::ConnectionSettings Configuracao_Destino(const db::DataSet& Banco) {
  db::ConnectionSettings Config;
  Config.compress = true;
  const TTempos_Destino Tempos = Tempos_Destino();
  Config.connectTimeout = Tempos.Conexao;
  Config.readTimeout = Tempos.Leitura;
  Config.writeTimeout = Tempos.Escrita;
  Config.interruptible = true;
  Config.server = Banco.fieldByName("IP_Servidor").asString();
  Config.port = GetFieldInt(Banco.fieldByName("Porta_Servidor"));
  Config.database = Banco.fieldByName("Nome_Banco").asString();
  Config.user = Banco.fieldByName("Usuario_Banco").asString();
  Config.password = Banco.fieldByName("Senha_Banco").asString();
  // An item's writes go to the target in one request (see Main_Replicacao_Destino.h).
  Config.multiStatements = true;
  return Config;
}

bool TReplicacao::Conecta_Banco_Remoto(std::string& aMsg) {
  aMsg.clear();
  db::ConnectionSettings Config;
  try {
    if (fDb_Remoto.connected()) fDb_Remoto.disconnect();
    Config = Configuracao_Destino(*Bancos_Query);
    fDb_Remoto.setSettings(Config);
    Relato.Display("Conectando em " + Config.user + "@" + Config.server + "/" + Config.database + " ...");
    fDb_Remoto.connect();
    Destino_Disponivel();
    return true;
  } catch (const std::exception& Erro) {
    aMsg = "Erro conectando em " + Config.user + "@" + Config.server + "/" + Config.database + " - " +
           Erro.what();
    return false;
  }
}

void TReplicacao::Finaliza_Item_Fila(const std::string& Status, const std::string& aMsg,
                                     bool Conta_Tentativa) {
  const std::int32_t n = GetFieldInt(Fila_Query->fieldByName("Tentativas"));
  const std::int32_t Id_Log = GetFieldInt(Fila_Query->fieldByName("Id_Log_Replicacao"));
  const bool Custo = Fila_Query->fieldByName("Tipo").asString() == "CU";
  const std::int64_t Id_Fila = Fila_Query->fieldByName("Id_Fila_Replicacao").asLargeInt();

  std::string Situacao = Status;
  if (Status == "X" && Conta_Tentativa && (n + 1 > kMaximo_Tentativas || Houve_Excecao)) Situacao = "E";

  // The log row and the queue row change together or not at all, so a failure in between never
  // leaves an item logged as closed but still queued (or the reverse).
  db::Connection& Db_Local = Base_Local.Db_Local();
  const bool Transacao = !Db_Local.inTransaction();
  if (Transacao) Db_Local.startTransaction();
  try {
    Atualiza_Log_Replicacao(Id_Log, Situacao, Situacao == "C" ? std::string() : aMsg, Conta_Tentativa);
    if (Situacao == "X") {
      Fila_Query->edit();
      SetFieldInt(Fila_Query->fieldByName("Tentativas"), Conta_Tentativa ? n + 1 : n);
      Fila_Query->fieldByName("Situacao").setAsString("X");
      Fila_Query->post();
    } else {
      Fila_Query->deleteRecord();
      Item_Fila_Excluido = true;
    }
    if (Transacao) Db_Local.commit();
  } catch (...) {
    if (Fila_Query->state() == db::dsEdit) Fila_Query->cancel();
    if (Transacao && Db_Local.inTransaction()) {
      try {
        Db_Local.rollback();
      } catch (const std::exception&) {
        // the original error is the one worth reporting
      }
    }
    throw;
  }
  // A held cost keeps its mark: its request may have been committed by a target whose answer was
  // lost. Inside the caller's transaction the closing is not committed yet: the mark stays too.
  if (Custo && Situacao != "X" && Transacao) Limpa_Marca_Envio(Id_Fila);
}

void TReplicacao::Atualiza_Log_Replicacao(std::int32_t Id_Log, const std::string& Status,
                                          const std::string& aMsg, bool Conta_Tentativa) {
  Abre_Query(*Log_Local_Query,
             "SELECT * FROM sis_Log_Replicacao WHERE Id_Log_Replicacao = :Id_Log_Replicacao",
             {{"Id_Log_Replicacao", db::Variant(static_cast<std::int64_t>(Id_Log))}});
  if (Log_Local_Query->isEmpty()) {
    Relato.Display("Log da replicação ID: " + std::to_string(Id_Log) + " não encontrado.",
                   core::LogPriority::warning);
    Log_Local_Query->close();
    return;
  }
  const core::DateTime Agora = Ciclo.Clock().now();
  db::Query& Log = *Log_Local_Query;
  Log.edit();
  Log.fieldByName("Data_Replicacao").setAsDateTime(Agora);
  if (Conta_Tentativa)
    SetFieldInt(Log.fieldByName("Tentativas"), GetFieldInt(Log.fieldByName("Tentativas")) + 1);
  Log.fieldByName("Situacao").setAsString(Status);
  Log.fieldByName("MsgErro").setAsString(aMsg);
  Log.fieldByName("Alterado_Por").setAsString(kAutor);
  Log.fieldByName("Alterado_Em").setAsDateTime(Agora);
  Log.post();
  Log.close();
}

void TReplicacao::Destino_Indisponivel(const std::string& Msg) {
  const std::string Chave = Fila_Query->fieldByName("Id_Banco_Destino").asString();
  if (fIndisponiveis->Indisponivel(Chave, Ciclo.Clock().now()))
    Relato.DisplayErro("*** Loja indisponível: " + Msg);
  else
    Relato.Display(Msg, core::LogPriority::warning);
}

void TReplicacao::Destino_Disponivel() {
  const auto Desde = fIndisponiveis->Disponivel(Fila_Query->fieldByName("Id_Banco_Destino").asString());
  if (!Desde) return;
  const db::ConnectionSettings& Config = fDb_Remoto.settings();
  const std::string Msg = "Loja " + Config.user + "@" + Config.server + "/" + Config.database +
                          " disponível novamente (indisponível desde " +
                          FormatDateTime("dd/mm hh:nn", *Desde) + ").";
  Relato.Display(Msg);
  if (Relato.Envia_Email_Notificacao("", "Loja disponível novamente", Msg))
    Relato.Display("Email de notificação enviado.");
}

void TReplicacao::Finaliza_Destino() {
  try {
    if (fDb_Remoto.connected()) fDb_Remoto.disconnect();
  } catch (const std::exception&) {
  }
  for (auto* Query : {Fila_Query.get(), Bancos_Query.get(), Log_Local_Query.get()})
    if (Query) Query->close();
}

void TReplicacao::Finaliza_Passagem() {
  Finaliza_Destino();
  fTabelas_Destino.clear();
  Parametros_Query->close();
  if (fLoja_Virtual) fLoja_Virtual->Finaliza_Passagem();
}

void TReplicacao::Registra_Excecao(const std::exception& Erro) {
  Houve_Excecao = true;
  const auto* Erro_Db = dynamic_cast<const db::DbError*>(&Erro);
  if ((Erro_Db && Erro_Db->isConnectionLost()) ||
      core::icontains(Erro.what(), "LOST CONNECTION TO MYSQL SERVER")) {
    Houve_Perda_Conexao = true;
    // A lost session is let go by its connection: the target's, unless the local one went.
    Houve_Perda_Destino = !fDb_Remoto.connected();
  }
  if (fDb_Remoto.inTransaction()) {
    try {
      fDb_Remoto.rollback();
    } catch (const std::exception&) {
    }
  }
}

const TTabela_Destino& TReplicacao::Tabela_Destino(const std::string& Tabela) {
  const db::ConnectionSettings& Config = fDb_Remoto.settings();
  const std::string Chave = Config.server + '\n' + std::to_string(Config.port) + '\n' + Config.database +
                            '\n' + Config.user + '\n' + Tabela;
  auto Achada = fTabelas_Destino.find(Chave);
  if (Achada == fTabelas_Destino.end())
    Achada = fTabelas_Destino.emplace(Chave, TTabela_Destino::Descreve(fDb_Remoto, Tabela)).first;
  return Achada->second;
}

void TReplicacao::Desfaz_Transacao_Destino() {
  if (!fDb_Remoto.connected()) return;
  try {
    fDb_Remoto.execute("ROLLBACK");
  } catch (const std::exception&) {
    // the error that left it open is the one reported
  }
}

void TReplicacao::Fecha_Queries_Rotina() {
  for (auto* Query : {Query_Local.get(), Aux_Local_Query.get(), Query_Remoto.get(), Aux_Remoto_Query.get()})
    if (Query) Query->close();
}
