#pragma once
// Reaching a modal dialog from a test: the dialog's own event loop runs the callback.

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace testsupport {

// Calls `acao` with the first modal widget that shows within about ten seconds (or with nullptr
// when none does). It polls rather than firing once, so an event loop that turns before the dialog
// opens cannot make it miss the dialog and leave the test waiting forever.
inline void onNextModalWidget(std::function<void(QWidget*)> acao) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, acao] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && ++*tries < 2000) return;
    timer->stop();
    timer->deleteLater();
    acao(modal);
  });
  timer->start();
}

// Calls `acao` with the first visible top-level window of type T that shows within about ten
// seconds (nullptr when none does); for dialogs that are not modal, and for a modal of a given
// type while another one may still be closing.
template <typename T>
inline void onNextWindow(std::function<void(T*)> acao) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, acao] {
    T* achada = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) achada = t;
    if (!achada && ++*tries < 2000) return;
    timer->stop();
    timer->deleteLater();
    acao(achada);
  });
  timer->start();
}

}  // namespace testsupport
