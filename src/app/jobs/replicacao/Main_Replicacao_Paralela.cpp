// Target stores served side by side: the order between targets, the hand-over to the
// user-interface thread and the worker threads.

#include "app/jobs/replicacao/Main_Replicacao_Paralela.h"

#include <algorithm>
#include <stdexcept>

#include "app/jobs/replicacao/Main_Replicacao_Processador.h"
#include "platform/db/Query.h"

// Every target starts Pendente with an empty error slot. fEstados and fErros are indexed like
// fDestinos.
TPassagem_Paralela::TPassagem_Paralela(std::vector<TDestino_Passagem> Destinos,
                                       TContexto_Processador Trabalhadores)
    : fDestinos(std::move(Destinos)),
      fTrabalhadores_Contexto(Trabalhadores),
      fEstados(fDestinos.size(), TEstado::Pendente),
      fErros(fDestinos.size()) {}

// Called with fMutex held. Any earlier Encerra decides false even while others are pending. With
// states [Continua, Pendente, Encerra], k=3 gives false and k=2 gives nullopt. k=0 gives true
// unless cancelled.
std::optional<bool> TPassagem_Paralela::Vez_Travada(std::size_t k) const {
  if (fCancelada) return false;
  bool Decidida = true;
  for (std::size_t j = 0; j < k; ++j) {
    if (fEstados[j] == TEstado::Encerra) return false;
    if (fEstados[j] == TEstado::Pendente) Decidida = false;
  }
  if (!Decidida) return std::nullopt;
  return true;
}

std::optional<bool> TPassagem_Paralela::Vez(std::size_t k) const {
  std::lock_guard Trava(fMutex);
  return Vez_Travada(k);
}

bool TPassagem_Paralela::Aguarda_Vez(std::size_t k) {
  std::unique_lock Trava(fMutex);
  // Woken by Muda_Travada after each change of state or cancellation, and returns once the turn is
  // decided either way.
  fMudou_Trabalho.wait(Trava, [&] { return Vez_Travada(k).has_value(); });
  return *Vez_Travada(k);
}

void TPassagem_Paralela::Muda_Travada() {
  // The version bump lets Atende tell a change of the pass apart from a time-out.
  ++fVersao;
  fMudou_Trabalho.notify_all();
  fMudou_Interface.notify_all();
}

void TPassagem_Paralela::Libera(std::size_t k, bool Continua) {
  std::lock_guard Trava(fMutex);
  // Only a pending target changes, so a later call, or one after Registra_Erro, is ignored.
  if (fEstados[k] != TEstado::Pendente) return;
  fEstados[k] = Continua ? TEstado::Continua : TEstado::Encerra;
  Muda_Travada();
}

void TPassagem_Paralela::Registra_Erro(std::size_t k, std::exception_ptr Erro) {
  std::lock_guard Trava(fMutex);
  fErros[k] = std::move(Erro);
  // The error is always kept. Only a target still pending is ended, so an error after its first
  // item closed does not stop later targets.
  if (fEstados[k] == TEstado::Pendente) fEstados[k] = TEstado::Encerra;
  Muda_Travada();
}

std::vector<std::exception_ptr> TPassagem_Paralela::Erros() const {
  std::lock_guard Trava(fMutex);
  std::vector<std::exception_ptr> Erros;
  for (const auto& Erro : fErros)
    if (Erro) Erros.push_back(Erro);
  return Erros;
}

void TPassagem_Paralela::Serve(std::size_t k, bool Vez, TProcessador_Destino& Processador,
                               const std::function<bool()>& Interrompida) {
  if (!Vez) {
    // Marking it Encerra passes the end on, so every later target also decides false.
    Libera(k, false);
    return;
  }
  const TDestino_Passagem& Destino = fDestinos[k];
  try {
    Processador.Processa_Destino(
        Destino.Id_Banco, Destino.Ultima_Fila, [&](bool Continua) { Libera(k, Continua); }, Interrompida);
  } catch (...) {
    Registra_Erro(k, std::current_exception());
  }
}

std::optional<std::size_t> TPassagem_Paralela::Proximo_Trabalho() {
  std::lock_guard Trava(fMutex);
  // fProximo advances under the lock, so each target goes to one worker. Targets not
  // Em_Trabalhador are skipped, and none is handed out after Cancela.
  while (!fCancelada && fProximo < fDestinos.size()) {
    const std::size_t k = fProximo++;
    if (fDestinos[k].Em_Trabalhador) return k;
  }
  return std::nullopt;
}

