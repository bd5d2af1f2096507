#pragma once
// What modules below the main window may ask of it: the general log, and a word on how the local
// database answers. TMainForm implements it, so the REST events and the scale reach the log without
// including the window.

#include <string>

#include "platform/core/Journal.h"

namespace db {
class DbError;
}

class TServicos_Janela {
 public:
  virtual ~TServicos_Janela() = default;
  // Appends a time-stamped line to the general log, at the priority its journal copy gets (a
  // failure the caller reports: err or warning). Any thread.
  virtual void Display(const std::string& Msg, core::LogPriority Prioridade = core::LogPriority::info) = 0;
  // A connect to the local database reached it (null) or found it unreachable (the error), so an
  // outage is logged once and its end once. Any thread.
  virtual void Informa_Banco_Local(const db::DbError* Inacessivel) { (void)Inacessivel; }
};
