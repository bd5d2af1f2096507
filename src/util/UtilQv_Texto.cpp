/*
 * Text, number and SQL-literal helpers built on two shared pieces. The first is ParseWholeNumber,
 * the strict integer reader behind TryStrToInt, TryStrToInt64, CleanStrToInt and SqlToDateTime.
 * The second is the DecodeUtf8/EncodeUtf8 round trip, which lets removal, padding and name
 * capitalisation count characters instead of bytes. TryStrToFloat rewrites the comma-decimal form
 * into the point form before from_chars reads it. TruncDecimals and CapitalizeName each rebuild
 * their result from a character-level layout.
 */
#include "util/UtilQv_Texto.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "platform/core/Text.h"
#include "util/Formatos.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Unicode.h"

namespace {

// Blanks in front, optional sign and decimal digits, nothing else; false when the text is not such
// a number or does not fit.
template <typename Int>
bool ParseWholeNumber(std::string_view text, Int& out) {
  text = core::trimLeft(text, core::Blanks::Space);
  // from_chars accepts a minus sign but not a plus, so a plus is removed here and must be followed
  // by a digit; "+-5" therefore fails.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  }
  Int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test rejects trailing characters, as in "12a". Overflow gives a non-zero ec, and out
  // is left untouched on every failure.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  out = value;
  return true;
}

template <typename Int>
Int CleanStrToWhole(const std::string& text) {
  Int value = 0;
  // Every failure collapses to 0, so a result of 0 cannot tell bad text apart from zero.
  return ParseWholeNumber(std::string_view(StripNumberSeparators(text)), value) ? value : 0;
}

std::string Quoted(std::string text) { return "'" + text + "'"; }

std::string RemoveAnyOf(const std::string& text, std::u32string_view chars) {
  std::u32string kept;
  for (char32_t c : DecodeUtf8(text)) {
    if (chars.find(c) == std::u32string_view::npos) kept.push_back(c);
  }
  return EncodeUtf8(kept);
}

std::string CutOrPad(const std::string& text, int width, char fill, bool padLeft) {
  if (width <= 0) return std::string();
  const std::u32string chars = DecodeUtf8(text);
  const auto w = static_cast<std::size_t>(width);
  // Cutting and counting work by code point, but padding adds one fill byte per missing character.
  // For example, "ção" padded right to 5 with '.' gives "ção..".
  if (chars.size() >= w) return EncodeUtf8(std::u32string_view(chars).substr(0, w));
  const std::string padding(w - chars.size(), fill);
  return padLeft ? padding + text : text + padding;
}

// Two-step rebuild of a name's spacing: runs of blanks collapse, no blank before "," or "." and
// exactly one after them.
std::u32string NormaliseNameSpacing(std::u32string_view chars) {
  std::u32string built;
  for (char32_t c : chars) {
    // A blank before a comma or point is removed, and exactly one blank is appended after it; a
    // blank that follows in the input then meets that blank and is dropped. For example, "SILVA
    // ,JOAO" becomes "SILVA, JOAO".
    if (c == U',' || c == U'.') {
      if (!built.empty() && built.back() == U' ') built.pop_back();
      built.push_back(c);
    } else if (c == U' ') {
      if (built.empty() || built.back() != U' ') built.push_back(c);
    } else {
      built.push_back(c);
    }
    if (built.back() == U',' || built.back() == U'.') built.push_back(U' ');
  }
  return built;
}

// Length of the particle (" de " and the like, blanks included) starting at `pos`, or 0.
std::size_t ParticleAt(std::u32string_view text, std::size_t pos) {
  static constexpr std::u32string_view kParticles[] = {U" e ",   U" de ",  U" da ",  U" do ",
                                                       U" das ", U" dos ", U" e/ou "};
  for (const auto particle : kParticles) {
    // Particles are matched together with their surrounding blanks, starting at the blank before
    // the word, so "dela" never matches " de ".
    if (text.substr(pos, particle.size()) == particle) return particle.size();
  }
  return 0;
}

}  // namespace

std::string FloatToSql(double value) {
  std::string text = FormatFloat("#####0.00", value);
  for (char& c : text) {
    // Any comma the format produces becomes the SQL decimal point.
    if (c == ',') c = '.';
  }
  return text;
}

std::string DateToSql(const core::DateTime& date) { return Quoted(FormatDateTime("yyyy-mm-dd", date)); }

