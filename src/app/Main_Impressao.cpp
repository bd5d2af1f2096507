// The printing module of the main window. Until it exists the label hand-overs answer as for a
// report that was not found.

#include "app/Main.h"

TPrepara_Etiqueta* TMainForm::Cria_Modulo_Impressao() { return nullptr; }
