/*
 * Serves the REST events of the local server. TServerMethodClass builds one static event table and
 * a fresh TServerMethodDM for each module it is asked for, and No_Modulo casts the module back so
 * every table entry runs its member handler. Each module owns a pooled connection, whose settings
 * DBBeforeConnect copies from the shared configuration before connecting and which Prepara_DB
 * refreshes before use when not yet connected. Most handlers start from Status 100 and a default
 * message, validate their inputs, do the database work or hand a label to the print module, and
 * finally write Status and MsgRet through Grava_Saida, even on errors.
 */
#include "service/Server_Methods_DM.h"

#include <cstdio>
#include <exception>

#include "platform/core/Base64.h"
#include "platform/core/DateTime.h"
#include "platform/core/Text.h"
#include "platform/loop/Clock.h"
#include "platform/rest/Envelope.h"
#include "service/Etiqueta_PCP.h"
#include "util/Globais.h"
#include "util/Servicos_Janela.h"
#include "util/exSQL.h"
#include "util/qvJSON.h"

namespace {

using rest::ovInteger;
using rest::ovLargeint;
using rest::ovString;
using rest::pdIn;
using rest::pdOut;

// For example, Nome "Usuario" gives "\"Usuario\" não informado".
std::string Nao_Informado(const std::string& Nome) { return "\"" + Nome + "\" não informado"; }

// The common frame's OUT values, written by each event as it ends, however it ends.
void Grava_Saida(rest::Params& Params, int Status, const std::string& Msg) {
  // Throughout this file 200 marks success and 100 marks a failure, a rejected input or an empty
  // result.
  Params.byName("Status").setAsInteger(Status);
  Params.byName("MsgRet").setAsString(Msg);
}

// A handler of the shared table, called on the request's module (always a TServerMethodDM: the
// table is served only with the modules of TServerMethodClass or of TServerMethodDM::events).
template <void (TServerMethodDM::*Handler)(rest::Params&, std::string&)>
void No_Modulo(rest::ServerMethodModule& Modulo, rest::Params& Params, std::string& Result) {
  (static_cast<TServerMethodDM&>(Modulo).*Handler)(Params, Result);
}

// Fills the OUT values and ends the event at the first failing check.
class TValidacao_Falhou : public std::exception {};

}  // namespace

// Empty text is rejected, and only the ASCII digits 0 to 9 are accepted, so "12" passes while
// "-12", "1 2" and "12a" fail.
bool Somente_Numeros(const std::string& Texto) {
  if (Texto.empty()) return false;
  for (const char c : Texto)
    if (c < '0' || c > '9') return false;
  return true;
}

// ScriptSQL, Query and Novo_Rastreamento_Query are all bound to this module's DB, so they share
// its session and settings.
TServerMethodDM::TServerMethodDM(const TServicos_Servidor& Servicos)
    : ScriptSQL(DB), Query(DB), Novo_Rastreamento_Query(DB), FServicos(Servicos) {
  // Sessions come from the process-wide pool (minimum 10, lifetime 30 s).
  DB.setPooling(true);
  // Unlike the window's connections, the module's asks for no protocol compression: it reaches the
  // store's own server.
  db::ConnectionSettings Ajustes = DB.settings();
  Ajustes.compress = false;
  // A stop of the program cancels the request's statement and ends its waits on the server.
  Ajustes.cancellable = true;
  Ajustes.interruptible = true;
  DB.setSettings(Ajustes);
  // An outage of the local database is logged by the window once, not by every request.
  if (TServicos_Janela* Janela = FServicos.Janela)
    DB.setOnServerReach(
        [Janela](const db::DbError* Inacessivel) { Janela->Informa_Banco_Local(Inacessivel); });
  Query.setFieldsReadOnly(false);
  Query.setRequiredFields(false);
  // The hook fills in server, credentials and database before each connect, so a connection opened
  // by the pooler still gets the current configuration.
  RESTDWPoolerDB.setActive(true);
  RESTDWPoolerDB.setPoolerOffMessage("RESTPooler not active.");
  RESTDWPoolerDB.setBeforeConnect([this] { DBBeforeConnect(); });
  // This only clears fMsgRet, so a module starts with no leftover message.
  ServerMethodDataModuleCreate();
}

