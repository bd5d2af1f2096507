#include "util/qvJSON_Writer.h"

#include <cstdint>

const JsonEscaping JsonEscaping::Padrao{};
const JsonEscaping JsonEscaping::Sem_Controles{.controls = false};
const JsonEscaping JsonEscaping::Ascii{.asciiOnly = true};
const JsonEscaping JsonEscaping::Ascii_Sem_Barra{.slash = false, .shortControls = false, .asciiOnly = true};

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void Append_U_Escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Windows-1252 characters of the bytes 0x80-0x9F (0 where the code page leaves one undefined).
constexpr std::uint16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0};

// Decodes the UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid UTF-8.
std::size_t Decode_Utf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Writes the non-ASCII character at text[i] as \u escapes; returns the bytes it took.
std::size_t Append_Non_Ascii(std::string& out, std::string_view text, std::size_t i) {
  std::uint32_t cp = 0;
  std::size_t len = Decode_Utf8(text, i, cp);
  if (len == 0) {
    const auto b = static_cast<unsigned char>(text[i]);
    cp = (b >= 0x80 && b <= 0x9F && kCp1252[b - 0x80] != 0) ? kCp1252[b - 0x80] : b;
    len = 1;
  }
  if (cp >= 0x10000) {
    cp -= 0x10000;
    Append_U_Escape(out, 0xD800 + (cp >> 10));
    Append_U_Escape(out, 0xDC00 + (cp & 0x3FF));
  } else {
    Append_U_Escape(out, cp);
  }
  return len;
}

const char* Short_Escape(unsigned char c) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      return nullptr;
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, const JsonEscaping& how) {
  out += '"';
  std::size_t plainFrom = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool control = c < 0x20;
    const char* shortEscape = control && how.shortControls ? Short_Escape(c) : nullptr;
    const bool escape = c == '"' || c == '\\' || (c == '/' && how.slash) || shortEscape != nullptr ||
                        (control && how.controls) || (c >= 0x80 && how.asciiOnly);
    if (!escape) {
      ++i;
      continue;
    }
    out.append(text, plainFrom, i - plainFrom);
    if (c == '"' || c == '\\' || c == '/') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (shortEscape != nullptr) {
      out += shortEscape;
      ++i;
    } else if (control) {
      Append_U_Escape(out, c);
      ++i;
    } else {
      i += Append_Non_Ascii(out, text, i);
    }
    plainFrom = i;
  }
  out.append(text, plainFrom, text.size() - plainFrom);
  out += '"';
}
