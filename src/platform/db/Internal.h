#pragma once
// Helpers shared by the data layer's own sources; not part of its interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/DateTime.h"
#include "platform/db/Field.h"

namespace db {
class Session;
class Variant;
}  // namespace db

namespace db::internal {

// A value as a literal the server reads back as that value, texts escaped by the session's client
// library (a date-time goes as a date alone for ftDate, a time alone for ftTime).
std::string literal(Session& session, const Variant& value, FieldType type = ftUnknown);

// A number in text: optional sign, digits, one "." or "," decimal separator, optional exponent.
// Whole numbers that fit are given exactly in `whole` (isWhole true).
struct ParsedNumber {
  double value = 0;
  std::int64_t whole = 0;
  bool isWhole = false;
};
std::optional<ParsedNumber> parseNumber(std::string_view text);

// "dd/mm/yyyy[ hh:nn[:ss[.zzz]]]", "yyyy-mm-dd[( |T)hh:nn:ss[.f...]]" or "hh:nn[:ss]" (on the zero
// date). nullopt for anything else or an impossible date.
std::optional<core::DateTime> parseDateTimeText(std::string_view text);

// The server's TEXT forms: "yyyy-mm-dd", "[-]hhh:mm:ss[.ffffff]", "yyyy-mm-dd hh:mm:ss[.ffffff]".
// Zero or impossible dates give nullopt (they read as null).
std::optional<core::DateTime> parseSqlDate(std::string_view text);
std::optional<core::DateTime> parseSqlTime(std::string_view text);
std::optional<core::DateTime> parseSqlDateTime(std::string_view text);

// The shortest text that reads back as the same double, with "." (for SQL). Throws
// ConversionError for NaN and infinities.
std::string formatDoubleSql(double value);
// "yyyy-mm-dd", "[-]hh:mm:ss[.zzz]" (hours counted from the zero date, so beyond 24 allowed) and
// "yyyy-mm-dd hh:mm:ss[.zzz]", without quotes.
std::string sqlDateText(const core::DateTime& value);
std::string sqlTimeText(const core::DateTime& value);
std::string sqlDateTimeText(const core::DateTime& value);

}  // namespace db::internal