std::vector<std::string> TServerMethodDM::poolerNames() const { return {"TServerMethodDM.RESTDWPoolerDB"}; }

// The name matches case-insensitively, so "restdwpoolerdb" finds the pooler, and any other name
// yields nullptr.
rest::PoolerDB* TServerMethodDM::pooler(const std::string& Nome) {
  return core::iequals(Nome, "RESTDWPoolerDB") ? &RESTDWPoolerDB : nullptr;
}

TServerMethodDM::~TServerMethodDM() { ServerMethodDataModuleDestroy(); }

void TServerMethodDM::ServerMethodDataModuleCreate() { fMsgRet.clear(); }

// Disconnect errors are caught and kept in fMsgRet, so that the destructor that calls this never
// throws.
void TServerMethodDM::ServerMethodDataModuleDestroy() {
  try {
    if (DB.connected()) DB.disconnect();
  } catch (const std::exception& erro) {
    fMsgRet = erro.what();
  }
}

// The configuration is copied each time, so a change reaches the next connect. If the copy fails,
// the error lands in fMsgRet and the previous settings stay.
void TServerMethodDM::DBBeforeConnect() {
  try {
    const TConexao_BD conexao = Copia_Conexao_BD();
    db::ConnectionSettings ajustes = DB.settings();
    ajustes.server = conexao.Servidor;
    ajustes.port = conexao.Porta;
    ajustes.database = conexao.Banco;
    ajustes.user = conexao.Usuario;
    ajustes.password = conexao.Senha;
    DB.setSettings(ajustes);
  } catch (const std::exception& erro) {
    fMsgRet = erro.what();
  }
}

// A connected session keeps the settings it opened with, and only a disconnected one is refreshed.
void TServerMethodDM::Prepara_DB() {
  if (!DB.connected()) DBBeforeConnect();
}

// A function-local static is built once, with initialisation that C++ serialises across threads,
// and every module shares it.
const rest::ServerEvents& TServerMethodDM::Eventos() {
  static const rest::ServerEvents eventos = Cria_Eventos();
  return eventos;
}

