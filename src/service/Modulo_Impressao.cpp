#include "service/Modulo_Impressao.h"

#include <exception>

#include "platform/db/Connection.h"
#include "platform/loop/Clock.h"
#include "platform/loop/EventLoop.h"
#include "util/Formatos.h"
#include "util/Servicos_Janela.h"

struct TMI::TPedido {
  TEtiqueta Etiqueta;
  bool Pronto = false;
  bool Resultado = false;
  std::string Msg;
  std::exception_ptr Erro;
};

TMI::TMI(TMI_Ambiente Ambiente)
    : Relatorio_Ativo_Query(Ambiente.Db_Local),
      FAmbiente(Ambiente),
      FThread_Interface(std::this_thread::get_id()) {
  Relatorio_Ativo_Query.setSQL("SELECT * FROM sis_Relatorios WHERE Codigo = :Codigo");
  frxReport.setDatabase(&FAmbiente.Db_Local);
  frxReport.setClock(&FAmbiente.Relogio);
  frxReport.setFormatters({FormatFloat, FormatDateTime});
  frxReport.printOptions().showDialog = false;
  Imprime_Etiqueta_Timer = FAmbiente.Loop.createTimer();
  Imprime_Etiqueta_Timer->setInterval(1000);
  Imprime_Etiqueta_Timer->setHandler([this] { Imprime_Etiqueta_TimerTimer(); });
}

TMI::~TMI() {
  Imprime_Etiqueta_Timer->setEnabled(false);
  Libera_Esperas("Módulo de impressão encerrado");
}

bool TMI::Carrega_Relatorio(const std::string& aNome_Relatorio) {
  fMsgRet.clear();
  Relatorio_Ativo_Query.close();
  Relatorio_Ativo_Query.paramByName("Codigo").setAsString(aNome_Relatorio);
  Relatorio_Ativo_Query.open();
  if (Relatorio_Ativo_Query.isEmpty()) {
    fMsgRet = Relatorio_Nao_Encontrado(aNome_Relatorio);
    return false;
  }
  frxReport.loadFromBytes(Relatorio_Ativo_Query.fieldByName("Relatorio").value().toBytes());
  // A new definition brings a new script: the last label's variables go with the old one.
  frxReport.clearScriptVariables();
  return true;
}

bool TMI::Imprime_Relatorio() {
  fMsgRet.clear();
  bool resultado = false;
  try {
    // A preparation or print that fails without raising still says why: the caller was already
    // answered Ok, so a silent failure would lose the label without a trace.
    if (frxReport.prepare()) resultado = frxReport.print();
    if (!resultado) fMsgRet = "Erro imprimindo relatório: " + frxReport.lastError();
  } catch (const std::exception& erro) {
    fMsgRet = std::string("Erro imprimindo relatório: ") + erro.what();
  }
  return resultado;
}

bool TMI::Prepara_Aqui(const TEtiqueta& Etiqueta, std::string& Msg_Retorno) {
  if (!Carrega_Relatorio(Etiqueta.Codigo_Relatorio)) {
    Msg_Retorno = fMsgRet;
    return false;
  }
  frxReport.clearVariables();
  for (const TVariavel_Etiqueta& variavel : Etiqueta.Variaveis)
    std::visit([&](const auto& valor) { frxReport.setScriptVariable(variavel.Nome, db::Variant(valor)); },
               variavel.Valor);
  if (Etiqueta.Impressora) {
    report::PrintOptions& opcoes = frxReport.printOptions();
    opcoes.printer = *Etiqueta.Impressora;
    opcoes.showDialog = false;
    opcoes.copies = Etiqueta.Copias;
    opcoes.title = Etiqueta.Codigo_Relatorio;
    Imprime_Etiqueta_Timer->setEnabled(true);
    FPendente = true;
  }
  return true;
}

bool TMI::Prepara_Etiqueta(const TEtiqueta& Etiqueta, std::string& Msg_Retorno) {
  if (std::this_thread::get_id() == FThread_Interface) {
    // The timer needs this same thread, so a pending label cannot be waited for here: it prints
    // now, which keeps both labels and their order.
    if (FPendente) Imprime_Etiqueta_TimerTimer();
    return Prepara_Aqui(Etiqueta, Msg_Retorno);
  }
  auto pedido = std::make_shared<TPedido>();
  pedido->Etiqueta = Etiqueta;
  // From here on only the shared state is used: the module may end while this caller waits.
  const std::shared_ptr<TEsperas> esperas = FEsperas;
  std::unique_lock trava(esperas->Trava);
  if (esperas->Recusando) {
    Msg_Retorno = esperas->Motivo;
    return false;
  }
  esperas->Pedidos.push_back(pedido);
  // Posted under the lock, so the module's end (which takes it to release the waiters) cannot
  // come between the queueing and the post.
  Agenda_Atendimento();
  esperas->Pronto.wait(trava, [&] { return pedido->Pronto; });
  if (pedido->Erro) std::rethrow_exception(pedido->Erro);
  Msg_Retorno = pedido->Msg;
  return pedido->Resultado;
}

void TMI::Agenda_Atendimento() {
  std::weak_ptr<int> vida = FVida;
  FAmbiente.Loop.post([this, vida] {
    if (!vida.expired()) Atende_Pedidos();
  });
}

void TMI::Atende_Pedidos() {
  while (!FPendente) {
    std::shared_ptr<TPedido> pedido;
    {
      std::lock_guard trava(FEsperas->Trava);
      if (FEsperas->Pedidos.empty()) return;
      pedido = FEsperas->Pedidos.front();
      FEsperas->Pedidos.pop_front();
    }
    bool resultado = false;
    std::string msg;
    std::exception_ptr erro;
    try {
      resultado = Prepara_Aqui(pedido->Etiqueta, msg);
    } catch (...) {
      erro = std::current_exception();
    }
    {
      std::lock_guard trava(FEsperas->Trava);
      pedido->Resultado = resultado;
      pedido->Msg = msg;
      pedido->Erro = erro;
      pedido->Pronto = true;
    }
    FEsperas->Pronto.notify_all();
  }
}

void TMI::Imprime_Etiqueta_TimerTimer() {
  Imprime_Etiqueta_Timer->setEnabled(false);
  fMsgRet.clear();
  Imprime_Relatorio();
  if (!fMsgRet.empty()) FAmbiente.Janela.Display("   * * *  " + fMsgRet, core::LogPriority::err);
  FPendente = false;
  Agenda_Atendimento();
}

void TMI::Libera_Esperas(const std::string& Motivo) {
  TEsperas& esperas = *FEsperas;
  {
    std::lock_guard trava(esperas.Trava);
    esperas.Recusando = true;
    esperas.Motivo = Motivo;
    for (auto& pedido : esperas.Pedidos) {
      pedido->Resultado = false;
      pedido->Msg = Motivo;
      pedido->Pronto = true;
    }
    esperas.Pedidos.clear();
  }
  esperas.Pronto.notify_all();
}

void TMI::Aceita_Esperas() {
  std::lock_guard trava(FEsperas->Trava);
  FEsperas->Recusando = false;
}

std::size_t TMI::Esperando() const {
  std::lock_guard trava(FEsperas->Trava);
  return FEsperas->Pedidos.size();
}
