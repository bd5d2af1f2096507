// The production scale chosen on the configuration tab. Until the scale module is built these
// only keep the choice (the id reaches the configuration file with "Gravar").

#include <QLineEdit>

#include "app/Main.h"

void TMainForm::Seleciona_Balanca(std::int64_t Id_Balanca) { fId_Balanca_PCP = Id_Balanca; }

void TMainForm::Remove_Balanca() {
  fId_Balanca_PCP = 0;
  Balanca_PCP_Edit->clear();
}
