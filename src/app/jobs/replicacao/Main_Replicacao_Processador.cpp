// One target's items: the target connection, the outcome and the closing of an item.

#include "app/jobs/replicacao/Main_Replicacao_Processador.h"

#include <stdexcept>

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

}  // namespace

std::unique_ptr<db::Query> Nova_Query_Replicacao(db::Connection& Conexao) {
  auto Query = std::make_unique<db::Query>(Conexao);
  Query->setRequiredFields(false);
  Query->setFieldsReadOnly(false);
  return Query;
}

void Abre_Query(db::Query& Query, const std::string& Sql,
                const std::vector<std::pair<std::string, db::Variant>>& Parametros) {
  Query.close();
  Query.setSQL(Sql);
  for (const auto& [Nome, Valor] : Parametros) Query.paramByName(Nome).setValue(Valor);
  OpenDataSet(Query);
}

bool Le_Banco(db::Query& Bancos, const db::Field& Id_Banco) {
  Abre_Query(Bancos,
             "SELECT * FROM sis_Bancos_Dados WHERE Id_Banco = :Id_Banco"
             " AND COALESCE(Bloqueado, 0) = 0 AND Ativo = 1",
             {{"Id_Banco", db::Variant(static_cast<std::int64_t>(GetFieldInt(Id_Banco)))}});
  return !Bancos.isEmpty();
}

std::int64_t TProcessador_Destino::Exige_Inteiro(const std::string& Texto, const char* Campo) {
  if (auto Valor = Numero_Inteiro(Texto)) return *Valor;
  throw std::runtime_error(std::string(Campo) + " \"" + Texto + "\" não é um número inteiro.");
}

TProcessador_Destino::TProcessador_Destino(TPapeis_Job Papeis, TContexto_Processador Contexto)
    : Relato(Papeis.Relato), Ciclo(Papeis.Ciclo), Base_Local(Papeis.Base_Local), fContexto(Contexto) {
  // The target connection is made anew for every item; the pool keeps the logins cheap.
  fDb_Remoto.setPooling(true);
  Query_Remoto = Nova_Query_Replicacao(fDb_Remoto);
  Aux_Remoto_Query = Nova_Query_Replicacao(fDb_Remoto);
}

TProcessador_Destino::~TProcessador_Destino() { Finaliza_Destino(); }

const db::DataSet& TProcessador_Destino::Fila() const { return *Fila_Query; }
const db::DataSet& TProcessador_Destino::Banco() const { return *Bancos_Query; }

const db::DataSet& TProcessador_Destino::Parametros() const {
  if (!fContexto.Parametros) throw std::logic_error("Parâmetros da passagem fora da interface.");
  return *fContexto.Parametros;
}

std::string TProcessador_Destino::Id_Registro() const {
  return Fila_Query->fieldByName("Id_Registro").asString();
}
std::string TProcessador_Destino::UID() const { return Fila_Query->fieldByName("UID").asString(); }

void TProcessador_Destino::Processa_Mensagens() { Ciclo.Processa_Mensagens(); }

