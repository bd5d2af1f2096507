#pragma once
// The general log's pending lines: any thread hands a line in (Display), the user-interface thread
// takes them out in one piece (Descarrega_Log). No widget here, so the queue is tested alone.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DateTime.h"

namespace loop {
class Clock;
}

// The one process-wide lock of module Main: guards the pending general-log lines and the scale's
// two message fields. It exists before the main window and outlives it. Hold it only briefly and
// take no other lock of the system while holding it.
extern std::mutex LogLock;

// "dd/mm hh:nn -> ", the stamp of a general-log line and of a notification e-mail's body.
std::string Carimbo_Log_Geral(const core::DateTime& Momento);
// "dd/mm hh:mm->" (minutes after the hour), the stamp of a daily-actions line.
std::string Carimbo_Log_Tarefas(const core::DateTime& Momento);

// The text as a log line shows it: control characters (C0, DEL and C1, which a terminal or a mail
// header would act on) become visible escapes "\xNN" (their code in upper-case hexadecimal); the
// rest, invalid UTF-8 included, is kept byte for byte.
std::string Controles_Visiveis(std::string_view Texto);

// A log line as standard error gets it: each of its lines (a CR before the line break dropped)
// with its control characters as Controles_Visiveis shows them, so the journal keeps text, not a
// blob, whatever a peer's message held; the line breaks stay.
std::string Texto_Saida_Erros(std::string_view Linha);

class TLog_Pendente {
 public:
  // Aviso is called once per line, under LogLock, right after the line was queued (it posts the
  // event that moves the lines into the view); it must not take LogLock itself.
  TLog_Pendente(loop::Clock& Relogio, std::function<void()> Aviso);
  TLog_Pendente(const TLog_Pendente&) = delete;
  TLog_Pendente& operator=(const TLog_Pendente&) = delete;

  // Stamps Msg with the clock's time, queues it and returns the stamped line. Any thread; lines
  // keep the order in which their threads entered LogLock.
  std::string Adiciona(const std::string& Msg);
  // Takes every pending line, oldest first, leaving none. Any thread (the user-interface thread).
  std::vector<std::string> Retira();

 private:
  loop::Clock& Relogio;
  std::function<void()> Aviso;
  std::vector<std::string> Linhas;  // guarded by LogLock
};
