#pragma once
// The answers the ERP's REST clients read: the Dataware envelope, the pure-JSON object of an
// event's OUT parameters, and the compressed body. Byte for byte the pack's format. Any thread.

#include <string>
#include <string_view>

#include "platform/rest/Params.h"

namespace rest {

// {"PARAMS":[p1, p2], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]} with one parameter object per
// OUT and INOUT parameter in declared order ([null] when none), with its direction (odOUT,
// odINOUT); `failed` writes the NOK object.
// A text travels as Base64 of its UTF-8 bytes when its Encoded flag is on and `encodeStrings`.
std::string datawareAnswer(const Params& params, bool encodeStrings, bool failed = false);

// Whether datawareAnswer writes the parameter's text as Base64 (so that a handler can write a long
// text straight in that form, Param::setAsBase64Text).
bool travelsEncoded(const Param& param, bool encodeStrings);

// {"Name":value,...}: the OUT and INOUT parameters in declared order, under their declared names.
std::string pureJsonAnswer(const Params& params);

// A zlib stream (fastest level) of the text's length as 8 bytes little-endian followed by the text.
std::string compressAnswer(std::string_view text);

}  // namespace rest
