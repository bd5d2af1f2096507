#pragma once
// What the production scale module needs of the main window: the scale's message channel (the
// window's two message fields, guarded by the log lock) and the window's two scale timers. The
// main window implements it, so the scale module reaches it without including the window.

#include <string>

namespace loop {
class Timer;
}

class TServicos_Balanca {
 public:
  virtual ~TServicos_Balanca() = default;
  // Hands one message over under the log lock: it becomes the pending text and e-mail flag. A
  // pending message without the flag is replaced; a pending one with the flag is kept (up to a
  // bound), to be shown and e-mailed with the next display. True when no message was waiting for
  // the display: the caller then arms the display timer, which later messages do not postpone.
  // Any thread.
  virtual bool Entrega_Mensagem_Balanca(const std::string& Texto, bool Relatar_Por_Email) = 0;
  // The one-shot display timer (ttMostra_Mensagem) and the one-shot reconnect timer
  // (ttReconectar_Balanca_Timer). User-interface thread only; they outlive the scale module.
  virtual loop::Timer& Timer_Mostra_Mensagem() = 0;
  virtual loop::Timer& Timer_Reconectar_Balanca() = 0;
};
