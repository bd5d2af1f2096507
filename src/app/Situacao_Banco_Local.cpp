#include "app/Situacao_Banco_Local.h"

#include "platform/core/StopRequest.h"
#include "platform/db/DbError.h"

TSituacao_Banco_Local::TSituacao_Banco_Local(
    std::function<void(const std::string&, core::LogPriority)> Display,
    std::function<void(const std::string&)> Situacao)
    : FDisplay(std::move(Display)), FSituacao(std::move(Situacao)) {}

void TSituacao_Banco_Local::Ativa() {
  std::lock_guard trava(FTrava);
  FAtiva = true;
}

void TSituacao_Banco_Local::Informa(const db::DbError* Inacessivel) {
  // A stop cuts connects short: that says nothing of the server.
  if (core::stopRequested()) return;
  // Under the lock, so that the lines of two threads come in the order of their changes.
  std::lock_guard trava(FTrava);
  if (!FAtiva || FInacessivel == (Inacessivel != nullptr)) return;
  FInacessivel = Inacessivel != nullptr;
  if (Inacessivel) {
    // An err line also becomes the service's status.
    FDisplay(Texto_Inacessivel(Inacessivel->what()), core::LogPriority::err);
  } else {
    FDisplay(Texto_Acessivel, core::LogPriority::info);
    FSituacao("Servidor Ativo");
  }
}
