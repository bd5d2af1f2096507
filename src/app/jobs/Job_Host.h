#pragma once
// The roles through which the scheduled jobs (replication pass, daily actions, ...) reach the main
// window: log and mail, the clock and loop, the local connection, and a snapshot of the store's
// settings. A job is handed only the roles it uses; the job-exclusion state is the window's
// scheduler (Agenda_Tarefas.h) and the rows a job reads are queries of its own on Db_Local.
// TMainForm implements every role (TJob_Host); tests implement them over the test database, so a
// job runs with no window at all. Every member is called on the user-interface thread unless it
// says otherwise.

#include <string>
#include <vector>

#include "platform/core/Journal.h"

namespace db {
class Connection;
}
namespace loop {
class Clock;
}

// Log and mail: the two log views, the notification e-mail and the progress bar under the logs.
class TJob_Relato {
 public:
  virtual ~TJob_Relato() = default;

  // General log line; any thread. Prioridade: that of its journal copy (standard error), err or
  // warning for the failures a job reports, info for the rest.
  virtual void Display(const std::string& Msg, core::LogPriority Prioridade = core::LogPriority::info) = 0;
  // Daily-actions log line; Prioridade as for Display.
  virtual void DisplayTarefa(const std::string& Msg,
                             core::LogPriority Prioridade = core::LogPriority::info) = 0;
  // Logs the text (at err) and e-mails it as an error notification.
  virtual void DisplayErro(const std::string& Msg) = 0;
  // Sends a notification e-mail (empty recipients: the configured ones); true when it was sent.
  virtual bool Envia_Email_Notificacao(const std::string& Destinatarios, const std::string& Assunto,
                                       const std::string& Texto) = 0;

  // The daily-actions log view: cleared at the start of a daily run; its lines, as shown (stamp
  // included), are what the run saves to the day's file.
  virtual void Limpa_Log_Tarefas() = 0;
  virtual std::vector<std::string> Linhas_Log_Tarefas() = 0;

  // The progress bar, shared by the daily steps and the FTP transfers; none by default.
  virtual void Progresso_Faixa(int Minimo, int Maximo) {}
  virtual void Progresso_Posicao(int Posicao) {}
};

// The clock and the loop.
class TJob_Ciclo {
 public:
  virtual ~TJob_Ciclo() = default;

  // The program's clock (thread-safe); lives as long as the role.
  virtual loop::Clock& Clock() = 0;
  // Lets queued window events run while a long job works: another job's timer may fire inside,
  // which is why the jobs that pump keep one another out through the scheduler.
  virtual void Processa_Mensagens() = 0;
};

// The local connection, on which a job opens its own queries (a worker's pass gets one of its own).
class TJob_Base_Local {
 public:
  virtual ~TJob_Base_Local() = default;

  // The connection, owned by the role's implementer and outliving every job; not connected while a
  // lost connection waits for its reconnection.
  virtual db::Connection& Db_Local() = 0;
  // Marks the local connection as lost after an error whose message names a lost connection:
  // logs it and arms the reconnection. Returns true when the message was such an error.
  virtual bool Trata_Conexao_Perdida(const std::string& Mensagem_Erro) = 0;
};

// What the window read of the store row at its last connection.
struct TDados_Loja {
  // The store's CNPJ, digits only.
  std::string CNPJ_Loja;
  // The online store the row enables (WooCommerce or Magento).
  bool Tem_Loja_WooCommerce = false;
  bool Tem_Loja_Magento = false;
};

// The settings snapshot: a copy, taken when asked, so a reconnection shows at the next call. The
// rows' other columns are read by the jobs themselves, current at each run (Linhas_Locais.h).
class TJob_Dados_Loja {
 public:
  virtual ~TJob_Dados_Loja() = default;
  virtual TDados_Loja Dados_Loja() const = 0;
};

// The roles every job takes, each a reference that must outlive the job.
struct TPapeis_Job {
  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  TJob_Base_Local& Base_Local;
};

// Every role in one object: what the main window (and the tests' host) implements.
class TJob_Host : public TJob_Relato, public TJob_Ciclo, public TJob_Base_Local, public TJob_Dados_Loja {
 public:
  TPapeis_Job Papeis() { return {*this, *this, *this}; }
};
