#include "app/Aplicacao.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/Main.h"
#include "util/ui/exDialogs.h"

namespace {

void Repassa_Excecao(const std::string& Mensagem) {
  if (MainForm) {
    MainForm->ApplicationEventsException(Mensagem);
  } else {
    const std::string linha = "* " + Mensagem + "\n";
    std::fwrite(linha.data(), 1, linha.size(), stderr);
  }
}

}  // namespace

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromUtf8("Servidor de Eventos do Bremfold"));
  setQuitOnLastWindowClosed(false);
}

bool TAplicacao::notify(QObject* Receptor, QEvent* Evento) {
  try {
    return QApplication::notify(Receptor, Evento);
  } catch (const EAbort&) {
    // A user action cancelled on purpose: no message.
  } catch (const std::exception& erro) {
    Repassa_Excecao(erro.what());
  } catch (...) {
    Repassa_Excecao("Erro desconhecido");
  }
  return false;
}

bool TAplicacao::Sem_Tela() {
  const QString plataforma = platformName();
  return plataforma == QLatin1String("offscreen") || plataforma == QLatin1String("minimal");
}

void TAplicacao::Escolhe_Plataforma() {
  const auto vazio = [](const char* nome) {
    const char* valor = std::getenv(nome);
    return !valor || !*valor;
  };
  if (vazio("QT_QPA_PLATFORM") && vazio("DISPLAY") && vazio("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}