rest::ServerEvents TServerMethodDM::Cria_Eventos() {
  rest::ServerEvents DWServerEvents;
  const auto evento = [&DWServerEvents](std::string Nome, rest::JsonMode Modo,
                                        std::vector<rest::ParamDef> Parametros,
                                        rest::ModuleReplyEvent Handler) {
    rest::ServerEvent e;
    e.name = std::move(Nome);
    e.jsonMode = Modo;
    // The first four events declare every parameter Encoded.
    e.encoded = DWServerEvents.items().size() < 4;
    e.params = std::move(Parametros);
    e.onModuleReply = std::move(Handler);
    DWServerEvents.add(std::move(e));
  };
  // The two OUT definitions are shared by most events. Their position in each list is the order
  // the event declares.
  const rest::ParamDef Status{"Status", ovInteger, pdOut}, MsgRet{"MsgRet", ovString, pdOut};
  // The order here matters: e.encoded checks the table size before each add, so the sizes 0 to 3
  // make Data_Hora, Executa_SQL, Carrega_Query and Novo_Codigo_Rastreamento Encoded, and
  // everything after them plain. Inserting an event above them shifts that.
  evento("Data_Hora", rest::jmPureJSON, {Status, {"Data_Hora", ovString, pdOut}},
         No_Modulo<&TServerMethodDM::DWServerEventsEventsData_HoraReplyEvent>);
  evento("Executa_SQL", rest::jmPureJSON,
         {{"SqlText", ovString, pdIn}, {"NRegs", ovInteger, pdOut}, Status, MsgRet},
         No_Modulo<&TServerMethodDM::DWServerEventsEventsExecuta_SQLReplyEvent>);
  evento(
      "Carrega_Query", rest::jmDataware,
      {{"Sql_Text", ovString, pdIn}, Status, {"NRegs", ovInteger, pdOut}, MsgRet, {"Query", ovString, pdOut}},
      No_Modulo<&TServerMethodDM::DWServerEventsEventsCarrega_QueryReplyEvent>);
  evento("Novo_Codigo_Rastreamento", rest::jmDataware,
         {{"GUID_Ficha_Tecnica", ovString, pdIn},
          Status,
          MsgRet,
          {"Sequencial_Rastreamento", ovLargeint, pdOut}},
         No_Modulo<&TServerMethodDM::DWServerEventsEventsNovo_Codigo_RastreamentoReplyEvent>);
  evento("Imprime_Etiqueta_PCP", rest::jmPureJSON,
         {{"GUID_Ordem_Producao", ovString, pdIn},
          {"GUID_Volume", ovString, pdIn},
          {"Numero_Ordem_Producao", ovLargeint, pdIn},
          {"Numero_Caixa", ovLargeint, pdIn},
          {"Nome_Relatorio_Etiquetas", ovString, pdIn},
          {"Copias", ovInteger, pdIn},
          {"Usuario", ovString, pdIn},
          Status,
          MsgRet},
         No_Modulo<&TServerMethodDM::DWServerEventsEventsImprime_Etiqueta_PCPReplyEvent>);
  evento("Imprime_Etiqueta_WMS", rest::jmDataware,
         {{"Id_Volume", ovLargeint, pdIn},
          {"Tipo", ovString, pdIn},
          {"Nome_Relatorio_Etiquetas", ovString, pdIn},
          {"Copias", ovInteger, pdIn},
          {"Usuario", ovString, pdIn},
          Status,
          MsgRet},
         No_Modulo<&TServerMethodDM::DWServerEventsEventsImprime_Etiqueta_WMSReplyEvent>);
  evento("Ativa_Leitura_Balanca", rest::jmDataware,
         {{"Id_Balanca", ovLargeint, pdIn},
          {"GUID_Ordem_Producao", ovString, pdIn},
          {"GUID_Ciclo", ovString, pdIn},
          {"Operador", ovString, pdIn},
          Status,
          MsgRet},
         No_Modulo<&TServerMethodDM::DWServerEventsEventsAtiva_Leitura_BalancaReplyEvent>);
  evento("Desativa_Leitura_Balanca", rest::jmDataware, {Status, MsgRet},
         No_Modulo<&TServerMethodDM::DWServerEventsEventsDesativa_Leitura_BalancaReplyEvent>);

  // This event is registered by hand because its handler needs the verb, the status code and the
  // headers. It declares no parameters, and encoded keeps its default.
  rest::ServerEvent cadastra;
  cadastra.name = "cadastra_cliente";
  cadastra.jsonMode = rest::jmPureJSON;
  cadastra.onModuleReplyByType = [](rest::ServerMethodModule& m, rest::Params& p, std::string& r,
                                    rest::RequestType v, int& s, const std::vector<std::string>& h) {
    static_cast<TServerMethodDM&>(m).DWServerEventsEventsCadastra_ClienteReplyEventByType(p, r, v, s, h);
  };
  DWServerEvents.add(std::move(cadastra));
  return DWServerEvents;
}

TServerMethodClass::TServerMethodClass(const TServicos_Servidor& Servicos) : FServicos(Servicos) {
  // Built now, at start, rather than by the first request.
  TServerMethodDM::Eventos();
}

const rest::ServerEvents& TServerMethodClass::events() const { return TServerMethodDM::Eventos(); }

// Every module gets its own TServerMethodDM, and thus its own connection, all sharing the same
// Servicos.
std::unique_ptr<rest::ServerMethodModule> TServerMethodClass::create() const {
  return std::make_unique<TServerMethodDM>(FServicos);
}

// Data_Hora writes no MsgRet, and a success is always 200.
void TServerMethodDM::DWServerEventsEventsData_HoraReplyEvent(rest::Params& Params, std::string&) {
  Params.byName("Status").setAsInteger(200);
  // The local clock reading, written unconverted, with Z.
  Params.byName("Data_Hora").setAsString(FServicos.Relogio->now().toIsoText());
}

