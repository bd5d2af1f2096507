#include "platform/core/Windows1252.h"

#include <cstddef>

#include "platform/core/Utf8Text.h"

namespace core {

namespace {

// The characters of the bytes 0x80-0x9F; 0 marks a byte the code page leaves unused.
constexpr char32_t kHighBytes[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char32_t windows1252ToUnicode(unsigned char byte) {
  if (byte < 0x80 || byte > 0x9F) return byte;
  const char32_t c = kHighBytes[byte - 0x80];
  return c != 0 ? c : byte;
}

std::optional<unsigned char> unicodeToWindows1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < 32; ++i)
    if (kHighBytes[i] != 0 && kHighBytes[i] == c) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

std::string windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) appendUtf8(out, windows1252ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace core
