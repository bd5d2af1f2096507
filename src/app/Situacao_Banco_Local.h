#pragma once
// The local database as the jobs and the REST requests meet it while the service runs: its first
// failure to be reached after it answered is one err line, its first answer after that one info
// line, never a line per request. The connection's own lines (a loss, a reconnection) stay apart.

#include <functional>
#include <mutex>
#include <string>

#include "platform/core/Journal.h"

namespace db {
class DbError;
}

class TSituacao_Banco_Local {
 public:
  // Display logs a line (any thread); Situacao sets the service's status (any thread).
  TSituacao_Banco_Local(std::function<void(const std::string&, core::LogPriority)> Display,
                        std::function<void(const std::string&)> Situacao);

  // From now on reports count (the start reports its own connection failure).
  void Ativa();
  // A connect's outcome: null when it reached the server, else the error of a server that could not
  // be reached. Reports before Ativa() or once the program is stopping change nothing. Any thread.
  void Informa(const db::DbError* Inacessivel);

  static std::string Texto_Inacessivel(const std::string& Erro) {
    return "Banco de dados local inacessível: " + Erro;
  }
  static constexpr const char* Texto_Acessivel = "Banco de dados local acessível novamente";

 private:
  std::function<void(const std::string&, core::LogPriority)> FDisplay;
  std::function<void(const std::string&)> FSituacao;
  std::mutex FTrava;
  bool FAtiva = false;
  bool FInacessivel = false;
};
