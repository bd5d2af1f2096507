#pragma once
// The application object: Qt's, with the program's title, and with the exception handler of the
// main window in place of Qt's default (which would end the process).

#include <QApplication>

class TAplicacao : public QApplication {
 public:
  // argc must outlive the object (Qt keeps a reference). Sets the application title.
  TAplicacao(int& argc, char** argv);

  // Delivers the event; an exception escaping its handler goes to the main window's
  // ApplicationEventsException (to standard error while there is no main window).
  bool notify(QObject* Receptor, QEvent* Evento) override;

  // True when the platform shows nothing (offscreen or minimal).
  static bool Sem_Tela();
  // Qt's own texts (standard buttons, the print and file dialogs) in Portuguese (Brazil), from
  // Debian's Qt translations; only the texts: number and date formats stay as the program sets
  // them. Once per application object; false when the translation is not installed (Qt's texts then
  // stay in English).
  static bool Instala_Traducao_Qt();
  // Chooses the offscreen platform when the process has no display and no platform was named.
  // Call before creating the application object.
  static void Escolhe_Plataforma();
};
