/*
 * Two widget helpers: one focuses a control only when it can take the focus, the other sizes a
 * window to its title.
 */
#include "util/ui/UtilQv_UI.h"

#include <QFont>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>

bool TryFocus(QWidget* Control) {
  if (!Control || !Control->isVisible() || !Control->isEnabled() || Control->focusPolicy() == Qt::NoFocus)
    return false;
  Control->setFocus(Qt::OtherFocusReason);
  return Control->window()->focusWidget() == Control;
}

int Largura_Para_Titulo(const QWidget& Janela) {
  QFont fonte = Janela.font();
  fonte.setBold(true);
  const int texto = QFontMetrics(fonte).horizontalAdvance(Janela.windowTitle());
  const int botao = Janela.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &Janela);
  // Example: a 200 px title and a 20 px title bar give 250 + 80 = 330.
  return texto * 5 / 4 + 4 * botao;
}
