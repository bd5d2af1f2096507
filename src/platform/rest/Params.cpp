/*
 * Reads and writes parameter values held in a variant of nothing, text, 64-bit number, Boolean or
 * Base64 text. Numeric reads use a held number or Boolean directly and otherwise parse asString()
 * through toInt64. toJson builds on these readers, and appendJsonString does the string escaping
 * for it. Params keeps parameters in a vector and looks them up by a linear, case-insensitive
 * search.
 */
#include "platform/rest/Params.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "platform/core/Base64.h"
#include "platform/core/Text.h"
#include "platform/core/Utf8Text.h"

namespace rest {

namespace {

// An empty text is 0. Otherwise the whole text must parse and fall within [low, high]. A leading
// '+' is skipped because from_chars rejects it. For example, "+12" gives 12, while "+", "12a" and
// " 12" all throw.
std::int64_t toInt64(const std::string& text, std::int64_t low, std::int64_t high) {
  if (text.empty()) return 0;
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (*begin == '+') ++begin;
  const auto [stop, code] = std::from_chars(begin, end, value);
  if (begin == end || code != std::errc() || stop != end || value < low || value > high)
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace

// The default branch covers ovString and any value outside the named cases.
const char* valueTypeName(ObjectValue type) {
  switch (type) {
    case ovInteger:
      return "ovInteger";
    case ovLargeint:
      return "ovLargeint";
    case ovBoolean:
      return "ovBoolean";
    case ovFloat:
      return "ovFloat";
    case ovDateTime:
      return "ovDateTime";
    default:
      return "ovString";
  }
}

std::string Param::asString() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&value_)) return *flag ? "true" : "false";
  // Text that is not valid Base64 reads as an empty string.
  if (const auto* held = std::get_if<Base64Text>(&value_)) return core::base64Decode(held->text).value_or("");
  return std::string();
}

std::int32_t Param::asInteger() const {
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  // A held number is range-checked rather than truncated, so 3000000000 throws instead of
  // wrapping.
  if (const auto* number = std::get_if<std::int64_t>(&value_)) {
    if (*number < low || *number > high)
      throw std::invalid_argument("'" + std::to_string(*number) + "' is not a valid integer value");
    return static_cast<std::int32_t>(*number);
  }
  if (const auto* flag = std::get_if<bool>(&value_)) return *flag ? 1 : 0;
  return static_cast<std::int32_t>(toInt64(asString(), low, high));
}

std::int64_t Param::asLargeInt() const {
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return *number;
  if (const auto* flag = std::get_if<bool>(&value_)) return *flag ? 1 : 0;
  return toInt64(asString(), std::numeric_limits<std::int64_t>::min(),
                 std::numeric_limits<std::int64_t>::max());
}

bool Param::asBoolean() const {
  if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return *number != 0;
  // Only "true" in any case, or exactly "1", is true; "yes" and " 1" read as false.
  const std::string text = asString();
  return core::iequals(text, "true") || text == "1";
}

std::string Param::toJson() const {
  // Text that does not parse as an integer is written as 0 rather than failing the answer. ovFloat
  // and ovDateTime fall through to the string branch.
  if (type_ == ovInteger || type_ == ovLargeint) {
    std::int64_t number = 0;
    try {
      number = asLargeInt();
    } catch (const std::invalid_argument&) {
    }
    return std::to_string(number);
  }
  if (type_ == ovBoolean) return asBoolean() ? "true" : "false";
  std::string out;
  appendJsonString(out, asString());
  return out;
}

Param& Params::add(std::string name, ObjectValue type, ParamDirection direction, bool encoded) {
  items_.emplace_back(std::move(name), type, direction, encoded);
  return items_.back();
}

Param* Params::find(std::string_view name) {
  // The first case-insensitive match in item order wins, so a declared parameter shadows a request
  // extra with the same name.
  for (Param& param : items_)
    if (core::iequals(param.name(), name)) return &param;
  return nullptr;
}

// The non-const find does not modify anything, so casting away const to reuse it is sound.
const Param* Params::find(std::string_view name) const { return const_cast<Params*>(this)->find(name); }

Param& Params::byName(std::string_view name) {
  if (Param* param = find(name)) return *param;
  throw std::invalid_argument("Parameter " + std::string(name) + " not found");
}

bool Params::has(std::string_view name) const {
  const Param* param = find(name);
  // A parameter that exists but holds no value counts as absent.
  return param != nullptr && param->assigned();
}

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // A well-formed multi-byte sequence is copied whole. A byte that does not start one becomes
    // U+FFFD, and only that byte is skipped, so scanning resumes at the next byte.
    if (u >= 0x80) {
      const std::size_t n = core::utf8SequenceLength(text, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text, i, n);
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04X", u);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace rest
