#include "platform/rest/Params.h"

#include <strings.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace rest {

namespace {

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

std::string Param::asString() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return std::to_string(*number);
  return std::string();
}

std::int32_t Param::asInteger() const {
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  if (const auto* number = std::get_if<std::int64_t>(&value_)) {
    if (*number < low || *number > high)
      throw std::invalid_argument("'" + std::to_string(*number) + "' is not a valid integer value");
    return static_cast<std::int32_t>(*number);
  }
  return static_cast<std::int32_t>(toInt64(asString(), low, high));
}

std::int64_t Param::asLargeInt() const {
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return *number;
  return toInt64(asString(), std::numeric_limits<std::int64_t>::min(),
                 std::numeric_limits<std::int64_t>::max());
}

std::string Param::toJson() const {
  if (type_ == ovString) {
    std::string out;
    appendJsonString(out, asString());
    return out;
  }
  std::int64_t number = 0;
  try {
    number = asLargeInt();
  } catch (const std::invalid_argument&) {
  }
  return std::to_string(number);
}

Param& Params::add(std::string name, ObjectValue type, ParamDirection direction) {
  items_.emplace_back(std::move(name), type, direction);
  return items_.back();
}

Param* Params::find(const std::string& name) {
  for (Param& param : items_)
    if (strcasecmp(param.name().c_str(), name.c_str()) == 0) return &param;
  return nullptr;
}

const Param* Params::find(const std::string& name) const { return const_cast<Params*>(this)->find(name); }

Param& Params::byName(const std::string& name) {
  if (Param* param = find(name)) return *param;
  throw std::invalid_argument("Parameter " + name + " not found");
}

bool Params::has(const std::string& name) const {
  const Param* param = find(name);
  return param != nullptr && param->assigned();
}

void appendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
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
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned char>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace rest
