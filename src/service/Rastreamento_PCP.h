#pragma once
// The tracking number of a technical sheet, shared by the REST event and the scale's volumes.

#include <cstdint>
#include <string>

#include "platform/db/Query.h"

// The tracking-number step: raises Sequencial_Rastreamento of the technical sheet with that GUID
// (null counting as 0) and reads it back, in one statement, so two callers never get the same
// number. The GUID is a bound value. Returns 0
// when no sheet matched. The query (on the connection that runs the step) is closed afterwards in
// every case. Throws db::DbError.
std::int64_t Novo_Sequencial_Rastreamento(db::Query& Novo_Rastreamento_Query,
                                          const std::string& GUID_Ficha_Tecnica);
