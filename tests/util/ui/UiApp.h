#pragma once
// The application object of the UI helper tests (offscreen unless a platform was named).

#include <QApplication>
#include <cstdlib>

inline void ensureUiApplication() {
  if (QApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "util_ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}
