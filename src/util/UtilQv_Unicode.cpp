#include "util/UtilQv_Unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/core/Utf8Text.h"

namespace {

constexpr char32_t kRawByteBase = 0xDC00;

icu::UnicodeString ToIcu(std::string_view text) {
  // Round-trips through code points so that foreign bytes keep their stand-in characters.
  const std::u32string chars = DecodeUtf8(text);
  icu::UnicodeString s;
  for (char32_t c : chars) s.append(static_cast<UChar32>(c));
  return s;
}

std::string FromIcu(const icu::UnicodeString& s) {
  std::u32string chars;
  chars.reserve(s.length());
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    chars.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return EncodeUtf8(chars);
}

const icu::Locale& BrazilianLocale() {
  static const icu::Locale locale("pt", "BR");
  return locale;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const std::size_t len = core::decodeUtf8At(text, i, cp);
    if (len == 0) {
      out.push_back(kRawByteBase + static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    if (c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF)
      out.push_back(static_cast<char>(c - kRawByteBase));
    else
      core::appendUtf8(out, c);
  }
  return out;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    const std::size_t len = core::utf8SequenceLength(text, i);
    i += len == 0 ? 1 : len;
  }
  return n;
}

std::string UpperCaseText(std::string_view text) {
  icu::UnicodeString s = ToIcu(text);
  s.toUpper(BrazilianLocale());
  return FromIcu(s);
}

std::string LowerCaseText(std::string_view text) {
  icu::UnicodeString s = ToIcu(text);
  s.toLower(BrazilianLocale());
  return FromIcu(s);
}

char32_t UpperCaseChar(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t LowerCaseChar(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
