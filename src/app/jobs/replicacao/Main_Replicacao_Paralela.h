#pragma once
// Target stores served side by side. A pass gives each database target to one of a few worker
// threads, each with a local connection and a target connection of its own, so a store far away
// or stalled never holds the others or the window. What belongs to the user-interface thread (the
// window's log, its e-mail, the online-store targets) is handed back to it: a worker hands a call
// over and waits until the user-interface thread has run it, so the log reads as the work goes.
//
// The targets keep the pass's order in one respect: a target begins its items only once every
// earlier target has closed its first item and the pass goes on after it. A target whose first
// item ends the pass (unknown or disabled target, an error closing the item) leaves every later
// target for the next pass, as a pass that walks the targets one by one does; one that cannot be
// reached holds its items and lets the later targets go on.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Processador.h"
#include "platform/db/Connection.h"
#include "platform/db/Variant.h"

class TProcessador_Destino;

// Targets one pass serves at the same time at most (one worker thread and two connections each).
// A store far away takes about one round trip per item, so a chain's change reaches all its stores
// in time only when they are served all at once.
constexpr std::size_t kMaximo_Destinos_Simultaneos = 64;

// One target of the pass: its id as queued, the last queue row the pass takes for it (rows queued
// later wait for the next pass), and whether a worker serves it (a database target, reached with
// Conexao as the pass's start found it) or the user-interface thread does.
struct TDestino_Passagem {
  db::Variant Id_Banco;
  std::int64_t Ultima_Fila = 0;
  bool Em_Trabalhador = false;
  db::ConnectionSettings Conexao;
};

// The shared state of one pass: the order between targets, the workers' targets, the calls
// waiting for the user-interface thread and the errors met. Thread-safe.
class TPassagem_Paralela {
 public:
  // Trabalhadores: what the workers' processors are given (the window's record of unreachable
  // targets, its costs in flight); it must outlive the pass.
  TPassagem_Paralela(std::vector<TDestino_Passagem> Destinos, TContexto_Processador Trabalhadores);
  TPassagem_Paralela(const TPassagem_Paralela&) = delete;
  TPassagem_Paralela& operator=(const TPassagem_Paralela&) = delete;

  const std::vector<TDestino_Passagem>& Destinos() const { return fDestinos; }
  const TContexto_Processador& Contexto_Trabalhadores() const { return fTrabalhadores_Contexto; }

  // Whether target k may begin: true once every earlier target went on past its first item,
  // false once one of them ended the pass (or the pass was cancelled), nullopt while undecided.
  std::optional<bool> Vez(std::size_t k) const;
  // Worker thread: waits until Vez(k) is decided.
  bool Aguarda_Vez(std::size_t k);
  // Target k closed its first item; Continua false ends the pass for the targets after it. Only
  // the first call for a target counts.
  void Libera(std::size_t k, bool Continua);
  // Target k stopped on an error; before its first item was closed, it ends the pass too.
  void Registra_Erro(std::size_t k, std::exception_ptr Erro);
  // The errors met, in the order of their targets.
  std::vector<std::exception_ptr> Erros() const;

  // Target k once its turn is decided (Vez): its items by Processador, or nothing when the pass
  // ended before it. Its first item, its errors and its end are recorded here.
  void Serve(std::size_t k, bool Vez, TProcessador_Destino& Processador,
             const std::function<bool()>& Interrompida);

  // Worker thread: the next target for a worker, in the pass's order; nullopt when none is left.
  std::optional<std::size_t> Proximo_Trabalho();
  void Trabalhador_Comecou();
  void Trabalhador_Terminou();
  bool Trabalhadores_Terminaram() const;

  // Worker thread: runs Chamada on the user-interface thread and waits for it; Destino is the
  // worker's target connection, which Em_Entrega names while the call runs. Rethrows what the
  // call threw. False (not run) once the pass is cancelled.
  bool Na_Interface(db::Connection& Destino, const std::function<void()>& Chamada);
  // User-interface thread: runs the calls handed over, waiting up to Espera for one (or for any
  // change of the pass) when none is waiting. Em_Entrega(connection) is set around each call.
  void Atende(std::chrono::milliseconds Espera, const std::function<void(db::Connection*)>& Em_Entrega);

