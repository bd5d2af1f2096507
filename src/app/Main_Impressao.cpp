// The main window's printing module: its creation (start-up, REST server start, a scale chosen)
// and the stop of the REST server that must not wait on a label hand-over.

#include "app/Main.h"
#include "platform/rest/ServicePooler.h"
#include "service/Modulo_Impressao.h"

TPrepara_Etiqueta* TMainForm::Cria_Modulo_Impressao() {
  if (!MI) MI = std::make_unique<TMI>(TMI_Ambiente{FLoop, *FDb_Local, *this, FRelogio});
  return MI.get();
}

void TMainForm::Para_RESTServicePooler() {
  // The stop waits for the running requests, and a request waiting for its hand-over waits for
  // this thread: it is answered now instead.
  if (MI) MI->Libera_Esperas("Servidor REST parado antes da impressão da etiqueta");
  RESTServicePooler->stop();
  if (MI) MI->Aceita_Esperas();
}
