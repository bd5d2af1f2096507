// One target's items: the queue walk, the target connection, the requests and the closing.

#include "app/jobs/replicacao/Main_Replicacao_Processador.h"

#include <exception>

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "util/Formatos.h"
#include "util/exSQL.h"

namespace {

// An item held for retry this many times is given up at its next failure.
constexpr int kMaximo_Tentativas = 10;

// A request of several items holds at most so many of them, and is closed to more once its text
// passes so many bytes (far below the server's packet limit).
constexpr std::size_t kMaximo_Itens_Lote = 100;
constexpr std::size_t kMaximo_Bytes_Lote = 1 << 20;

bool Flag(const db::DataSet& Banco, const char* Nome) { return GetFieldBool(Banco.fieldByName(Nome)); }

}  // namespace

TProcessador_Destino::TProcessador_Destino(TPapeis_Job Papeis, TContexto_Processador Contexto)
    : Relato(Papeis.Relato),
      Ciclo(Papeis.Ciclo),
      Base_Local(Papeis.Base_Local),
      fContexto(Contexto),
      fFamilias({Relato, Base_Local, fDestino}, Contexto.Marcas, Contexto.Loja_Virtual, Contexto.Parametros) {
}

TProcessador_Destino::~TProcessador_Destino() { Finaliza_Destino(); }

void TProcessador_Destino::Processa_Destino(const db::Variant& Id_Banco, std::int64_t Ultima_Fila,
                                            const std::function<void(bool Continua)>& Primeiro_Item_Fechado,
                                            const std::function<bool()>& Interrompida) {
  bool Primeiro = true;
  auto Fecha_Primeiro = [&](bool Continua) {
    if (!Primeiro) return;
    Primeiro = false;
    Primeiro_Item_Fechado(Continua);
  };
  try {
    if (!fBanco) fBanco = Nova_Query_Replicacao(Base_Local.Db_Local());
    const std::vector<TItem_Replicacao> Itens = Le_Itens_Fila(Base_Local.Db_Local(), Id_Banco, Ultima_Fila);
    std::size_t i = 0;
    while (i < Itens.size() && !Interrompida()) {
      Ciclo.Processa_Mensagens();
      const TItem_Replicacao& Item = Itens[i];
      if (const auto Recusa = Recusa_Destino(Item)) {
        Conclui_Itens({{&Item, *Recusa}});
        Fecha_Primeiro(false);
        break;
      }
      std::string Msg;
      if (!Flag(*fBanco, "Loja_Virtual") && !Conecta_Banco_Remoto(Item, Msg)) {
        // A store may be down for a day: its items wait for it without running out of attempts,
        // and the targets after it go on.
        Conclui_Itens(
            {{&Item, TDesfecho_Item::Sem_Tentativa(TDesfecho_Item::TCausa::Destino_Indisponivel, Msg)}});
        Fecha_Primeiro(true);
        break;
      }

      // A target's first item goes on its own: the targets after it wait for its closing only.
      if (!Primeiro) {
        const TEnvio Envio = Envia_Lote(Itens, i, [&] { Fecha_Primeiro(true); });
        if (Envio.Para) break;
        i += Envio.Fechados;
        if (Envio.Fechados > 0) continue;
      }

      const bool Continua = Conclui_Itens({{&Item, Executa_Rotina(Item)}});
      Fecha_Primeiro(true);
      if (!Continua) break;
      ++i;
    }
  } catch (...) {
    Finaliza_Destino();
    throw;
  }
  Finaliza_Destino();
  Fecha_Primeiro(true);
}

bool TProcessador_Destino::Le_Banco_Item(const TItem_Replicacao& Item) {
  return Le_Banco(*fBanco, Item.Id_Banco_Destino);
}

std::optional<TDesfecho_Item> TProcessador_Destino::Recusa_Destino(const TItem_Replicacao& Item) {
  using TCausa = TDesfecho_Item::TCausa;
  if (!Le_Banco_Item(Item))
    return TDesfecho_Item::Abandonado(
        "*** Erro, há registros para serem replicados mas não há loja correspondente.",
        TCausa::Destino_Recusado);
  if (!Flag(*fBanco, "Replicacao_Ativa"))
    return TDesfecho_Item::Abandonado(
        "*** Erro, há registros para serem replicados mas a replicação na loja correspondente está "
        "desativada.",
        TCausa::Destino_Recusado);
  return std::nullopt;
}

TFamilia_Copia* TProcessador_Destino::Familia(const TItem_Replicacao& Item) const {
  TFamilia_Copia* Familia = fFamilias.Do_Item(Item, Flag(*fBanco, "Loja_Virtual"));
  return Familia && Familia->Compartilhada(*fBanco) ? Familia : nullptr;
}

TDesfecho_Item TProcessador_Destino::Executa_Rotina(const TItem_Replicacao& Item) {
  TFamilia_Copia* Familia_Item = Familia(Item);
  if (!Familia_Item) return TDesfecho_Item::Retido({});
  return Familia_Item->Sincroniza({Item, *fBanco, Ciclo.Clock().now()});
}

