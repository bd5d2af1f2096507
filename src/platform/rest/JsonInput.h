#pragma once
// JSON from outside the process, parsed with the one nesting limit of the program
// (core::kMaxJsonNesting): deeper documents are refused before any parser sees them, so no input
// can exhaust a worker's stack. Any thread.

#include <nlohmann/json.hpp>
#include <string_view>

namespace rest {

// Whether arrays and objects nest no deeper than `limit` (brackets inside strings not counted).
bool jsonNestingWithin(std::string_view text, int limit);

// The document, or a discarded value (is_discarded()) when it is not JSON or nests too deep.
nlohmann::json parseJsonInput(std::string_view text);
// The same, with nlohmann's parser callback (which may drop values as they are read); an
// exception the callback throws reaches the caller.
nlohmann::json parseJsonInput(std::string_view text, const nlohmann::json::parser_callback_t& callback);

// A JSON number as a 64-bit integer: false for fractions and for values out of range.
bool jsonToInt64(const nlohmann::json& value, std::int64_t& out);

}  // namespace rest
