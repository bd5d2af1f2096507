#include "platform/rest/JsonInput.h"

#include <limits>

#include "platform/core/JsonLimits.h"

namespace rest {

bool jsonNestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

nlohmann::json parseJsonInput(std::string_view text) { return parseJsonInput(text, nullptr); }

nlohmann::json parseJsonInput(std::string_view text, const nlohmann::json::parser_callback_t& callback) {
  if (!jsonNestingWithin(text, core::kMaxJsonNesting))
    return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, callback, false);
}

bool jsonToInt64(const nlohmann::json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(n);
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return true;
  }
  return false;
}

}  // namespace rest
