/*
 * Sets up the application object: a filter in front of Qt's message handler, event delivery that
 * catches exceptions, Qt's Portuguese translation and the choice of a screenless platform. The
 * constructor installs the filter, sets the title, keeps the program running when its last window
 * closes and loads the translation. Escolhe_Plataforma is the one step that must come before the
 * object exists, since it only sets the environment variable that Qt reads at creation.
 */
#include "app/Aplicacao.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "app/Fila_Log.h"
#include "app/Main.h"
#include "platform/core/Journal.h"
#include "util/ui/exDialogs.h"

namespace {

// While null, the constructor installs the filter; after that, it holds the handler that filtered
// messages are passed on to.
QtMessageHandler Tratador_Qt_Anterior = nullptr;

// The offscreen platform answers every window's size hints with this warning: noise at every start
// without a screen, of no use to an administrator. Every other message of Qt goes on as before.
void Filtra_Mensagem_Qt(QtMsgType Tipo, const QMessageLogContext& Contexto, const QString& Mensagem) {
  if (Tipo == QtWarningMsg && Mensagem == QLatin1String("This plugin does not support propagateSizeHints()"))
    return;
  if (Tratador_Qt_Anterior) Tratador_Qt_Anterior(Tipo, Contexto, Mensagem);
}

void Repassa_Excecao(const std::string& Mensagem) {
  if (MainForm) {
    MainForm->ApplicationEventsException(Mensagem);
  } else {
    // Without a main window, the message goes to standard error, marked with "* ".
    core::writeStderr(core::LogPriority::err, Texto_Saida_Erros("* " + Mensagem));
  }
}

}  // namespace

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  if (!Tratador_Qt_Anterior) Tratador_Qt_Anterior = qInstallMessageHandler(Filtra_Mensagem_Qt);
  setApplicationName(QString::fromUtf8("Servidor de Eventos do Bremfold"));
  // Closing every window, such as the exit dialog, does not end the event loop.
  setQuitOnLastWindowClosed(false);
  Instala_Traducao_Qt();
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
  // After an exception, including a silent EAbort, the event counts as not handled.
  return false;
}

bool TAplicacao::Sem_Tela() {
  const QString plataforma = platformName();
  return plataforma == QLatin1String("offscreen") || plataforma == QLatin1String("minimal");
}

bool TAplicacao::Instala_Traducao_Qt() {
  QCoreApplication* aplicacao = QCoreApplication::instance();
  if (!aplicacao) return false;
  const QString nome = QStringLiteral("Traducao_Qt");
  // The named child makes a second call find the first translator and return true without loading
  // again.
  if (aplicacao->findChild<QTranslator*>(nome, Qt::FindDirectChildrenOnly)) return true;
  auto traducao = std::make_unique<QTranslator>();
  if (!traducao->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  traducao->setObjectName(nome);
  QCoreApplication::installTranslator(traducao.get());
  // The application object owns it from here on.
  traducao.release()->setParent(aplicacao);
  return true;
}

void TAplicacao::Escolhe_Plataforma() {
  const auto vazio = [](const char* nome) {
    const char* valor = std::getenv(nome);
    return !valor || !*valor;
  };
  // Only when all three are unset or empty, so a platform the user named is never overridden.
  if (vazio("QT_QPA_PLATFORM") && vazio("DISPLAY") && vazio("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}