void TPassagem_Paralela::Trabalhador_Comecou() {
  std::lock_guard Trava(fMutex);
  ++fTrabalhadores;
}

void TPassagem_Paralela::Trabalhador_Terminou() {
  std::lock_guard Trava(fMutex);
  --fTrabalhadores;
  // The notification wakes Atende, so the user-interface thread can see Trabalhadores_Terminaram.
  Muda_Travada();
}

bool TPassagem_Paralela::Trabalhadores_Terminaram() const {
  std::lock_guard Trava(fMutex);
  return fTrabalhadores == 0;
}

bool TPassagem_Paralela::Na_Interface(db::Connection& Destino, const std::function<void()>& Chamada) {
  // Pedido lives on this worker's stack and fPedidos holds its address. The function must not
  // return while the user-interface thread may still use it.
  TPedido Pedido{&Destino, &Chamada};
  std::unique_lock Trava(fMutex);
  if (fCancelada) return false;
  fPedidos.push_back(&Pedido);
  fMudou_Interface.notify_all();
  // A call already running is waited for even after a cancellation: it uses this worker's stack.
  Pedido.Pronto.wait(Trava, [&] { return Pedido.Feito || (fCancelada && !Pedido.Em_Curso); });
  if (!Pedido.Feito) {
    // Not done and not running means Atende never popped it, because the pop and Em_Curso are set
    // under the same lock. So it is still queued and is removed here.
    fPedidos.erase(std::find(fPedidos.begin(), fPedidos.end(), &Pedido));
    return false;
  }
  // Rethrown on the worker thread, as if the call had run there.
  if (Pedido.Erro) std::rethrow_exception(Pedido.Erro);
  return true;
}

void TPassagem_Paralela::Atende(std::chrono::milliseconds Espera,
                                const std::function<void(db::Connection*)>& Em_Entrega) {
  std::unique_lock Trava(fMutex);
  // Returns on a waiting request, on any change since the last call, or after Espera.
  fMudou_Interface.wait_for(Trava, Espera, [&] { return !fPedidos.empty() || fVersao != fVersao_Vista; });
  fVersao_Vista = fVersao;
  while (!fPedidos.empty()) {
    TPedido& Pedido = *fPedidos.front();
    fPedidos.pop_front();
    // Set before unlocking, so a cancelled worker keeps waiting for a call already running.
    Pedido.Em_Curso = true;
    // Calls run without the lock, so workers can keep taking targets and changing state meanwhile.
    Trava.unlock();
    Em_Entrega(Pedido.Destino);
    try {
      (*Pedido.Chamada)();
    } catch (...) {
      Pedido.Erro = std::current_exception();
    }
    Em_Entrega(nullptr);
    Trava.lock();
    Pedido.Em_Curso = false;
    // Done under the lock, so the worker's wait sees Feito together with Em_Curso false.
    Pedido.Feito = true;
    Pedido.Pronto.notify_one();
  }
}

bool TPassagem_Paralela::Cancelada() const {
  std::lock_guard Trava(fMutex);
  return fCancelada;
}

void TPassagem_Paralela::Cancela() {
  std::lock_guard Trava(fMutex);
  fCancelada = true;
  // Each waiting request is woken so Na_Interface can return false. Muda_Travada then makes
  // Aguarda_Vez decide false and wakes Atende.
  for (TPedido* Pedido : fPedidos) Pedido->Pronto.notify_one();
  Muda_Travada();
}

// ---------------------------------------------------------------------------------------------

namespace {

// The window's local database as a worker reaches it: an item's closing goes in one request.
db::ConnectionSettings Configuracao_Local(db::ConnectionSettings Janela) {
  // Lets Fecha_Itens_Fila's batch of statements go in one request.
  Janela.multiStatements = true;
  return Janela;
}

}  // namespace

THost_Trabalhador::THost_Trabalhador(TPassagem_Paralela& Passagem, TPapeis_Job Janela)
    : fPassagem(Passagem),
      fJanela(Janela),
      fRelogio(Janela.Ciclo.Clock()),
      fLocal(Configuracao_Local(Janela.Base_Local.Db_Local().settings())) {
  // Passes come every few seconds: the local sessions are kept for the next one.
  fLocal.setPooling(true);
}

// The result is dropped: after Cancela the call is not run. Log calls are then lost, and the calls
// below return their initial values (false, or an empty list). Define_Destino must have been
// called first.
void THost_Trabalhador::Na_Interface(const std::function<void()>& Chamada) {
  fPassagem.Na_Interface(*fDestino, Chamada);
}

