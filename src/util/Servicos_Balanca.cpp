/*
 * Turns the local time into milliseconds since midnight and compares it with 18:00, so
 * 18:00:00.000 itself still gets the shorter delay.
 */
#include "util/Servicos_Balanca.h"

#include <cstdint>

#include "platform/core/DateTime.h"

int Intervalo_Reconexao_Balanca(const core::DateTime& Agora) {
  const std::int64_t hora =
      ((Agora.hour() * 60LL + Agora.minute()) * 60 + Agora.second()) * 1000 + Agora.msec();
  return hora > 18LL * 3600 * 1000 ? 60000 : 20000;
}
