// Program entry: "--help" and "--version" answer and exit 0 (Linha_Comando.h); otherwise it exits 1
// when start-up cannot reach the local database, Saida_Configuracao_Incompleta (78) when without a
// screen the e-mail settings are incomplete, 0 after an orderly shut-down (a granted exit, SIGTERM
// or SIGINT), and Saida_Reinicio_Servico after an installed update when a service manager started
// it (the manager then starts the new executable).

#include "app/Main.h"

#include <iostream>
#include <memory>

#include "app/Aplicacao.h"
#include "app/Linha_Comando.h"
#include "platform/core/Heap.h"
#include "platform/db/Connection.h"
#include "platform/loop/Clock.h"
#include "platform/loop/QtLoop.h"
#include "platform/loop/ServiceManager.h"

int main(int argc, char** argv) {
  if (const auto saida = Trata_Linha_Comando(argc, argv, std::cout)) return *saida;
  core::tuneHeap();
  TAplicacao::Escolhe_Plataforma();
  TAplicacao aplicacao(argc, argv);
  loop::QtLoop laco;
  // A termination signal ends the program the way a granted exit does.
  loop::onTerminationSignal([](int) {
    if (MainForm) MainForm->Fecha_Por_Sinal();
  });

  auto janela = std::make_unique<TMainForm>(
      TMainForm_Ambiente{.Loop = laco,
                         .Relogio = loop::systemClock(),
                         .Arquivo_Executavel = QCoreApplication::applicationFilePath().toStdString(),
                         .Sem_Tela = TAplicacao::Sem_Tela(),
                         .Mostra_Mensagem = {},
                         .Opcoes_Email = {},
                         .Sob_Gerenciador_Servico = loop::runByServiceManager(),
                         .Tem_Area_Notificacao = {}});
  if (janela->Terminar()) {
    // The reason, sent as the service's status, is read before the process is gone.
    loop::notifyBarrier();
    return janela->Codigo_Terminar();
  }
  // Pinged from this loop: a loop that hangs stops the pings and the service manager restarts it.
  const auto vigia = loop::startWatchdog(laco);
  janela->show();
  const int saida = janela->Codigo_Saida(aplicacao.exec());
  loop::notifyStopping();
  janela.reset();
  // Each pooled database session says goodbye to its server rather than being cut at exit.
  db::ConnectionPool::instance().clear();
  return saida;
}
