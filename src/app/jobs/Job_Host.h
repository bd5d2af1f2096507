#pragma once
// What the scheduled jobs (replication pass, daily actions, ...) need of the main window. TMainForm
// implements it; tests implement it over the test database so a job runs with no window at all.
// Every member is called on the user-interface thread unless it says otherwise.

#include <string>
#include <vector>

#include "platform/core/DateTime.h"

namespace db {
class Connection;
class Query;
}  // namespace db
namespace loop {
class Clock;
}

// The three job flags of the main window: the replication pass, the daily actions and the hourly
// online-store update exclude one another through them, since each pumps events while it runs.
struct TJob_Flags {
  bool Sincronizando_Lojas = false;
  bool Executando_Acoes_Diarias = false;
  bool Atualizando_Saldo_Loja_Virtual = false;
};

class TJob_Host {
 public:
  virtual ~TJob_Host() = default;

  // General log line; any thread.
  virtual void Display(const std::string& Msg) = 0;
  // Daily-actions log line.
  virtual void DisplayTarefa(const std::string& Msg) = 0;
  // Logs the text and e-mails it as an error notification.
  virtual void DisplayErro(const std::string& Msg) = 0;
  // Sends a notification e-mail (empty recipients: the configured ones); true when it was sent.
  virtual bool Envia_Email_Notificacao(const std::string& Destinatarios, const std::string& Assunto,
                                       const std::string& Texto) = 0;

  // The main window's local connection (user-interface thread only).
  virtual db::Connection& Db_Local() = 0;
  // Marks the local connection as lost after an error whose message names a lost connection:
  // logs it and arms the reconnect timer. Returns true when the message was such an error.
  virtual bool Trata_Conexao_Perdida(const std::string& Mensagem_Erro) = 0;

  virtual loop::Clock& Clock() = 0;
  // Lets queued window events run while a long job works.
  virtual void Processa_Mensagens() = 0;

  virtual TJob_Flags& Flags() = 0;

  // The parameters row (sis_Parametros) and the store row (first sis_Lojas row with its company),
  // the main window's queries on Db_Local. A job that needs the current rows closes and reopens
  // them; a job that fires inside another leaves them open and positioned as it found them.
  virtual db::Query& Parametros_Query() = 0;
  virtual db::Query& Lojas_Query() = 0;
  // The store's CNPJ, digits only, as read from the store row when the local connection was made.
  virtual const std::string& CNPJ_Loja() const = 0;
  // The online store the store row enables (WooCommerce or Magento), as read at the last connection.
  virtual bool Tem_Loja_WooCommerce() const = 0;
  virtual bool Tem_Loja_Magento() const = 0;
  // Whether the online-store client is configured for the running pass: set by the virtual-store
  // synchronisation, cleared by the window at every connection.
  virtual bool& Loja_Virtual_Pronta() = 0;

  // The daily-actions log view: cleared at the start of a daily run; its lines, as shown (stamp
  // included), are what the run saves to the day's file.
  virtual void Limpa_Log_Tarefas() = 0;
  virtual std::vector<std::string> Linhas_Log_Tarefas() = 0;

  // The progress bar under the logs, shared by the daily steps and the FTP transfers.
  virtual void Progresso_Faixa(int Minimo, int Maximo) {}
  virtual void Progresso_Posicao(int Posicao) {}
};
