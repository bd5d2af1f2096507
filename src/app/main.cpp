// Program entry: no command-line arguments of its own. Exits 1 when start-up cannot reach the
// local database, 0 after an orderly shut-down (a granted exit, SIGTERM or SIGINT).

#include "app/Main.h"

#include <memory>

#include "app/Aplicacao.h"
#include "platform/core/Heap.h"
#include "platform/loop/Clock.h"
#include "platform/loop/QtLoop.h"

int main(int argc, char** argv) {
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
                         .Opcoes_Email = {}});
  if (janela->Terminar()) return 1;
  janela->show();
  const int resultado = aplicacao.exec();
  janela.reset();
  return resultado;
}
