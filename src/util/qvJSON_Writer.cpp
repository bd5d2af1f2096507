#include "util/qvJSON_Writer.h"

#include <cstdint>

#include "platform/core/Utf8Text.h"
#include "platform/core/Windows1252.h"

const JsonEscaping JsonEscaping::Padrao{};
const JsonEscaping JsonEscaping::Sem_Controles{.controls = false};
const JsonEscaping JsonEscaping::Ascii{.asciiOnly = true};
const JsonEscaping JsonEscaping::Ascii_Sem_Barra{.slash = false, .shortControls = false, .asciiOnly = true};
const JsonEscaping JsonEscaping::Ascii_Consulta{
    .shortControls = false, .asciiOnly = true, .codePage9F = true};

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void Append_U_Escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The character of a byte that is not valid UTF-8. This writer has always left 0x9F as the C1
// control U+009F, where the code page reads "Ÿ"; the documents it writes keep that.
char32_t Windows1252_Char(unsigned char b) { return b == 0x9F ? b : core::windows1252ToUnicode(b); }

// Writes the non-ASCII character at text[i] as \u escapes; returns the bytes it took.
std::size_t Append_Non_Ascii(std::string& out, std::string_view text, std::size_t i, bool codePage9F) {
  char32_t cp = 0;
  std::size_t len = core::decodeUtf8At(text, i, cp);
  if (len == 0) {
    const auto b = static_cast<unsigned char>(text[i]);
    cp = codePage9F ? core::windows1252ToUnicode(b) : Windows1252_Char(b);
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
      i += Append_Non_Ascii(out, text, i, how.codePage9F);
    }
    plainFrom = i;
  }
  out.append(text, plainFrom, text.size() - plainFrom);
  out += '"';
}
