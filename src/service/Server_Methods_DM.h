#pragma once
// The REST server-method module: the server creates one TServerMethodDM per request (through
// TServerMethodClass), which runs one of the nine events of the shared table on the worker thread
// that took the request, with its own connection configured from the program-wide settings and
// drawn from the connection pool.

#include <cstdint>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "platform/rest/PoolerDB.h"
#include "platform/rest/ServerEvents.h"
#include "platform/rest/ServerMethods.h"
#include "service/Rastreamento_PCP.h"
#include "util/Impressao_Etiquetas.h"

class TServicos_Janela;
namespace loop {
class Clock;
}

// What every request's module reaches beyond itself; the pointers must outlive the server.
struct TServicos_Servidor {
  TServicos_Janela* Janela = nullptr;  // the general log (Display); required
  // The printing module; null while there is none (the label events then answer as for a report
  // that cannot be loaded).
  TPrepara_Etiqueta* Impressao = nullptr;
  loop::Clock* Relogio = nullptr;  // required
};

// One request's module. Every handler writes all OUT parameters of its event as it ends, however
// it ends, and never throws. Not thread-safe (one request, one thread).
class TServerMethodDM : public rest::ServerMethodModule {
 public:
  explicit TServerMethodDM(const TServicos_Servidor& Servicos);
  // The nine events, built once for the process; their handlers run on the request's module.
  static const rest::ServerEvents& Eventos();
  // Disconnects DB (giving its session back to the pool); an error there ends in fMsgRet.
  ~TServerMethodDM() override;
  TServerMethodDM(const TServerMethodDM&) = delete;
  TServerMethodDM& operator=(const TServerMethodDM&) = delete;

  const rest::ServerEvents& events() override { return Eventos(); }
  // "RESTDWPoolerDB": the remote datasets' SQL on DB.
  rest::PoolerDB* pooler(const std::string& Nome) override;
  std::vector<std::string> poolerNames() const override;

  // Result or error text of the running event.
  std::string fMsgRet;

  db::Connection DB;
  db::Script ScriptSQL;
  db::Query Query;
  db::Query Novo_Rastreamento_Query;
  rest::PoolerDB RESTDWPoolerDB{DB};

 private:
  void ServerMethodDataModuleCreate();
  void ServerMethodDataModuleDestroy();
  // Copies the program-wide connection settings into DB before it connects (one set, under the
  // settings lock). An error ends in fMsgRet.
  void DBBeforeConnect();
  // Runs DBBeforeConnect when DB is about to connect.
  void Prepara_DB();

 public:
  // The handlers, called through the table of Eventos().
  void DWServerEventsEventsData_HoraReplyEvent(rest::Params& Params, std::string& Result);
  void DWServerEventsEventsExecuta_SQLReplyEvent(rest::Params& Params, std::string& Result);
  void DWServerEventsEventsCarrega_QueryReplyEvent(rest::Params& Params, std::string& Result);
  void DWServerEventsEventsNovo_Codigo_RastreamentoReplyEvent(rest::Params& Params, std::string& Result);
  void DWServerEventsEventsImprime_Etiqueta_PCPReplyEvent(rest::Params& Params, std::string& Result);
  void DWServerEventsEventsImprime_Etiqueta_WMSReplyEvent(rest::Params& Params, std::string& Result);
  void DWServerEventsEventsAtiva_Leitura_BalancaReplyEvent(rest::Params& Params, std::string& Result);
  void DWServerEventsEventsDesativa_Leitura_BalancaReplyEvent(rest::Params& Params, std::string& Result);
  void DWServerEventsEventsCadastra_ClienteReplyEventByType(rest::Params& Params, std::string& Result,
                                                            rest::RequestType Verbo, int& StatusCode,
                                                            const std::vector<std::string>& Cabecalhos);

 private:
  static rest::ServerEvents Cria_Eventos();
  // The label hand-over; with no printing module, the not-found answer.
  bool Prepara_Etiqueta(const TEtiqueta& Etiqueta, std::string& Msg_Retorno);

  TServicos_Servidor FServicos;
};

// The server-method class the REST server is given (rest::ServerMethodClass): the event table,
// built as the class is made, and a TServerMethodDM per request. Thread-safe.
class TServerMethodClass : public rest::ServerMethodClass {
 public:
  explicit TServerMethodClass(const TServicos_Servidor& Servicos);
  const rest::ServerEvents& events() const override;
  std::unique_ptr<rest::ServerMethodModule> create() const override;

 private:
  TServicos_Servidor FServicos;
};

// True when the text is not empty and every character is a digit 0-9.
bool Somente_Numeros(const std::string& Texto);