void TServerMethodDM::DWServerEventsEventsExecuta_SQLReplyEvent(rest::Params& Params, std::string&) {
  fMsgRet = "Nenhum registro afetado";
  int status = 100;
  std::int32_t nregs = 0;
  try {
    const std::string sql = Params.byName("SqlText").asString();
    // Whitespace or control characters alone, for example "\n  ", count as an empty script.
    if (core::trim(sql, core::Blanks::Controls).empty()) {
      fMsgRet = "Script SQL vazio";
    } else {
      ScriptSQL.clearSQL();
      ScriptSQL.setSQL(sql);
      Prepara_DB();
      ScriptSQL.execute();
      // The row count is narrowed to 32 bits, because that is the width of the NRegs integer
      // parameter.
      nregs = static_cast<std::int32_t>(ScriptSQL.rowsAffected());
      char texto[64];
      std::snprintf(texto, sizeof texto, "Registros afetados: %d", nregs);
      fMsgRet = texto;
      status = 200;
    }
  } catch (const std::exception& erro) {
    fMsgRet = erro.what();
    nregs = 0;
  }
  Grava_Saida(Params, status, fMsgRet);
  Params.byName("NRegs").setAsInteger(nregs);
}

void TServerMethodDM::DWServerEventsEventsCarrega_QueryReplyEvent(rest::Params& Params, std::string&) {
  fMsgRet = "Nenhum registro encontrado";
  int status = 100;
  std::int32_t nregs = 0;
  // The rows go straight into the form the answer carries: ASCII JSON, in Base64 when the
  // parameter travels Encoded.
  rest::Param& saida_query = Params.byName("Query");
  // This is decided before the query runs, so the rows can be streamed straight into the final
  // form without a second copy.
  const bool base64 = rest::travelsEncoded(saida_query, Params.encodeStrings());
  std::string texto;
  bool tem_linhas = false;
  try {
    const std::string sql = Params.byName("Sql_Text").asString();
    // Unlike Executa_SQL, the text is not trimmed, so only a truly empty string is rejected here.
    if (sql.empty()) {
      fMsgRet = "Nenhuma query informada";
    } else {
      Query.close();
      Query.setSQL(sql);
      Prepara_DB();
      OpenDataSet(Query);
      // An empty result keeps status 100 and the default message, and the Query parameter is left
      // unset.
      if (!Query.isEmpty()) {
        status = 200;
        nregs = Query.recordCount();
        // Since the result is known to be non-empty, nregs is at least 1: 1 gives "Registro
        // encontrado: 1", and 3 gives "Registros encontrados: 3".
        fMsgRet = (nregs < 2 ? "Registro encontrado: " : "Registros encontrados: ") + std::to_string(nregs);
        // The writer appends to texto, which is why, when it is used, nothing else writes there.
        // finish flushes the tail of the encoding.
        core::Base64Writer codificado(texto);
        tem_linhas = WriteDataSetJSONArray(&Query, JsonEscaping::Ascii_Consulta, [&](std::string_view parte) {
          if (base64)
            codificado.append(parte);
          else
            texto.append(parte);
        });
        if (base64) codificado.finish();
      }
    }
  } catch (const std::exception& erro) {
    fMsgRet = erro.what();
    tem_linhas = false;
  }
  // The dataset is closed on every path, in its own try, so a close error only replaces the
  // message and the OUT values are still written.
  try {
    Query.close();
  } catch (const std::exception& erro) {
    fMsgRet = erro.what();
  }
  Grava_Saida(Params, status, fMsgRet);
  Params.byName("NRegs").setAsInteger(nregs);
  // The Query parameter is set only when JSON rows were produced, and after a failure it is left
  // as it came.
  if (!tem_linhas) return;
  if (base64)
    saida_query.setAsBase64Text(std::move(texto));
  else
    saida_query.setAsString(std::move(texto));
}