TProcessador_Destino::TEnvio TProcessador_Destino::Envia_Lote(const std::vector<TItem_Replicacao>& Itens,
                                                              std::size_t Inicio,
                                                              const std::function<void()>& Item_Fechado) {
  // The items that follow one another from Inicio and can share a request, composed until the
  // limits.
  struct TComposto {
    const TItem_Replicacao& Item;
    TFamilia_Copia& Familia;
    int Ultima_Declaracao;  // of the request, counted from 1
  };
  TComando_Destino Comando;
  std::vector<TComposto> Compostos;
  fFamilias.Para_Cada([](TFamilia_Copia& Familia) { Familia.Inicia_Lote(); });
  for (std::size_t i = Inicio;
       i < Itens.size() && Compostos.size() < kMaximo_Itens_Lote && Comando.size() < kMaximo_Bytes_Lote;
       ++i) {
    const TItem_Replicacao& Item = Itens[i];
    // Each item sees the target row as it is then, as when items went one at a time.
    if (i > Inicio && (!Le_Banco_Item(Item) || !Flag(*fBanco, "Replicacao_Ativa"))) break;
    // The online store's family takes no request of several.
    TFamilia_Copia* Familia_Item = Familia(Item);
    if (!Familia_Item || !Familia_Item->Em_Lote(Item)) break;
    std::string Linha, Msg;
    int Declaracoes = 0;
    try {
      Declaracoes = Familia_Item->Compoe({Item, *fBanco, Ciclo.Clock().now()}, Comando, Linha, Msg);
    } catch (const std::exception&) {
      // left to the item's own run, which reports it
    }
    if (Declaracoes == 0) break;
    Compostos.push_back(
        {Item, *Familia_Item, (Compostos.empty() ? 0 : Compostos.back().Ultima_Declaracao) + Declaracoes});
    Relato.Display(Linha);
  }
  if (Compostos.empty()) return {};

  std::exception_ptr Falha;
  std::string Falha_Marca;
  try {
    fFamilias.Para_Cada([](TFamilia_Copia& Familia) { Familia.Antes_Do_Envio(); });
  } catch (const std::exception& Erro) {
    Falha_Marca = Erro.what();
  }
  try {
    if (Falha_Marca.empty()) Comando.execute(Db_Remoto());
  } catch (const std::exception&) {
    Falha = std::current_exception();
  }
  const int Concluidas = Comando.statementsDone();
  // Each item takes the outcome of its own statements, in the queue's order; the items after a
  // failed one were not run and go in the next request.
  TDesfechos Desfechos;
  for (const TComposto& Composto : Compostos) {
    const bool Replicado = Falha_Marca.empty() && (!Falha || Composto.Ultima_Declaracao <= Concluidas);
    TFalhas_Rotina Falhas;
    std::string Msg;
    if (!Falha_Marca.empty()) {
      // The request was not sent: its first item is held without spending an attempt.
      Msg = Falha_Marca;
      Falhas.Espera(TDesfecho_Item::TCausa::Marca_Nao_Gravada);
    } else if (!Replicado) {
      try {
        std::rethrow_exception(Falha);
      } catch (const std::exception& Erro) {
        Msg = Composto.Familia.Erro_Envio(Composto.Item, Erro);
        fDestino.Desfaz_Transacao();
        fDestino.Registra_Falha(Falhas, Erro);
      }
    }
    Desfechos.emplace_back(&Composto.Item, Falhas.Desfecho(Replicado, std::move(Msg)));
    if (!Replicado) {
      // A statement the target refused ends the request there: the items after it were not run.
      // After a lost connection nobody knows.
      if (Falhas.Espera() == TDesfecho_Item::TCausa::Nenhuma)
        for (const TComposto* Depois = &Composto + 1; Depois != Compostos.data() + Compostos.size(); ++Depois)
          Depois->Familia.Nao_Executado(Depois->Item);
      break;
    }
  }
  const bool Continua = Conclui_Itens(Desfechos, Item_Fechado);
  return {!Continua, Desfechos.size()};
}

