#include "platform/rest/Envelope.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

#include "platform/core/Base64.h"
#include "platform/core/Text.h"

namespace rest {

namespace {

std::string caseOf(const std::string& name, bool lower) {
  return lower ? core::lowerAscii(name) : core::upperAscii(name);
}

void appendParam(std::string& out, const Param& param, bool encodeStrings) {
  const bool encoded = travelsEncoded(param, encodeStrings);
  out += R"({"ObjectType":"toParam", "Direction":")";
  out += param.direction() == pdInOut ? "odINOUT" : "odOUT";
  out += R"(", "Encoded":")";
  out += encoded ? "true" : "false";
  out += R"(", "ValueType":")";
  out += valueTypeName(param.type());
  out += "\", ";
  // Named as the request named it: the clients send lower case; the server's own in upper case.
  appendJsonString(out, caseOf(param.name(), param.fromRequest()));
  out += ':';
  if (encoded) {
    out += '"';
    if (const std::string* base64 = param.base64Text())
      out += *base64;
    else
      out += core::base64Encode(param.asString());
    out += '"';
  } else if (param.type() == ovFloat || param.type() == ovDateTime) {
    appendJsonString(out, param.asString());
  } else {
    out += param.toJson();
  }
  out += '}';
}

}  // namespace

bool travelsEncoded(const Param& param, bool encodeStrings) {
  const bool text = param.type() != ovInteger && param.type() != ovLargeint && param.type() != ovBoolean &&
                    param.type() != ovFloat && param.type() != ovDateTime;
  return text && encodeStrings && param.encoded();
}

std::string datawareAnswer(const Params& params, bool encodeStrings, bool failed) {
  std::string out = R"({"PARAMS":[)";
  bool first = true;
  for (const Param& param : params.items()) {
    if (!param.isOut()) continue;
    if (!first) out += ", ";
    first = false;
    appendParam(out, param, encodeStrings);
  }
  if (first) out += "null";
  out += failed ? R"(], "RESULT":[{"MESSAGE":"NOK", "RESULT":"NOK"}]})"
                : R"(], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})";
  return out;
}

std::string pureJsonAnswer(const Params& params) {
  std::string out = "{";
  bool first = true;
  for (const Param& param : params.items()) {
    if (!param.isOut()) continue;
    if (!first) out += ',';
    first = false;
    appendJsonString(out, param.name());
    out += ':';
    out += param.toJson();
  }
  return out + "}";
}

std::string compressAnswer(std::string_view text) {
  std::string plain;
  plain.reserve(8 + text.size());
  std::uint64_t length = text.size();
  for (int i = 0; i < 8; ++i) plain += static_cast<char>((length >> (8 * i)) & 0xFF);
  plain.append(text);
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                static_cast<uLong>(plain.size()), Z_BEST_SPEED) != Z_OK)
    throw std::runtime_error("Falha ao comprimir a resposta");
  out.resize(size);
  return out;
}

}  // namespace rest