void TServerMethodDM::DWServerEventsEventsNovo_Codigo_RastreamentoReplyEvent(rest::Params& Params,
                                                                             std::string&) {
  fMsgRet = "Nenhum registro encontrado";
  int status = 100;
  std::int64_t sequencial = 0;
  try {
    const std::string guid = Params.byName("GUID_Ficha_Tecnica").asString();
    if (guid.empty()) {
      fMsgRet = Nao_Informado("GUID_Ficha_Tecnica");
    } else {
      // The step is connection-bound, so the connection settings must be current before
      // Novo_Sequencial_Rastreamento runs its statement.
      Prepara_DB();
      sequencial = Novo_Sequencial_Rastreamento(Novo_Rastreamento_Query, guid);
      // A GUID that matches no sheet returns 0 and still gives 200, with "Sequencial do
      // rastreamento atual: 0".
      status = 200;
      fMsgRet = "Sequencial do rastreamento atual: " + std::to_string(sequencial);
    }
  } catch (const std::exception& erro) {
    fMsgRet = erro.what();
  }
  Grava_Saida(Params, status, fMsgRet);
  Params.byName("Sequencial_Rastreamento").setAsLargeInt(sequencial);
}

// With no print module, the label is answered as a report not found. Otherwise it is handed over,
// which on a non-interface thread blocks until the load is done.
bool TServerMethodDM::Prepara_Etiqueta(const TEtiqueta& Etiqueta, std::string& Msg_Retorno) {
  if (!FServicos.Impressao) {
    Msg_Retorno = Relatorio_Nao_Encontrado(Etiqueta.Codigo_Relatorio);
    return false;
  }
  return FServicos.Impressao->Prepara_Etiqueta(Etiqueta, Msg_Retorno);
}

namespace {

// Reads one parameter of a label event and stops the event when the check fails.
std::string Texto_Obrigatorio(rest::Params& Params, const std::string& Nome, bool Apara, std::string& Msg,
                              const std::string& Mensagem) {
  // The message is set before throwing, because the handlers catch TValidacao_Falhou silently and
  // write fMsgRet as they find it.
  std::string valor = Params.byName(Nome).asString();
  if (Apara) valor = std::string(core::trim(valor, core::Blanks::Controls));
  if (valor.empty()) {
    Msg = Mensagem;
    throw TValidacao_Falhou();
  }
  return valor;
}

// The read runs inside, so a parse error propagates as a std::exception rather than a failed
// check. Only zero is rejected, so a value such as Copias -1 passes.
template <class Leitura>
auto Numero_Obrigatorio(Leitura Le, std::string& Msg, const std::string& Mensagem) {
  const auto valor = Le();
  if (valor == 0) {
    Msg = Mensagem;
    throw TValidacao_Falhou();
  }
  return valor;
}

std::string Le_Relatorio(rest::Params& Params, std::string& Msg) {
  const std::string relatorio = Texto_Obrigatorio(Params, "Nome_Relatorio_Etiquetas", false, Msg,
                                                  Nao_Informado("Nome_Relatorio_Etiquetas"));
  // The report code is published to the shared Relatorio_Etiquetas under Trava_Configuracoes as
  // soon as it is read, before the checks that follow it.
  std::lock_guard trava(Trava_Configuracoes);
  Relatorio_Etiquetas = relatorio;
  return relatorio;
}

void Limpa_Relatorio() {
  std::lock_guard trava(Trava_Configuracoes);
  Relatorio_Etiquetas.clear();
}

// The referenced global is copied while the lock is held, so the copy cannot race a configuration
// write guarded by the same lock.
std::string Le_Impressora(const std::string& Impressora) {
  std::lock_guard trava(Trava_Configuracoes);
  return Impressora;
}

}  // namespace

