#pragma once
// What modules below the main window may ask of it: the general log. TMainForm implements it, so
// the REST events and the scale reach the log without including the window.

#include <string>

#include "platform/core/Journal.h"

class TServicos_Janela {
 public:
  virtual ~TServicos_Janela() = default;
  // Appends a time-stamped line to the general log, at the priority its journal copy gets (a
  // failure the caller reports: err or warning). Any thread.
  virtual void Display(const std::string& Msg, core::LogPriority Prioridade = core::LogPriority::info) = 0;
};
