#pragma once
// The pack's binary parameter stream (a request's "binarydata" part and the answer to it): a
// 20-byte header (version 6, record count 0, parameter count, size of the rest) and per parameter
// its name, direction, Encoded flag, object and value type and value, little-endian. Names and texts
// are in the clients' Windows code page (Windows-1252), converted from and to UTF-8 here; the five
// bytes the code page leaves unused stand for U+0081, U+008D, U+008F, U+0090 and U+009D both ways,
// so whatever a client sends comes back as it was. Only the value types whose codes and layout are
// known are read; a stream with another is refused. Pure functions, any thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/rest/Params.h"
#include "platform/rest/WireRequest.h"

namespace rest {

// The parameters of a stream, or false with `error` set ("Invalid Stream..." when the declared
// sizes disagree with the bytes).
bool readBinaryParams(std::string_view stream, std::vector<WireParam>& params, std::string& error);

// The OUT and INOUT parameters as a stream, each under its name in upper case and the value type
// the request gave it (else its declared one).
std::string writeBinaryParams(const Params& params);

}  // namespace rest