void TServerMethodDM::DWServerEventsEventsImprime_Etiqueta_PCPReplyEvent(rest::Params& Params, std::string&) {
  fMsgRet.clear();
  int status = 100;
  try {
    // The shared code is cleared first, so any check that fails before Le_Relatorio leaves it
    // empty.
    Limpa_Relatorio();
    const std::string guid_ordem =
        Texto_Obrigatorio(Params, "GUID_Ordem_Producao", true, fMsgRet, Nao_Informado("GUID_Ordem_Producao"));
    const std::string guid_volume =
        Texto_Obrigatorio(Params, "GUID_Volume", true, fMsgRet, Nao_Informado("GUID_Volume"));
    const std::int64_t ordem =
        Numero_Obrigatorio([&] { return Params.byName("Numero_Ordem_Producao").asLargeInt(); }, fMsgRet,
                           Nao_Informado("Numero_Ordem_Producao"));
    const std::int64_t caixa = Numero_Obrigatorio([&] { return Params.byName("Numero_Caixa").asLargeInt(); },
                                                  fMsgRet, Nao_Informado("Numero_Caixa"));
    const std::string relatorio = Le_Relatorio(Params, fMsgRet);
    // The requested count is only checked: a PCP label prints one copy.
    Numero_Obrigatorio([&] { return Params.byName("Copias").asInteger(); }, fMsgRet,
                       Nao_Informado("Número de Cópias"));
    const std::string usuario = Texto_Obrigatorio(Params, "Usuario", true, fMsgRet, Nao_Informado("Usuario"));

    // The printer for a PCP label is whatever Etiqueta_PCP sets. This handler picks none itself.
    const TEtiqueta etiqueta = Etiqueta_PCP(relatorio, guid_ordem, guid_volume, usuario);
    std::string msg_modulo;
    const bool carregado = Prepara_Etiqueta(etiqueta, msg_modulo);
    // A true result only means the report loaded and its variables were set. The print runs later
    // on the module's timer, and its failure reaches only the log.
    status = carregado ? 200 : 100;
    // For example, caixa 3, ordem 120 and usuario "op1" give "Impressão etiqueta 3/120 por op1:
    // Ok!".
    fMsgRet = "Impressão etiqueta " + std::to_string(caixa) + "/" + std::to_string(ordem) + " por " +
              usuario + ": " + (carregado ? std::string("Ok!") : msg_modulo);
    FServicos.Janela->Display(fMsgRet, carregado ? core::LogPriority::info : core::LogPriority::warning);
  } catch (const TValidacao_Falhou&) {
  } catch (const std::exception& erro) {
    fMsgRet = erro.what();
  }
  Grava_Saida(Params, status, fMsgRet);
}

void TServerMethodDM::DWServerEventsEventsImprime_Etiqueta_WMSReplyEvent(rest::Params& Params, std::string&) {
  fMsgRet.clear();
  int status = 100;
  try {
    Limpa_Relatorio();
    const std::int64_t id_volume = Numero_Obrigatorio([&] { return Params.byName("Id_Volume").asLargeInt(); },
                                                      fMsgRet, Nao_Informado("Id_Volume"));
    const std::string tipo = Texto_Obrigatorio(Params, "Tipo", false, fMsgRet, Nao_Informado("Tipo"));
    const std::string relatorio = Le_Relatorio(Params, fMsgRet);
    const std::int32_t copias = Numero_Obrigatorio([&] { return Params.byName("Copias").asInteger(); },
                                                   fMsgRet, Nao_Informado("Número de Cópias"));
    const std::string usuario = Texto_Obrigatorio(Params, "Usuario", true, fMsgRet, Nao_Informado("Usuario"));

    // The match is exact and case-sensitive, so any other Tipo, "caixa" included, leaves
    // impressora empty.
    std::optional<std::string> impressora;
    if (tipo == "CAIXA")
      impressora = Le_Impressora(Impressora_Etiquetas_Caixas);
    else if (tipo == "UNIMOV")
      impressora = Le_Impressora(Impressora_Etiquetas_UniMov);
    TEtiqueta etiqueta;
    etiqueta.Codigo_Relatorio = relatorio;
    etiqueta.Variaveis = {{"Id_Volume", id_volume},
                          {"Tipo", tipo},
                          {"Operador", usuario},
                          {"Mostrar_Preview", false},
                          {"Copias", std::int64_t{copias}}};
    if (impressora) etiqueta.Variaveis.push_back({"Impressora", *impressora});
    // With no printer, Prepara_Aqui loads the report and sets its variables, but arms no print.
    etiqueta.Impressora = impressora;
    etiqueta.Copias = copias;
    std::string msg_modulo;
    const bool carregado = Prepara_Etiqueta(etiqueta, msg_modulo);
    // An unknown type gets its report loaded yet nothing printed. Status stays 100, and no log
    // line is written.
    if (carregado && !impressora) {
      fMsgRet = "Tipo de relatório \"" + tipo + "\" não reconhecido";
    } else {
      status = carregado ? 200 : 100;
      fMsgRet = "Impressão etiqueta tipo \"" + tipo + "\" ID=" + std::to_string(id_volume) + " por " +
                usuario + ": " + (carregado ? std::string("Ok!") : msg_modulo);
      FServicos.Janela->Display(fMsgRet, carregado ? core::LogPriority::info : core::LogPriority::warning);
    }
  } catch (const TValidacao_Falhou&) {
  } catch (const std::exception& erro) {
    fMsgRet = erro.what();
  }
  Grava_Saida(Params, status, fMsgRet);
}