  // Stops handing out targets and releases every waiting worker (each ends its current item).
  void Cancela();
  bool Cancelada() const;

 private:
  enum class TEstado { Pendente, Continua, Encerra };
  struct TPedido {
    db::Connection* Destino;
    const std::function<void()>* Chamada;
    bool Em_Curso = false;
    bool Feito = false;
    std::exception_ptr Erro = nullptr;
    // Only its worker waits on it, so a finished call wakes no other worker.
    std::condition_variable Pronto{};
  };
  std::optional<bool> Vez_Travada(std::size_t k) const;
  void Muda_Travada();

  const std::vector<TDestino_Passagem> fDestinos;
  const TContexto_Processador fTrabalhadores_Contexto;
  mutable std::mutex fMutex;
  std::condition_variable fMudou_Trabalho;   // workers wait on it
  std::condition_variable fMudou_Interface;  // the user-interface thread waits on it
  std::vector<TEstado> fEstados;
  std::vector<std::exception_ptr> fErros;
  std::size_t fProximo = 0;
  int fTrabalhadores = 0;
  std::uint64_t fVersao = 0;
  std::uint64_t fVersao_Vista = 0;
  std::deque<TPedido*> fPedidos;
  bool fCancelada = false;
};

// The roles a worker's pass is given: its own local connection (same settings as the window's),
// the window's clock, and the log and lost-connection calls handed over to the user-interface
// thread. Database targets need nothing else: the window's scheduler and settings stay on that
// thread, and the worker is not given them.
class THost_Trabalhador : public TJob_Relato, public TJob_Ciclo, public TJob_Base_Local {
 public:
  // On the user-interface thread. Janela and Passagem must outlive this object.
  THost_Trabalhador(TPassagem_Paralela& Passagem, TPapeis_Job Janela);

  TPapeis_Job Papeis() { return {*this, *this, *this}; }

  // The worker's target connection, named to the user-interface thread with each handed call.
  void Define_Destino(db::Connection& Destino) { fDestino = &Destino; }

  void Display(const std::string& Msg, core::LogPriority Prioridade = core::LogPriority::info) override;
  void DisplayTarefa(const std::string& Msg, core::LogPriority Prioridade = core::LogPriority::info) override;
  void DisplayErro(const std::string& Msg) override;
  bool Envia_Email_Notificacao(const std::string& Destinatarios, const std::string& Assunto,
                               const std::string& Texto) override;
  void Limpa_Log_Tarefas() override;
  std::vector<std::string> Linhas_Log_Tarefas() override;
  // Connected at its first use (on the worker thread).
  db::Connection& Db_Local() override;
  bool Trata_Conexao_Perdida(const std::string& Mensagem_Erro) override;
  loop::Clock& Clock() override { return fRelogio; }
  // The user-interface thread pumps for the whole pass.
  void Processa_Mensagens() override {}

 private:
  void Na_Interface(const std::function<void()>& Chamada);

  TPassagem_Paralela& fPassagem;
  TPapeis_Job fJanela;
  loop::Clock& fRelogio;
  db::Connection fLocal;
  db::Connection* fDestino = nullptr;
};

// The worker threads of one pass: started by the constructor, each takes the pass's database
// targets in order and serves them with a processor of its own. The destructor cancels what is
// not begun and waits for every thread (each ends its current item first).
class TTrabalhadores_Replicacao {
 public:
  // On the user-interface thread.
  TTrabalhadores_Replicacao(TPassagem_Paralela& Passagem, TPapeis_Job Janela, std::size_t Quantos);
  ~TTrabalhadores_Replicacao();
  TTrabalhadores_Replicacao(const TTrabalhadores_Replicacao&) = delete;
  TTrabalhadores_Replicacao& operator=(const TTrabalhadores_Replicacao&) = delete;

 private:
  void Trabalha(THost_Trabalhador& Host);
  // Logs in to the target while earlier targets finish their first items, so that this one's
  // first item finds a session in the pool. A failure here is left to the item to report.
  static void Aquece_Conexao(const db::ConnectionSettings& Conexao);

  TPassagem_Paralela& fPassagem;
  std::vector<std::unique_ptr<THost_Trabalhador>> fHosts;
  std::vector<std::thread> fThreads;
};
