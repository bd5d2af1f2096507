#pragma once
// Focus and window-size helpers of the utility library. User-interface thread only.

class QWidget;

// Gives Control the keyboard focus when it can take it (it and its parents visible and enabled,
// and it accepts focus); true when it then holds its window's focus. Null gives false.
bool TryFocus(QWidget* Control);

// The width Janela needs for the window manager to show its title whole: the title in a bold
// version of the window's font, a quarter wider, plus room for the icon and three buttons. The
// window manager's own font cannot be read, so it errs on the wide side.
int Largura_Para_Titulo(const QWidget& Janela);
