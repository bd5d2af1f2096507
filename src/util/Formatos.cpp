/*
 * Turns doubles and date-times into text with fixed Brazilian separators. FormatFloat parses the
 * pattern into a NumberPattern, converts the value to a count of ten-thousandths with ToMoney,
 * rounds that count to the pattern's decimals and then builds the integer digits, the thousands
 * groups and the "," part. FormatDateTime hands the pattern to AppendDateTime, which splits it
 * into runs of one letter and calls AppendField for each run. Fields that stand for whole formats
 * call AppendDateTime again with a fixed pattern. No state is kept between calls beyond constant
 * tables.
 */
#include "util/Formatos.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace {

// kPow10 is indexed from 0 to kMoneyDecimals, so ParseNumberPattern refuses patterns with more
// decimals to keep FormatFloat's table lookups in range.
constexpr int kMoneyDecimals = 4;
constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000};

// The money type of the original: a 64-bit count of 1/10000, filled from a double by rounding to
// the nearest unit with halves to even (what the FPU did).
std::int64_t ToMoney(double value) {
  if (!std::isfinite(value)) throw std::range_error("Valor inválido para o tipo monetário");
  const double scaled = value * 10000.0;
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(std::fabs(scaled) < 9223372036854775808.0))
    throw std::range_error("Valor fora da faixa do tipo monetário");
  // Rounds by hand: floor, then step up when the fraction is above one half, or exactly one half
  // on an odd whole. So 2.5 stays 2, 3.5 becomes 4, and -2.5 (floor -3, rest 0.5, -3 odd) becomes
  // -2.
  double whole = std::floor(scaled);
  const double rest = scaled - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<std::int64_t>(whole);
}

// minIntDigits counts the digit places of the integer part from the first '0' on, minDecimals is
// the position just past the last '0' after the point, and maxDecimals counts every decimal place.
struct NumberPattern {
  int minIntDigits = 0;
  int minDecimals = 0;
  int maxDecimals = 0;
  bool grouped = false;
};

NumberPattern ParseNumberPattern(const std::string& pattern) {
  NumberPattern p;
  const auto point = pattern.find('.');
  const std::string intPart = pattern.substr(0, point);
  const std::string decPart = point == std::string::npos ? std::string() : pattern.substr(point + 1);
  bool seenZero = false;
  // Once a '0' has been seen, every later digit place counts as required, so "#0#" gives
  // minIntDigits 2; a ',' anywhere only turns grouping on.
  for (char c : intPart) {
    if (c == ',') {
      p.grouped = true;
    } else if (c == '0' || c == '#') {
      seenZero = seenZero || c == '0';
      if (seenZero) ++p.minIntDigits;
    } else {
      throw std::invalid_argument("Formato numérico não suportado: " + pattern);
    }
  }
  // A '#' written before a '0' in the decimals still becomes required, so ".#0" gives minDecimals
  // 2 and maxDecimals 2.
  for (std::size_t i = 0; i < decPart.size(); ++i) {
    if (decPart[i] != '0' && decPart[i] != '#')
      throw std::invalid_argument("Formato numérico não suportado: " + pattern);
    ++p.maxDecimals;
    if (decPart[i] == '0') p.minDecimals = static_cast<int>(i) + 1;
  }
  // With more than four decimals, kMoneyDecimals - maxDecimals in FormatFloat would index before
  // the start of kPow10.
  if (p.maxDecimals > kMoneyDecimals)
    throw std::invalid_argument("Formato numérico não suportado: " + pattern);
  return p;
}

// Puts a '.' before each digit whose remaining count is a multiple of three. For "1234567" (n 7)
// dots go before i 1 and i 4, giving "1.234.567"; an empty string stays empty.
std::string GroupThousands(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// Indexed by dayOfWeek() - 1 and month() - 1; the weekday table starts with "dom", so dayOfWeek 1
// is Sunday here.
const char* const kShortDayNames[] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
const char* const kLongDayNames[] = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                                     "quinta-feira", "sexta-feira",   "sábado"};
const char* const kShortMonthNames[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                        "jul", "ago", "set", "out", "nov", "dez"};
const char* const kLongMonthNames[] = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                                       "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};

// The patterns the compound tokens expand to: ddddd and c use the short date, dddddd the long one,
// and t and tt the two times. The quoted parts of the long date are copied as text.
constexpr const char* kShortDateFormat = "dd/mm/yyyy";
constexpr const char* kLongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
constexpr const char* kShortTimeFormat = "hh:nn";
constexpr const char* kLongTimeFormat = "hh:nn:ss";

