#pragma once
// Focus helper of the utility library. User-interface thread only.

class QWidget;

// Gives Control the keyboard focus when it can take it (it and its parents visible and enabled,
// and it accepts focus); true when it then holds its window's focus. Null gives false.
bool TryFocus(QWidget* Control);