void TProcessador_Destino::Processa_Destino(const db::Variant& Id_Banco, std::int64_t Ultima_Fila,
                                            const std::function<void(bool Continua)>& Primeiro_Item_Fechado,
                                            const std::function<bool()>& Interrompida) {
  if (!Fila_Query) {
    db::Connection& Db_Local = Base_Local.Db_Local();
    Fila_Query = Nova_Query_Replicacao(Db_Local);
    Bancos_Query = Nova_Query_Replicacao(Db_Local);
    Log_Local_Query = Nova_Query_Replicacao(Db_Local);
    Query_Local = Nova_Query_Replicacao(Db_Local);
    Aux_Local_Query = Nova_Query_Replicacao(Db_Local);
  }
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
      Inicia_Item();

      if (const auto Recusa = Recusa_Destino()) {
        Conclui_Item(*Recusa);
        Fecha_Primeiro(false);
        break;
      }
      std::string Msg;
      if (!GetFieldBool(Bancos_Query->fieldByName("Loja_Virtual")) && !Conecta_Banco_Remoto(Msg)) {
        // A store may be down for a day: its items wait for it without running out of attempts,
        // and the targets after it go on.
        Conclui_Item(TDesfecho_Item::Sem_Tentativa(TDesfecho_Item::TCausa::Destino_Indisponivel, Msg));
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
      const bool Continua = Conclui_Item(Executa_Rotina());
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

void TProcessador_Destino::Inicia_Item() {
  Item_Fila_Excluido = false;
  Houve_Excecao = false;
  fEspera = TEspera::Nenhuma;
}

std::optional<TDesfecho_Item> TProcessador_Destino::Recusa_Destino() {
  using TCausa = TDesfecho_Item::TCausa;
  if (!Le_Banco_Item())
    return TDesfecho_Item::Abandonado(
        "*** Erro, há registros para serem replicados mas não há loja correspondente.",
        TCausa::Destino_Recusado);
  if (!GetFieldBool(Bancos_Query->fieldByName("Replicacao_Ativa")))
    return TDesfecho_Item::Abandonado(
        "*** Erro, há registros para serem replicados mas a replicação na loja correspondente está "
        "desativada.",
        TCausa::Destino_Recusado);
  return std::nullopt;
}

TDesfecho_Item TProcessador_Destino::Executa_Rotina() {
  const std::string Tipo = Fila_Query->fieldByName("Tipo").asString();
  const db::DataSet& Banco = *Bancos_Query;
  auto Flag = [&Banco](const char* Nome) { return GetFieldBool(Banco.fieldByName(Nome)); };

  if (Flag("Loja_Virtual")) {
    if (Tipo == "PR" && fContexto.Loja_Virtual) return fContexto.Loja_Virtual->Sincroniza_Loja_Virtual(*this);
    return TDesfecho_Item::Retido({});
  }
  std::string Msg;
  bool Replicado = false;
  if (Tipo == "PR" && Flag("Compartilhar_Produtos"))
    Replicado = Sincroniza_Produto(Msg);
  else if (Tipo == "CB" && Flag("Compartilhar_Produtos"))
    Replicado = Sincroniza_Codigos_Barras(Msg);
  else if (Tipo == "CU" && Flag("Compartilhar_Custos"))
    Replicado = Sincroniza_Custo(Msg);
  else if (Tipo == "CL" && Flag("Compartilhar_Empresas"))
    Replicado = Sincroniza_Empresa("CL", Msg);
  else if (Tipo == "FO" && Flag("Compartilhar_Fornecedores"))
    Replicado = Sincroniza_Empresa("FO", Msg);
  else if (Tipo == "TR" && Flag("Compartilhar_Tributacao"))
    Replicado = Sincroniza_Tributacao(Msg);
  return Desfecho_Rotina(Replicado, std::move(Msg));
}

TDesfecho_Item TProcessador_Destino::Desfecho_Rotina(bool Replicado, std::string Msg) const {
  using TCausa = TDesfecho_Item::TCausa;
  if (Replicado) return TDesfecho_Item::Replicado();
  // Nothing about the record failed when a connection went or a mark could not be written: the
  // item waits without spending an attempt, and a target that went away under it takes its later
  // items with it.
  switch (fEspera) {
    case TEspera::Destino:
      return TDesfecho_Item::Sem_Tentativa(TCausa::Destino_Indisponivel, std::move(Msg));
    case TEspera::Conexao_Local:
      return TDesfecho_Item::Sem_Tentativa(TCausa::Conexao_Local_Perdida, std::move(Msg));
    case TEspera::Marca_Envio:
      return TDesfecho_Item::Sem_Tentativa(TCausa::Marca_Nao_Gravada, std::move(Msg));
    case TEspera::Nenhuma:
      break;
  }
  if (Houve_Excecao) return TDesfecho_Item::Abandonado(std::move(Msg));
  return TDesfecho_Item::Retido(std::move(Msg));
}

TDesfecho_Item TProcessador_Destino::Desfecho_Excecao(const std::exception& Erro, std::string Msg) {
  Registra_Excecao(Erro);
  return Desfecho_Rotina(false, std::move(Msg));
}

bool TProcessador_Destino::Conclui_Item(const TDesfecho_Item& Desfecho) {
  using TCausa = TDesfecho_Item::TCausa;
  const std::string& Msg = Desfecho.Msg();
  switch (Desfecho.Fecho()) {
    case TDesfecho_Item::TFecho::Replicado:
      Relato.Display("Sincronizado corretamente!");
      Finaliza_Item_Fila("C", "");
      return true;
    case TDesfecho_Item::TFecho::Retido:
      Relato.DisplayErro("*** Erro no Sincronismo - " + Msg);
      Finaliza_Item_Fila("X", Msg);
      return true;
    case TDesfecho_Item::TFecho::Abandonado:
      if (Desfecho.Causa() == TCausa::Destino_Recusado)
        Relato.Display(Msg, core::LogPriority::err);
      else
        Relato.DisplayErro("*** Erro no Sincronismo - " + Msg);
      Finaliza_Item_Fila("E", Msg);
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
      Finaliza_Item_Fila("X", Msg, false);
      return true;
    case TCausa::Destino_Indisponivel:
      // The target could not be reached, or went away under the item (or stalled until the
      // time-out, or a stop cut it short): the rest of its items wait for the next pass.
      Destino_Indisponivel(Msg);
      Finaliza_Item_Fila("X", Msg, false);
      return false;
    default:
      Relato.DisplayErro("*** Erro no Sincronismo - " + Msg);
      Finaliza_Item_Fila("X", Msg, false);
      return true;
  }
}

bool TProcessador_Destino::Le_Banco_Item() {
  return Le_Banco(*Bancos_Query, Fila_Query->fieldByName("Id_Banco_Destino"));
}

bool TProcessador_Destino::Em_Lote() const {
  const db::DataSet& Banco = *Bancos_Query;
  if (GetFieldBool(Banco.fieldByName("Loja_Virtual"))) return false;
  const std::string Tipo = Fila_Query->fieldByName("Tipo").asString();
  if (Tipo == "PR" || Tipo == "CB") return GetFieldBool(Banco.fieldByName("Compartilhar_Produtos"));
  return Tipo == "CU" && GetFieldBool(Banco.fieldByName("Compartilhar_Custos")) && Custo_Em_Lote();
}

bool TProcessador_Destino::Conecta_Banco_Remoto(std::string& aMsg) {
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

void TProcessador_Destino::Finaliza_Item_Fila(const std::string& Status, const std::string& aMsg,
                                              bool Conta_Tentativa) {
  const std::int32_t n = GetFieldInt(Fila_Query->fieldByName("Tentativas"));
  const std::int32_t Id_Log = GetFieldInt(Fila_Query->fieldByName("Id_Log_Replicacao"));
  const bool Custo = Fila_Query->fieldByName("Tipo").asString() == "CU";
  const std::int64_t Id_Fila = Fila_Query->fieldByName("Id_Fila_Replicacao").asLargeInt();

  std::string Situacao = Status;
  if (Status == "X" && Conta_Tentativa && n + 1 > kMaximo_Tentativas) Situacao = "E";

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

void TProcessador_Destino::Atualiza_Log_Replicacao(std::int32_t Id_Log, const std::string& Status,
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

void TProcessador_Destino::Destino_Indisponivel(const std::string& Msg) {
  const std::string Chave = Fila_Query->fieldByName("Id_Banco_Destino").asString();
  if (fContexto.Indisponiveis.Indisponivel(Chave, Ciclo.Clock().now()))
    Relato.DisplayErro("*** Loja indisponível: " + Msg);
  else
    Relato.Display(Msg, core::LogPriority::warning);
}

void TProcessador_Destino::Destino_Disponivel() {
  const auto Desde =
      fContexto.Indisponiveis.Disponivel(Fila_Query->fieldByName("Id_Banco_Destino").asString());
  if (!Desde) return;
  const db::ConnectionSettings& Config = fDb_Remoto.settings();
  const std::string Msg = "Loja " + Config.user + "@" + Config.server + "/" + Config.database +
                          " disponível novamente (indisponível desde " +
                          FormatDateTime("dd/mm hh:nn", *Desde) + ").";
  Relato.Display(Msg);
  if (Relato.Envia_Email_Notificacao("", "Loja disponível novamente", Msg))
    Relato.Display("Email de notificação enviado.");
}

void TProcessador_Destino::Finaliza_Destino() {
  try {
    if (fDb_Remoto.connected()) fDb_Remoto.disconnect();
  } catch (const std::exception&) {
  }
  for (auto* Query : {Fila_Query.get(), Bancos_Query.get(), Log_Local_Query.get()})
    if (Query) Query->close();
}

void TProcessador_Destino::Registra_Excecao(const std::exception& Erro) {
  Houve_Excecao = true;
  const auto* Erro_Db = dynamic_cast<const db::DbError*>(&Erro);
  if ((Erro_Db && Erro_Db->isConnectionLost()) ||
      core::icontains(Erro.what(), "LOST CONNECTION TO MYSQL SERVER"))
    // A lost session is let go by its connection: the target's, unless the local one went.
    fEspera = fDb_Remoto.connected() ? TEspera::Conexao_Local : TEspera::Destino;
  Desfaz_Transacao_Destino();
}

const TTabela_Destino& TProcessador_Destino::Tabela_Destino(const std::string& Tabela) {
  const db::ConnectionSettings& Config = fDb_Remoto.settings();
  const std::string Chave = Config.server + '\n' + std::to_string(Config.port) + '\n' + Config.database +
                            '\n' + Config.user + '\n' + Tabela;
  auto Achada = fTabelas_Destino.find(Chave);
  if (Achada == fTabelas_Destino.end())
    Achada = fTabelas_Destino.emplace(Chave, TTabela_Destino::Descreve(fDb_Remoto, Tabela)).first;
  return Achada->second;
}

void TProcessador_Destino::Desfaz_Transacao_Destino() {
  // The connection knows what the target has open: a request that failed inside an item's
  // transaction rolled it back already.
  if (!fDb_Remoto.inTransaction()) return;
  try {
    fDb_Remoto.rollback();
  } catch (const std::exception&) {
    // the error that left it open is the one reported
  }
}

void TProcessador_Destino::Fecha_Queries_Rotina() {
  for (auto* Query : {Query_Local.get(), Aux_Local_Query.get(), Query_Remoto.get(), Aux_Remoto_Query.get()})
    if (Query) Query->close();
}