// Pads on the left with zeros up to width; a longer number is written whole, so year 12345 at
// width 4 keeps all five digits.
void AppendNumber(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  out += digits;
}

// Lower-cases only the text side, so the prefix must be given in lower case; running past the end
// counts as a mismatch.
bool StartsWithNoCase(const std::string& text, std::size_t pos, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
    if (pos + i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[pos + i])) != prefix[i]) return false;
  }
  return true;
}

// A marker anywhere in the pattern, in any case, switches every h field to the 12-hour clock,
// including one written before the marker.
bool UsesTwelveHourClock(const std::string& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (StartsWithNoCase(pattern, i, "am/pm") || StartsWithNoCase(pattern, i, "a/p")) return true;
  }
  return false;
}

void AppendDateTime(std::string& out, const std::string& pattern, const core::DateTime& dt);

// One field of a pattern: token is its lower-case letter (minutes already told from months), count
// how many times it stands, text the field as written (copied when the letter means nothing).
void AppendField(std::string& out, char token, std::size_t count, std::string_view text,
                 const core::DateTime& dt, bool twelveHour) {
  // A doubled letter pads to two digits; three or more of a numeric letter, as in "hhh", still
  // write two digits.
  const int width = count >= 2 ? 2 : 1;
  switch (token) {
    case 'y':
      // A single y and yy both write the last two digits (2024 gives 24); three or more y write
      // four digits.
      if (count <= 2) {
        AppendNumber(out, dt.year() % 100, 2);
      } else {
        AppendNumber(out, dt.year(), 4);
      }
      break;
    case 'm':
      if (count <= 2) {
        AppendNumber(out, dt.month(), width);
      } else {
        // mmm gives the short month name; four or more m give the long name.
        out += count == 3 ? kShortMonthNames[dt.month() - 1] : kLongMonthNames[dt.month() - 1];
      }
      break;
    case 'd':
      if (count <= 2) {
        AppendNumber(out, dt.day(), width);
      } else if (count == 3) {
        out += kShortDayNames[dt.dayOfWeek() - 1];
      } else if (count == 4) {
        out += kLongDayNames[dt.dayOfWeek() - 1];
      } else {
        // Five d expand to the short date, six or more to the long date.
        AppendDateTime(out, count == 5 ? kShortDateFormat : kLongDateFormat, dt);
      }
      break;
    case 'h': {
      int hour = dt.hour();
      // Maps 0 to 12 and 13 to 1; noon gives 0, which is turned back into 12.
      if (twelveHour) {
        hour %= 12;
        if (hour == 0) hour = 12;
      }
      AppendNumber(out, hour, width);
      break;
    }
    case 'n':
      AppendNumber(out, dt.minute(), width);
      break;
    case 's':
      AppendNumber(out, dt.second(), width);
      break;
    case 'z':
      // z and zz write milliseconds unpadded; zzz or more pad to three digits, so 7 gives "007".
      AppendNumber(out, dt.msec(), count >= 3 ? 3 : 1);
      break;
    case 't':
      // A single t gives the short time; tt or more give the long time.
      AppendDateTime(out, count == 1 ? kShortTimeFormat : kLongTimeFormat, dt);
      break;
    case 'c':
      AppendDateTime(out, kShortDateFormat, dt);
      // A value whose time part equals a default-constructed DateTime prints the date alone; any
      // other time adds a space and hh:nn:ss.
      if (dt.timeOfDay() != core::DateTime()) {
        out += ' ';
        AppendDateTime(out, kLongTimeFormat, dt);
      }
      break;
    default:
      // A letter with no meaning is copied as written, the whole run at once.
      out.append(text);
      break;
  }
}

