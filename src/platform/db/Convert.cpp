/*
 * Turns text into numbers and dates, and dates back into the server's text forms. parseNumber and
 * parseDateTimeText accept loose user input (surrounding blanks, a comma as decimal point, d/m/y
 * dates, a time alone), while the parseSql functions read the fixed forms the server sends and the
 * sql text functions write them. A time without a date is a millisecond offset from a
 * default-constructed core::DateTime, both when parsed and when formatted. Parsers return nullopt
 * instead of throwing and move one shared position through the small digit readers.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/Internal.h"

namespace db::internal {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at pos.
bool digits(std::string_view t, std::size_t& pos, std::size_t count, int& out) {
  // pos moves only on success; a short text or a non-digit leaves it where it was.
  if (pos + count > t.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = t[pos + i];
    if (!isDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}

// Reads 1..max digits at pos.
bool someDigits(std::string_view t, std::size_t& pos, std::size_t max, int& out) {
  std::size_t n = 0;
  int v = 0;
  while (pos + n < t.size() && n < max && isDigit(t[pos + n])) v = v * 10 + (t[pos + n++] - '0');
  if (n == 0) return false;
  pos += n;
  out = v;
  return true;
}

// ".ffffff" -> milliseconds (extra digits are cut, not rounded, as the server shows them).
int fraction(std::string_view t, std::size_t& pos) {
  if (pos >= t.size() || t[pos] != '.') return 0;
  ++pos;
  int ms = 0, n = 0;
  while (pos < t.size() && isDigit(t[pos])) {
    // Only three digits count: ".05" gives 50, ".1239" gives 123.
    if (n < 3) ms = ms * 10 + (t[pos] - '0');
    ++n;
    ++pos;
  }
  while (n < 3) ms *= 10, ++n;
  return ms;
}

std::optional<core::DateTime> make(int y, int mo, int d, int h, int mi, int s, int ms) {
  // Any combination isValid rejects gives nullopt rather than a wrapped date.
  if (!core::DateTime::isValid(y, mo, d, h, mi, s, ms)) return std::nullopt;
  return core::DateTime::fromDateTime(y, mo, d, h, mi, s, ms);
}

// " hh:nn[:ss[.zzz]]" after a date; pos at the separator.
bool timePart(std::string_view t, std::size_t& pos, int& h, int& mi, int& s, int& ms) {
  // Hours take one or two digits, minutes exactly two; seconds are optional, and a fraction is
  // read only after seconds.
  if (!someDigits(t, pos, 2, h) || pos >= t.size() || t[pos] != ':' || !digits(t, ++pos, 2, mi)) return false;
  if (pos < t.size() && t[pos] == ':') {
    if (!digits(t, ++pos, 2, s)) return false;
    ms = fraction(t, pos);
  }
  return true;
}

}  // namespace

std::optional<ParsedNumber> parseNumber(std::string_view text) {
  const std::string_view t = core::trim(text, core::Blanks::Whitespace);
  // The 400-character cap keeps the copy within buf's 512 bytes, since each input character adds
  // at most one byte.
  if (t.empty() || t.size() > 400) return std::nullopt;
  char buf[512];
  std::size_t n = 0, pos = 0;
  bool seenDigit = false, fractional = false;
  if (t[pos] == '+' || t[pos] == '-') {
    // A leading plus is dropped because from_chars does not accept one.
    if (t[pos] == '-') buf[n++] = '-';
    ++pos;
  }
  for (; pos < t.size() && isDigit(t[pos]); ++pos) buf[n++] = t[pos], seenDigit = true;
  // A comma is taken as the decimal separator and written as a point: "12,5" becomes 12.5.
  if (pos < t.size() && (t[pos] == '.' || t[pos] == ',')) {
    buf[n++] = '.';
    fractional = true;
    for (++pos; pos < t.size() && isDigit(t[pos]); ++pos) buf[n++] = t[pos], seenDigit = true;
  }
  if (!seenDigit) return std::nullopt;
  if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
    fractional = true;
    buf[n++] = 'e';
    ++pos;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) buf[n++] = t[pos++];
    if (pos >= t.size() || !isDigit(t[pos])) return std::nullopt;
    for (; pos < t.size() && isDigit(t[pos]); ++pos) buf[n++] = t[pos];
  }
  if (pos != t.size()) return std::nullopt;
  ParsedNumber out;
  // Text with no point and no exponent is tried as a whole number first; if it does not fit
  // out.whole, from_chars fails and the text is read as a double.
  if (!fractional) {
    const auto r = std::from_chars(buf, buf + n, out.whole);
    if (r.ec == std::errc() && r.ptr == buf + n) {
      out.isWhole = true;
      out.value = static_cast<double>(out.whole);
      return out;
    }
  }
  const auto r = std::from_chars(buf, buf + n, out.value);
  if (r.ec != std::errc() || r.ptr != buf + n) return std::nullopt;
  return out;
}

std::optional<core::DateTime> parseDateTimeText(std::string_view text) {
  const std::string_view t = core::trim(text, core::Blanks::Whitespace);
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  // Three shapes: ISO "yyyy-mm-dd" with an optional time after a space or T, "d/m/y" with an
  // optional time after a space, or a time alone.
  if (t.size() >= 10 && t[4] == '-') {
    if (!digits(t, pos, 4, y) || t[pos++] != '-' || !digits(t, pos, 2, mo) || pos >= t.size() ||
        t[pos++] != '-' || !digits(t, pos, 2, d))
      return std::nullopt;
    if (pos < t.size()) {
      if (t[pos] != ' ' && t[pos] != 'T') return std::nullopt;
      ++pos;
      if (!timePart(t, pos, h, mi, s, ms)) return std::nullopt;
    }
  } else if (t.find('/') != std::string_view::npos) {
    if (!someDigits(t, pos, 2, d) || pos >= t.size() || t[pos++] != '/' || !someDigits(t, pos, 2, mo) ||
        pos >= t.size() || t[pos++] != '/')
      return std::nullopt;
    const std::size_t start = pos;
    if (!someDigits(t, pos, 4, y)) return std::nullopt;
    // Only a one- or two-digit year is widened: 49 becomes 2049, 50 becomes 1950; a three-digit
    // year stays as written.
    if (pos - start <= 2) y += y < 50 ? 2000 : 1900;  // two-digit years, as the regional rule reads them
    if (pos < t.size()) {
      if (t[pos] != ' ') return std::nullopt;
      ++pos;
      if (!timePart(t, pos, h, mi, s, ms)) return std::nullopt;
    }
  } else {
    // A time alone must fill the whole text and is range-checked here, since make is not used:
    // "8:30" gives 30,600,000 ms after the default DateTime.
    if (!timePart(t, pos, h, mi, s, ms) || pos != t.size()) return std::nullopt;
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    return core::DateTime().addMSecs(((h * 60LL + mi) * 60 + s) * 1000 + ms);
  }
  if (pos != t.size()) return std::nullopt;
  return make(y, mo, d, h, mi, s, ms);
}

std::optional<core::DateTime> parseSqlDate(std::string_view t) {
  std::size_t pos = 0;
  int y, mo, d;
  if (!digits(t, pos, 4, y) || pos >= t.size() || t[pos++] != '-' || !digits(t, pos, 2, mo) ||
      pos >= t.size() || t[pos++] != '-' || !digits(t, pos, 2, d))
    return std::nullopt;
  return make(y, mo, d, 0, 0, 0, 0);
}

std::optional<core::DateTime> parseSqlTime(std::string_view t) {
  std::size_t pos = 0;
  bool negative = false;
  if (!t.empty() && t[0] == '-') negative = true, ++pos;
  int h, mi, s;
  // A minus sign and up to three hour digits allow TIME values past 24 hours or below zero:
  // "-01:30:00" gives -5,400,000 ms.
  if (!someDigits(t, pos, 3, h) || pos >= t.size() || t[pos++] != ':' || !digits(t, pos, 2, mi) ||
      pos >= t.size() || t[pos++] != ':' || !digits(t, pos, 2, s))
    return std::nullopt;
  const int ms = fraction(t, pos);
  const std::int64_t total = ((h * 60LL + mi) * 60 + s) * 1000 + ms;
  return core::DateTime().addMSecs(negative ? -total : total);
}

std::optional<core::DateTime> parseSqlDateTime(std::string_view t) {
  std::size_t pos = 0;
  int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
  if (!digits(t, pos, 4, y) || pos >= t.size() || t[pos++] != '-' || !digits(t, pos, 2, mo) ||
      pos >= t.size() || t[pos++] != '-' || !digits(t, pos, 2, d))
    return std::nullopt;
  if (pos < t.size()) {
    // The character between date and time is skipped without being checked.
    ++pos;
    if (!digits(t, pos, 2, h) || pos >= t.size() || t[pos++] != ':' || !digits(t, pos, 2, mi) ||
        pos >= t.size() || t[pos++] != ':' || !digits(t, pos, 2, s))
      return std::nullopt;
    ms = fraction(t, pos);
  }
  return make(y, mo, d, h, mi, s, ms);
}

std::string formatDoubleSql(double value) {
  if (!std::isfinite(value)) throw ConversionError("Invalid floating point value for SQL");
  char buf[64];
  // to_chars without a format writes the shortest text that reads back as the same double.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string sqlDateText(const core::DateTime& v) { return v.toIsoDate(); }

std::string sqlTimeText(const core::DateTime& v) {
  // Inverse of parseSqlTime: an offset of 5,400,500 ms gives "01:30:00.500"; hours do not wrap at
  // 24, and milliseconds appear only when nonzero.
  std::int64_t total = v.msecsSinceEpoch() - core::DateTime().msecsSinceEpoch();
  const bool negative = total < 0;
  if (negative) total = -total;
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%s%02lld:%02d:%02d", negative ? "-" : "",
                        static_cast<long long>(total / 3'600'000), static_cast<int>(total / 60'000 % 60),
                        static_cast<int>(total / 1000 % 60));
  if (total % 1000) std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(total % 1000));
  return buf;
}

std::string sqlDateTimeText(const core::DateTime& v) {
  std::string s = v.toSqlText();
  // Milliseconds are appended only when nonzero, so whole-second values keep the plain form.
  if (v.msec()) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03d", v.msec());
    s += buf;
  }
  return s;
}

}  // namespace db::internal