bool TProcessador_Destino::Conclui_Itens(const TDesfechos& Itens, const std::function<void()>& Item_Fechado) {
  std::vector<TPedido_Fecho> Pedidos;
  for (const auto& [Item, Desfecho] : Itens) {
    using TFecho = TDesfecho_Item::TFecho;
    const TFecho Fecho = Desfecho.Fecho();
    std::string Situacao = Fecho == TFecho::Replicado ? "C" : Fecho == TFecho::Abandonado ? "E" : "X";
    const bool Conta_Tentativa = Fecho != TFecho::Retido_Sem_Tentativa;
    if (Situacao == "X" && Conta_Tentativa && Item->Tentativas + 1 > kMaximo_Tentativas) Situacao = "E";
    Pedidos.push_back({*Item, Situacao, Situacao == "C" ? std::string() : Desfecho.Msg(), Conta_Tentativa});
  }
  const TFechos_Fila Fechos = Fecha_Itens_Fila(Base_Local.Db_Local(), Pedidos, Ciclo.Clock().now());
  bool Continua = true;
  std::string Sem_Fila;
  for (std::size_t i = 0; i < Fechos.Itens.size(); ++i) {
    if (i > 0) Ciclo.Processa_Mensagens();
    const TFecho_Fila& Fecho = Fechos.Itens[i];
    const TItem_Replicacao& Item = *Itens[i].first;
    // Nothing of it changed: the pass stops on it once the others are told.
    if (!Fecho.Fila_Encontrada) {
      if (Sem_Fila.empty()) Sem_Fila = Erro_Fila(Pedidos[i]);
      continue;
    }
    if (!Relata_Item(Item, Itens[i].second)) Continua = false;
    if (!Fecho.Log_Encontrado)
      Relato.Display("Log da replicação ID: " + std::to_string(Item.Id_Log) + " não encontrado.",
                     core::LogPriority::warning);
    // Inside the caller's transaction the closing is not lasting yet: the family learns nothing.
    if (Pedidos[i].Situacao != "X" && Fecho.Confirmado)
      if (TFamilia_Copia* Familia_Item = fFamilias.Do_Tipo(Item.Tipo)) Familia_Item->Fechado(Item);
    Item_Fechado();
  }
  if (Fechos.Erro) std::rethrow_exception(Fechos.Erro);
  if (!Sem_Fila.empty()) throw db::DbError(Sem_Fila);
  return Continua;
}

bool TProcessador_Destino::Relata_Item(const TItem_Replicacao& Item, const TDesfecho_Item& Desfecho) {
  using TCausa = TDesfecho_Item::TCausa;
  const std::string& Msg = Desfecho.Msg();
  switch (Desfecho.Fecho()) {
    case TDesfecho_Item::TFecho::Replicado:
      Relato.Display("Sincronizado corretamente!");
      return true;
    case TDesfecho_Item::TFecho::Retido:
      Relato.DisplayErro("*** Erro no Sincronismo - " + Msg);
      return true;
    case TDesfecho_Item::TFecho::Abandonado:
      if (Desfecho.Causa() == TCausa::Destino_Recusado)
        Relato.Display(Msg, core::LogPriority::err);
      else
        Relato.DisplayErro("*** Erro no Sincronismo - " + Msg);
      return true;
    case TDesfecho_Item::TFecho::Retido_Sem_Tentativa:
      break;
  }
  switch (Desfecho.Causa()) {
    case TCausa::Loja_Indisponivel:
      // A store that is down is logged once per pass (the hook mails the outage once); its items
      // wait for it without running out of attempts.
      if (!Loja_Indisponivel_Avisada)
        Relato.Display("*** Erro no Sincronismo - " + Msg, core::LogPriority::warning);
      Loja_Indisponivel_Avisada = true;
      return true;
    case TCausa::Destino_Indisponivel:
      // The target could not be reached, or went away under the item (or stalled until the
      // time-out, or a stop cut it short): the rest of its items wait for the next pass.
      Destino_Indisponivel(Item, Msg);
      return false;
    default:
      Relato.DisplayErro("*** Erro no Sincronismo - " + Msg);
      return true;
  }
}

bool TProcessador_Destino::Conecta_Banco_Remoto(const TItem_Replicacao& Item, std::string& aMsg) {
  aMsg.clear();
  db::Connection& Conexao = fDestino.Conexao();
  db::ConnectionSettings Config;
  try {
    if (Conexao.connected()) Conexao.disconnect();
    Config = Configuracao_Destino(*fBanco);
    Conexao.setSettings(Config);
    Relato.Display("Conectando em " + Config.user + "@" + Config.server + "/" + Config.database + " ...");
    Conexao.connect();
    Destino_Disponivel(Item);
    return true;
  } catch (const std::exception& Erro) {
    aMsg = "Erro conectando em " + Config.user + "@" + Config.server + "/" + Config.database + " - " +
           Erro.what();
    return false;
  }
}

void TProcessador_Destino::Destino_Indisponivel(const TItem_Replicacao& Item, const std::string& Msg) {
  if (fContexto.Indisponiveis.Indisponivel(std::to_string(Item.Id_Banco_Destino), Ciclo.Clock().now()))
    Relato.DisplayErro("*** Loja indisponível: " + Msg);
  else
    Relato.Display(Msg, core::LogPriority::warning);
}

void TProcessador_Destino::Destino_Disponivel(const TItem_Replicacao& Item) {
  const auto Desde = fContexto.Indisponiveis.Disponivel(std::to_string(Item.Id_Banco_Destino));
  if (!Desde) return;
  const db::ConnectionSettings& Config = fDestino.Conexao().settings();
  const std::string Msg = "Loja " + Config.user + "@" + Config.server + "/" + Config.database +
                          " disponível novamente (indisponível desde " +
                          FormatDateTime("dd/mm hh:nn", *Desde) + ").";
  Relato.Display(Msg);
  if (Relato.Envia_Email_Notificacao("", "Loja disponível novamente", Msg))
    Relato.Display("Email de notificação enviado.");
}

void TProcessador_Destino::Finaliza_Destino() {
  try {
    if (fDestino.Conexao().connected()) fDestino.Conexao().disconnect();
  } catch (const std::exception&) {
  }
  if (fBanco) fBanco->close();
}
