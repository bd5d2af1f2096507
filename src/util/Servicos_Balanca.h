#pragma once
// What the production scale module needs of the main window: the scale's message channel and its
// reconnection. The window keeps the two message fields (fTexto_Mensagem, fRelatar_Por_Email,
// guarded by the log lock) and the two one-shot timers (ttMostra_Mensagem,
// ttReconectar_Balanca_Timer), and decides how messages merge and how the timers are armed; the
// module only says when. The main window implements it, so the scale module reaches it without
// including the window.

#include <string>

#include "platform/core/Journal.h"

namespace core {
class DateTime;
}

class TServicos_Balanca {
 public:
  virtual ~TServicos_Balanca() = default;
  // Hands one message over under the log lock: it becomes the pending text and e-mail flag. A
  // pending message without the flag is replaced; a pending one with the flag is kept (up to a
  // bound), to be shown and e-mailed with the next display. True when no message was waiting for
  // the display: the caller then arms the display, which later messages do not postpone.
  // Prioridade: that of the line's journal copy for a message not flagged (a flagged one is an
  // error). Any thread.
  virtual bool Entrega_Mensagem_Balanca(const std::string& Texto, bool Relatar_Por_Email,
                                        core::LogPriority Prioridade = core::LogPriority::info) = 0;
  // Arms the display of the pending message anew: shown once 200 ms have passed. Once the exit is
  // confirmed it only stops a display still pending. User-interface thread only.
  virtual void Arma_Mostra_Mensagem() = 0;
  // Arms the scale's reconnection anew, after Intervalo_Reconexao_Balanca of the local time; does
  // nothing once the exit is confirmed. User-interface thread only.
  virtual void Arma_Reconectar_Balanca() = 0;
};

// The scale's reconnect delay for a disconnection at that local time: 60000 ms after 18:00:00,
// else 20000 ms.
int Intervalo_Reconexao_Balanca(const core::DateTime& Agora);
