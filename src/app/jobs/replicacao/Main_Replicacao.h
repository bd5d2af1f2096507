#pragma once
// The replication pass: every changed record the ERP queued in sis_Fila_Replicacao is written into
// the database of its target store (sis_Bancos_Dados), item by item (consecutive product, bar-code
// and cost items several to a request), and each item is closed as replicated (C), held for a
// later pass (X) or given up (E) in its sis_Log_Replicacao row. A copy family
// (Main_Replicacao_Familias.h) knows how each record type is written.
//
// TMainForm owns one TReplicacao, the pass, and calls Executa_Sincronismo from ttSincronismo's
// handler; the handler itself disables the timer before the call and enables it again after it,
// whatever happened (Executa_Sincronismo never throws). The pass runs on the user-interface
// thread: it reads the queue's targets, keeps their order and the log, and leaves each target's
// items to a processor (Main_Replicacao_Processador.h): the database targets to those of its
// worker threads, side by side (Main_Replicacao_Paralela.h), the others to its own, while the
// window keeps going.

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "app/jobs/Agenda_Tarefas.h"
#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Comum.h"
#include "platform/db/Connection.h"

class TPassagem_Paralela;
class TProcessador_Destino;
class TMarcas_Envio;
struct TDestino_Passagem;

namespace db {
class DataSet;
class Query;
}  // namespace db

class TReplicacao {
 public:
  // The roles must outlive this object.
  explicit TReplicacao(TPapeis_Job Papeis);
  ~TReplicacao();
  TReplicacao(const TReplicacao&) = delete;
  TReplicacao& operator=(const TReplicacao&) = delete;

  // The online-store hook (nullptr: none).
  void Define_Loja_Virtual(TReplicacao_Loja_Virtual* Loja_Virtual) { fLoja_Virtual = Loja_Virtual; }

  // One tick of ttSincronismo: unless the daily actions or the hourly online-store update are
  // running, marks Sincronizando_Lojas in Agenda (the window's scheduler), runs one pass and marks
  // its end. An error that escapes the pass is logged as "* " + its message and handed to the
  // lost-connection check, as the application's error handler does. Never throws. Does nothing once
  // Interrompe was called.
  void Executa_Sincronismo(TAgenda_Tarefas& Agenda);

  // The program is stopping (callable from the window's event handlers while a pass pumps them):
  // the pass ends before its next item, its workers too; a worker still busy after
  // core::kStopGrace has its target session's waits ended, its item held. No pass starts
  // after this. An item is never left half-closed: closing it is local and not interrupted.
  void Interrompe();
  bool Interrompida() const { return fInterrompida; }

  // The workers of a pass share the window's record of unreachable targets. It must outlive this.
  void Compartilha_Indisponiveis(TDestinos_Indisponiveis& Indisponiveis) { fIndisponiveis = &Indisponiveis; }
  // The costs in flight, kept in the server's own file (the window's one, shared by the workers).
  // It must outlive this. Without it no cost is sent: each is held, saying why.
  void Compartilha_Marcas_Envio(TMarcas_Envio* Marcas) { fMarcas_Envio = Marcas; }

  // One pass over the whole queue (see the file comment): the items queued when it starts, target
  // by target. Throws what goes wrong outside the routines (reopening the parameters row, reading
  // the queue or the target row, closing an item; with several, the first target's, the others
  // logged as "* " + message); the end of the pass has run by then, except after a failed
  // reopening of the parameters. A target stopped by such an error ends there; the others go on.
  void Processa_Fila_Replicacao();

  // The pass's parameters row (sis_Parametros): open and on its first row while a pass runs.
  const db::DataSet& Parametros() const;
  // The target connection of the processor whose work the user-interface thread runs at this
  // moment (a worker's handed-over call, or an item of its own); nullptr outside a pass.
  db::Connection* Destino_Em_Atendimento() const;

 private:
  class TCiclo_Interface;
  // The targets of the queue as the pass starts, in the pass's order.
  std::vector<TDestino_Passagem> Le_Destinos();
  // Serves the targets: the database ones by workers, the others here, in order.
  void Processa_Destinos(std::vector<TDestino_Passagem> Destinos);
  // Runs the calls the workers handed over, waiting up to Espera for one.
  void Atende_Trabalhadores(std::chrono::milliseconds Espera);
  void Finaliza_Passagem();

  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  TJob_Base_Local& Base_Local;
  TReplicacao_Loja_Virtual* fLoja_Virtual = nullptr;
  TMarcas_Envio* fMarcas_Envio = nullptr;

  // On Db_Local, created at the first pass.
  std::unique_ptr<db::Query> Parametros_Query;
  std::unique_ptr<db::Query> Destinos_Query;

  // Set while a pass runs (user-interface thread only): the pass's shared state, this thread's
  // processor, and the worker's target connection whose call is being run here.
  TPassagem_Paralela* fPassagem = nullptr;
  TProcessador_Destino* fProcessador = nullptr;
  db::Connection* fDestino_Em_Entrega = nullptr;

  TDestinos_Indisponiveis fIndisponiveis_Proprios;
  TDestinos_Indisponiveis* fIndisponiveis = &fIndisponiveis_Proprios;
  std::atomic<bool> fInterrompida{false};
};