// One pass over the pattern; nested formats (c, ddddd, t, ...) recurse with their own pattern.
void AppendDateTime(std::string& out, const std::string& pattern, const core::DateTime& dt) {
  const bool twelveHour = UsesTwelveHourClock(pattern);
  // lastToken keeps the previous field's letter, so an m run right after an h run becomes minutes.
  // Separators, quoted text and am/pm do not reset it, so "hh:mm" gives minutes.
  char lastToken = ' ';
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char raw = pattern[i];
    if (raw == '\'' || raw == '"') {
      // Copies everything up to the matching quote of the same kind; an unclosed quote copies the
      // rest of the pattern.
      const std::size_t end = pattern.find(raw, i + 1);
      const std::size_t stop = end == std::string::npos ? pattern.size() : end;
      out.append(pattern, i + 1, stop - i - 1);
      i = stop == pattern.size() ? stop : stop + 1;
      continue;
    }
    // Tested before the letter scan so the 'a' and 'm' of the marker are not read as fields; the
    // case of its first character chooses "AM"/"PM" or "am"/"pm".
    if (StartsWithNoCase(pattern, i, "am/pm")) {
      const bool upper = std::isupper(static_cast<unsigned char>(raw)) != 0;
      out += dt.hour() < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (StartsWithNoCase(pattern, i, "a/p")) {
      const bool upper = std::isupper(static_cast<unsigned char>(raw)) != 0;
      out += dt.hour() < 12 ? (upper ? 'A' : 'a') : (upper ? 'P' : 'p');
      i += 3;
      continue;
    }
    char token = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    if (!std::isalpha(static_cast<unsigned char>(token))) {
      out += raw;  // "/" and ":" are the regional separators, which are these very characters
      ++i;
      continue;
    }
    // Only the token changes; the run is still counted on raw, so "hh:MM" yields an n field of
    // count 2.
    if (token == 'm' && lastToken == 'h') token = 'n';
    std::size_t count = 1;
    // The run takes the following characters equal to raw regardless of case, so "Dd" is one d
    // field of count 2.
    while (i + count < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[i + count])) ==
                                             std::tolower(static_cast<unsigned char>(raw))) {
      ++count;
    }
    AppendField(out, token, count, std::string_view(pattern).substr(i, count), dt, twelveHour);
    lastToken = token;
    i += count;
  }
}

}  // namespace

// Rounds twice: ToMoney rounds to four decimals with halves to even, then the count is rounded
// half away from zero to the pattern's decimals. For "###,##0.00" with 1.005: money 10050, unit
// 100, rounded (10050 + 50) / 100 = 101, intValue 1, decimals "01", giving "1,01".
std::string FormatFloat(const std::string& pattern, double value) {
  const NumberPattern p = ParseNumberPattern(pattern);
  const std::int64_t money = ToMoney(value);
  const bool negative = money < 0;
  // |INT64_MIN| cannot occur: ToMoney stays strictly inside the range.
  const std::uint64_t magnitude = static_cast<std::uint64_t>(negative ? -money : money);
  // unit is the number of ten-thousandths in one step of the pattern's last decimal; adding half a
  // unit to the magnitude before dividing rounds half away from zero.
  const std::uint64_t unit = static_cast<std::uint64_t>(kPow10[kMoneyDecimals - p.maxDecimals]);
  const std::uint64_t rounded = (magnitude + unit / 2) / unit;  // half away from zero
  const std::uint64_t scale = static_cast<std::uint64_t>(kPow10[p.maxDecimals]);
  const std::uint64_t intValue = rounded / scale;

  // A zero integer part gives no digits unless the pattern has a '0' before the point. So "###.##"
  // with 0.5 gives rounded 50, intValue 0, decimals "50" trimmed to "5", and the result ",5".
  std::string intDigits = intValue == 0 ? std::string() : std::to_string(intValue);
  if (static_cast<int>(intDigits.size()) < p.minIntDigits)
    intDigits.insert(0, p.minIntDigits - intDigits.size(), '0');
  if (p.grouped) intDigits = GroupThousands(intDigits);

  std::string decimals;
  if (p.maxDecimals > 0) {
    decimals = std::to_string(rounded % scale);
    // Zero-pads the remainder to maxDecimals, then trims trailing zeros down to minDecimals. For
    // "0.00##" with 12.5: rounded 125000 at scale 10000, remainder 5000, and "5000" is trimmed to
    // "50".
    decimals.insert(0, p.maxDecimals - decimals.size(), '0');
    while (static_cast<int>(decimals.size()) > p.minDecimals && decimals.back() == '0') decimals.pop_back();
  }

  std::string out;
  // The sign comes from the money value but is written only when a nonzero count survives the
  // rounding. So -0.001 with "0.00" gives money -10, rounded (10 + 50) / 100 = 0, and the result
  // "0,00".
  if (negative && rounded != 0) out += '-';
  out += intDigits;
  // When every decimal is trimmed, the separator is left out as well, so "###.##" with 1234 gives
  // "1234".
  if (!decimals.empty()) {
    out += ',';
    out += decimals;
  }
  return out;
}

std::string FormatDateTime(const std::string& pattern, const core::DateTime& value) {
  std::string out;
  AppendDateTime(out, pattern, value);
  return out;
}