std::string DateTimeToSql(const core::DateTime& dateTime) {
  return Quoted(FormatDateTime("yyyy-mm-dd hh:nn:ss", dateTime));
}

db::Variant SqlToDateTime(const std::string& text) {
  const std::u32string chars = DecodeUtf8(text);
  // Length is counted in characters, and the separators at positions 5, 8, 11, 14 and 17 are never
  // read.
  if (chars.size() != 19) return db::Variant();
  // 1-based positions and lengths of year, month, day, hour, minute and second.
  static constexpr struct {
    std::size_t pos, len;
  } kParts[] = {{1, 4}, {6, 2}, {9, 2}, {12, 2}, {15, 2}, {18, 2}};
  int values[6];
  for (int i = 0; i < 6; ++i) {
    const std::string part = EncodeUtf8(std::u32string_view(chars).substr(kParts[i].pos - 1, kParts[i].len));
    // ParseWholeNumber allows blanks in front, so a part such as " 5" still reads as 5.
    if (!ParseWholeNumber(std::string_view(part), values[i])) {
      UtilLastError = InvalidIntegerMessage(part);
      return db::Variant();
    }
  }
  // All six parts are checked together by core::DateTime::isValid before anything is built. A
  // rejected combination puts the whole text into the message.
  if (!core::DateTime::isValid(values[0], values[1], values[2], values[3], values[4], values[5])) {
    UtilLastError = "Data e hora inválidas: " + text;
    return db::Variant();
  }
  return db::Variant(
      core::DateTime::fromDateTime(values[0], values[1], values[2], values[3], values[4], values[5]));
}

std::string DateTimeToIso(const core::DateTime& dateTime) {
  return FormatDateTime("yyyy-mm-dd", dateTime) + "T" + FormatDateTime("hh:nn:ss", dateTime);
}

std::string PadTextRight(const std::string& text, int width, char fill) {
  return CutOrPad(text, width, fill, false);
}

std::string PadTextLeft(const std::string& text, int width, char fill) {
  return CutOrPad(text, width, fill, true);
}

std::string JoinLines(const std::string& first, const std::string& second) {
  return JoinWith(first, "\r\n", second);
}

std::string JoinWith(const std::string& first, const std::string& separator, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + separator + second;
}

std::string RemoveChars(const std::string& text, const std::string& chars) {
  return RemoveAnyOf(text, DecodeUtf8(chars));
}

std::string StripPunctuation(const std::string& text) { return RemoveAnyOf(text, U"'.;:-/,"); }

std::string StripNumberSeparators(const std::string& text) { return RemoveAnyOf(text, U".;/,"); }

std::int32_t CleanStrToInt(const std::string& text) { return CleanStrToWhole<std::int32_t>(text); }

std::int64_t CleanStrToInt64(const std::string& text) { return CleanStrToWhole<std::int64_t>(text); }

bool TryStrToInt(const std::string& text, std::int32_t& value) { return ParseWholeNumber(text, value); }

bool TryStrToInt64(const std::string& text, std::int64_t& value) { return ParseWholeNumber(text, value); }

bool TryStrToFloat(const std::string& text, double& value) {
  const std::string_view view = core::trim(text, core::Blanks::Space);
  // Only sign, digits, one decimal comma and an exponent; from_chars then reads the point form.
  std::string normal;
  bool digits = false;
  bool comma = false;
  bool exponent = false;
  // Each character is copied in point form. The first comma before any exponent becomes '.', and
  // one e or E after a digit becomes 'e' along with its sign. A leading '-' is kept and a leading
  // '+' is dropped, because from_chars rejects it; a '.' or any other character fails. For
  // example, "-1,5E+3" becomes "-1.5e+3", which is -1500.
  for (std::size_t i = 0; i < view.size(); ++i) {
    const char c = view[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      normal += c;
    } else if (c == ',' && !comma && !exponent) {
      comma = true;
      normal += '.';
    } else if ((c == 'e' || c == 'E') && digits && !exponent) {
      exponent = true;
      normal += 'e';
      if (i + 1 < view.size() && (view[i + 1] == '+' || view[i + 1] == '-')) normal += view[++i];
    } else if ((c == '+' || c == '-') && i == 0) {
      if (c == '-') normal += c;
    } else {
      return false;
    }
  }
  // A text holding only a sign, a comma or an exponent has no digit and fails here.
  if (!digits) return false;
  double parsed = 0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
  if (ec != std::errc() || end != normal.data() + normal.size()) return false;
  value = parsed;
  return true;
}