void THost_Trabalhador::Display(const std::string& Msg, core::LogPriority Prioridade) {
  Na_Interface([&] { fJanela.Relato.Display(Msg, Prioridade); });
}

void THost_Trabalhador::DisplayTarefa(const std::string& Msg, core::LogPriority Prioridade) {
  Na_Interface([&] { fJanela.Relato.DisplayTarefa(Msg, Prioridade); });
}

void THost_Trabalhador::DisplayErro(const std::string& Msg) {
  Na_Interface([&] { fJanela.Relato.DisplayErro(Msg); });
}

bool THost_Trabalhador::Envia_Email_Notificacao(const std::string& Destinatarios, const std::string& Assunto,
                                                const std::string& Texto) {
  bool Enviado = false;
  Na_Interface([&] { Enviado = fJanela.Relato.Envia_Email_Notificacao(Destinatarios, Assunto, Texto); });
  return Enviado;
}

// Connected lazily, so the login happens on the worker thread.
db::Connection& THost_Trabalhador::Db_Local() {
  if (!fLocal.connected()) fLocal.connect();
  return fLocal;
}

bool THost_Trabalhador::Trata_Conexao_Perdida(const std::string& Mensagem_Erro) {
  bool Perdida = false;
  Na_Interface([&] { Perdida = fJanela.Base_Local.Trata_Conexao_Perdida(Mensagem_Erro); });
  return Perdida;
}

void THost_Trabalhador::Limpa_Log_Tarefas() {
  Na_Interface([&] { fJanela.Relato.Limpa_Log_Tarefas(); });
}

std::vector<std::string> THost_Trabalhador::Linhas_Log_Tarefas() {
  std::vector<std::string> Linhas;
  Na_Interface([&] { Linhas = fJanela.Relato.Linhas_Log_Tarefas(); });
  return Linhas;
}

// ---------------------------------------------------------------------------------------------

TTrabalhadores_Replicacao::TTrabalhadores_Replicacao(TPassagem_Paralela& Passagem, TPapeis_Job Janela,
                                                     std::size_t Quantos)
    : fPassagem(Passagem) {
  for (std::size_t i = 0; i < Quantos; ++i)
    fHosts.push_back(std::make_unique<THost_Trabalhador>(Passagem, Janela));
  try {
    for (auto& Host : fHosts) {
      // Counted before the thread starts, so Trabalhadores_Terminaram cannot report 0 while a
      // worker is starting. It is undone if the thread cannot be created.
      fPassagem.Trabalhador_Comecou();
      try {
        fThreads.emplace_back([this, &Host = *Host] { Trabalha(Host); });
      } catch (...) {
        fPassagem.Trabalhador_Terminou();
        throw;
      }
    }
  } catch (...) {
    // Started threads are cancelled and joined before rethrowing, since destroying a joinable
    // std::thread terminates the program.
    fPassagem.Cancela();
    for (auto& Thread : fThreads) Thread.join();
    throw;
  }
}

TTrabalhadores_Replicacao::~TTrabalhadores_Replicacao() {
  fPassagem.Cancela();
  for (auto& Thread : fThreads) Thread.join();
}

void TTrabalhadores_Replicacao::Aquece_Conexao(const db::ConnectionSettings& Conexao) {
  try {
    // The session is opened and then dropped into the pool. Any std::exception is swallowed.
    db::Connection Sessao(Conexao);
    Sessao.setPooling(true);
    Sessao.connect();
  } catch (const std::exception&) {
  }
}

void TTrabalhadores_Replicacao::Trabalha(THost_Trabalhador& Host) {
  {
    // Scoped so the processor is destroyed, closing its target connection, before
    // Trabalhador_Terminou reports this worker done.
    TProcessador_Destino Processador(Host.Papeis(), fPassagem.Contexto_Trabalhadores());
    Host.Define_Destino(Processador.Db_Remoto());
    while (const auto k = fPassagem.Proximo_Trabalho()) {
      // Warms the connection only while the turn is undecided, when the worker would otherwise
      // just wait.
      if (!fPassagem.Vez(*k).has_value()) Aquece_Conexao(fPassagem.Destinos()[*k].Conexao);
      // A false turn, from an ended or cancelled pass, makes Serve end this target without running
      // it. Interrompida lets the processor stop between items once cancelled.
      fPassagem.Serve(*k, fPassagem.Aguarda_Vez(*k), Processador, [this] { return fPassagem.Cancelada(); });
    }
  }
  fPassagem.Trabalhador_Terminou();
}