void TServerMethodDM::DWServerEventsEventsAtiva_Leitura_BalancaReplyEvent(rest::Params& Params,
                                                                          std::string&) {
  // The ID and Operador are trimmed, while the two GUIDs are only checked for emptiness as sent.
  fMsgRet.clear();
  // Checks its parameters only; the scale is not touched, and the answer is always 100.
  try {
    const std::string id_balanca =
        Texto_Obrigatorio(Params, "Id_Balanca", true, fMsgRet, "ID da Balança não informado");
    Texto_Obrigatorio(Params, "GUID_Ordem_Producao", false, fMsgRet,
                      "GUID da Ordem de Produção não informado");
    Texto_Obrigatorio(Params, "GUID_Ciclo", false, fMsgRet, "GUID do Ciclo de Produção não informado");
    Texto_Obrigatorio(Params, "Operador", true, fMsgRet, "Operador do Ciclo de Produção não informado");
    // An ID such as "12a" only changes the message, and the status stays 100 either way.
    if (!Somente_Numeros(id_balanca)) fMsgRet = "ID da Balança deve ser um número";
  } catch (const TValidacao_Falhou&) {
  } catch (const std::exception& erro) {
    fMsgRet = erro.what();
  }
  Grava_Saida(Params, 100, fMsgRet);
}

void TServerMethodDM::DWServerEventsEventsDesativa_Leitura_BalancaReplyEvent(rest::Params& Params,
                                                                             std::string&) {
  // Always 100 with an empty message.
  fMsgRet.clear();
  Grava_Saida(Params, 100, fMsgRet);
}

// Only a POST that carries the "UNDEFINED" body parameter gets 200. The body is only logged, never
// stored.
void TServerMethodDM::DWServerEventsEventsCadastra_ClienteReplyEventByType(
    rest::Params& Params, std::string& Result, rest::RequestType Verbo, int& StatusCode,
    const std::vector<std::string>& Cabecalhos) {
  StatusCode = 100;
  Result = "100 - Nenhum registro afetado";
  std::string corpo;
  if (Verbo != rest::rtPost) {
    Result = "100 - Verbo incorreto";
  } else if (!Params.has("UNDEFINED")) {
    Result = "100 - vazio";
  } else {
    try {
      corpo = Params.byName("UNDEFINED").asString();
      StatusCode = 200;
      Result = "200 - Ok";
    } catch (const std::exception& erro) {
      StatusCode = 100;
      Result = std::string("100 - Exception: ") + erro.what();
    }
  }
  // The block is logged for every call, whatever the outcome, framed by the separator lines.
  TServicos_Janela& janela = *FServicos.Janela;
  janela.Display("====================");
  janela.Display("StatusCode:    " + std::to_string(StatusCode));
  janela.Display("Result:        " + Result);
  janela.Display("Body:          " + corpo);
  janela.Display("RequestHeader: ");
  for (const std::string& linha : Cabecalhos) {
    // The credentials never reach the log.
    if (core::iequals(std::string_view(linha).substr(0, 14), "Authorization:")) continue;
    janela.Display(linha);
  }
  janela.Display("====================");
}
