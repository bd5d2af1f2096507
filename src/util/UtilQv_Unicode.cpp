#include "util/UtilQv_Unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

constexpr char32_t kRawByteBase = 0xDC00;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length and value of the valid sequence at text[i], or 0 when the byte there starts none.
std::size_t DecodeOne(std::string_view text, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (!IsContinuation(b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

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
    const std::size_t len = DecodeOne(text, i, cp);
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
    if (c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF) {
      out.push_back(static_cast<char>(c - kRawByteBase));
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    char32_t cp;
    const std::size_t len = DecodeOne(text, i, cp);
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
