#pragma once
// Literals for SQL composed as text.

#include <string>
#include <string_view>

namespace db {

// The text as an SQL string literal: between single quotes, every ' doubled and every \ escaped as
// \\ (the server's default mode treats \ as an escape). "O'Brien" -> 'O''Brien'. Other bytes,
// NUL and UTF-8 included, pass unchanged. Any thread.
std::string quoteText(std::string_view text);

// A name between back-ticks, inner back-ticks doubled: `Nome`.
std::string quoteIdentifier(std::string_view name);

}  // namespace db
