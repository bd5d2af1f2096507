#include "util/ui/UtilQv_UI.h"

#include <QWidget>

bool TryFocus(QWidget* Control) {
  if (!Control || !Control->isVisible() || !Control->isEnabled() || Control->focusPolicy() == Qt::NoFocus)
    return false;
  Control->setFocus(Qt::OtherFocusReason);
  return Control->window()->focusWidget() == Control;
}
