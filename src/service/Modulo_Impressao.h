#pragma once
// The printing module TMI: prints labels from the report definitions stored in sis_Relatorios. A
// label is taken in two steps: the report is loaded and its variables set at once, so the caller
// learns whether it exists; the print follows one second later on the user-interface thread, and
// only a print error is reported, as a line of the general log.
//
// Threads: created, used and destroyed on the user-interface thread (the thread of its loop),
// except Prepara_Etiqueta and Esperando, which any thread may call: a caller on another thread
// hands its label over and waits for the outcome of the loading. One label at a time: while one is
// pending (armed, not yet printed), the next waits for its print. The waiting state is shared with
// every waiting caller, so a caller released by the module's end never touches the module again:
// the module may end while callers still wait, in any order of shut-down.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/db/Query.h"
#include "platform/report/Report.h"
#include "util/Impressao_Etiquetas.h"

class TServicos_Janela;
namespace db {
class Connection;
}
namespace loop {
class Clock;
class EventLoop;
class Timer;
}  // namespace loop

// What the module uses of the main window; everything must outlive the module.
struct TMI_Ambiente {
  loop::EventLoop& Loop;     // the user-interface thread's loop: the print timer and hand-overs
  db::Connection& Db_Local;  // the report rows and the datasets the definitions declare
  TServicos_Janela& Janela;  // the general log
  loop::Clock& Relogio;      // Date/Now of the definitions
};

class TMI : public TPrepara_Etiqueta {
 public:
  explicit TMI(TMI_Ambiente Ambiente);
  // DataModuleDestroy: the timer goes off, so a pending label is not printed; callers still waiting
  // are released (answered as not loaded).
  ~TMI() override;
  TMI(const TMI&) = delete;
  TMI& operator=(const TMI&) = delete;

  // Loads the report stored under that code; true when found. The code is a bound value. Not found:
  // fMsgRet holds "Relatório "{code}" não encontrado" and the report loaded before stays. A database
  // error or a definition the engine cannot read is thrown (db::DbError, report::ReportError).
  bool Carrega_Relatorio(const std::string& aNome_Relatorio);
  // Prepares and prints the loaded report; true when both worked. Otherwise fMsgRet holds
  // "Erro imprimindo relatório: " and the reason. Never throws.
  bool Imprime_Relatorio();
  // The hand-over of one label (see TPrepara_Etiqueta). Any thread.
  bool Prepara_Etiqueta(const TEtiqueta& Etiqueta, std::string& Msg_Retorno) override;
  // OnTimer of Imprime_Etiqueta_Timer: prints the pending label; a failure becomes the log line
  // "   * * *  " + fMsgRet. Then the next waiting label is taken.
  void Imprime_Etiqueta_TimerTimer();

  // For stopping the REST server, whose stop waits for its requests: every caller waiting on
  // another thread is answered at once as not loaded with Motivo, and new ones are until
  // Aceita_Esperas.
  void Libera_Esperas(const std::string& Motivo);
  void Aceita_Esperas();
  // Callers of other threads waiting for their hand-over. Any thread.
  std::size_t Esperando() const;
  // A label is armed and not yet printed.
  bool Pendente() const { return FPendente; }

  // The text of the last load or print failure; empty after a success.
  std::string fMsgRet;
  report::Report frxReport;
  db::Query Relatorio_Ativo_Query;
  std::unique_ptr<loop::Timer> Imprime_Etiqueta_Timer;

 private:
  struct TPedido;
  // The hand-overs waiting and what guards them; owned jointly by the module and its waiters.
  struct TEsperas {
    std::mutex Trava;
    std::condition_variable Pronto;
    std::deque<std::shared_ptr<TPedido>> Pedidos;
    bool Recusando = false;
    std::string Motivo;
  };
  // Steps 3 to 6 of the hand-over, on the user-interface thread.
  bool Prepara_Aqui(const TEtiqueta& Etiqueta, std::string& Msg_Retorno);
  // Takes waiting hand-overs while no label is pending.
  void Atende_Pedidos();
  void Agenda_Atendimento();

  TMI_Ambiente FAmbiente;
  std::thread::id FThread_Interface;
  bool FPendente = false;
  std::shared_ptr<TEsperas> FEsperas = std::make_shared<TEsperas>();
  // Lets posted hand-overs find out that the module is gone.
  std::shared_ptr<int> FVida = std::make_shared<int>(0);
};