double SafeStrToFloat(const std::string& text) {
  double value = 0;
  return TryStrToFloat(text, value) ? value : 0;
}

double TruncDecimals(double value, int decimals) {
  if (value == 0) return 0;
  if (!std::isfinite(value)) {
    UtilLastError = "Valor inválido para TruncDecimals";
    return 0;
  }
  // 15 significant digits as d.dddddddddddddde+XX, then laid out in plain decimal notation.
  char buf[40];
  // %.14e gives one digit, a point, 14 more digits and the exponent, which is 15 significant
  // digits in all.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  const std::string_view sci(buf);
  const auto ePos = sci.find('e');
  std::string digits = std::string(sci.substr(0, 1)) + std::string(sci.substr(2, ePos - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

  std::string intPart;
  std::string fracPart;
  // For 5.78 with 1 decimal: digits "578" and exponent 0 give intPart "5" and fracPart "78", cut
  // to "5.7". For 0.0123 with 2 decimals: digits "123" and exponent -2 give fracPart "0123", cut
  // to "0.01".
  if (exponent >= 0) {
    const auto intLen = static_cast<std::size_t>(exponent) + 1;
    intPart = digits.substr(0, intLen);
    if (intPart.size() < intLen) intPart.append(intLen - intPart.size(), '0');
    if (digits.size() > intLen) fracPart = digits.substr(intLen);
  } else {
    intPart = "0";
    fracPart = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  const auto keep = static_cast<std::size_t>(decimals < 0 ? 0 : decimals);
  if (fracPart.size() <= keep) return value;
  const std::string plain = intPart + "." + fracPart.substr(0, keep);
  double cut = 0;
  std::from_chars(plain.data(), plain.data() + plain.size(), cut);
  // Adding 0.0 turns a negative value cut to zero, such as -0.004 with 2 decimals, into +0.0.
  return (value < 0 ? -cut : cut) + 0.0;
}

std::string CapitalizeName(const std::string& text) {
  // The blanks and controls are single bytes, so trimming the bytes trims the characters.
  const std::u32string chars = DecodeUtf8(core::trim(text, core::Blanks::Controls));
  const std::u32string_view trimmed = chars;
  if (trimmed.empty()) return std::string();

  std::u32string name = NormaliseNameSpacing(trimmed);
  // Every character is lowered first, and only word starts are raised in the pass below.
  name[0] = UpperCaseChar(name[0]);
  for (std::size_t i = 1; i < name.size(); ++i) name[i] = LowerCaseChar(name[i]);

  std::size_t i = 1;
  while (i < name.size()) {
    const char32_t before = name[i - 1];
    if (before == U' ') {
      // A particle is tested at the blank before the word, so the first word is never treated as
      // one.
      const std::size_t particle = ParticleAt(name, i - 1);
      if (particle != 0) {
        // The particle stays lower case; the word after it is judged like any other.
        i += particle - 1;
        continue;
      }
    }
    // Letters after a point or a slash are raised too, so "a/b" becomes "A/B".
    if (before == U' ' || before == U'.' || before == U'/') name[i] = UpperCaseChar(name[i]);
    ++i;
  }
  return EncodeUtf8(name);
}

std::string TrimBlanks(const std::string& text) {
  return std::string(core::trim(text, core::Blanks::Controls));
}

std::string CapitalizeNameIf(const std::string& text, bool apply) {
  return apply ? CapitalizeName(text) : text;
}

std::string InvalidIntegerMessage(const std::string& text) {
  return "'" + text + "' não é um valor inteiro válido";
}

bool HasLetter(const std::string& text) {
  for (const char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

std::string IntToBin(std::int32_t value, int digits) {
  if (digits <= 0) return std::string();
  if (digits > 32) digits = 32;
  // The value is read as unsigned, so a negative number shows its two's-complement bits. Because
  // digits was capped at 32, no shift reaches the width of the type. For example, 5 with 4 digits
  // has bits 0 and 2 set and gives "0101".
  const auto bits = static_cast<std::uint32_t>(value);
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = 0; i < digits; ++i) {
    if ((bits >> i) & 1U) out[static_cast<std::size_t>(digits - 1 - i)] = '1';
  }
  return out;
}
