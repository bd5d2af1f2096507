#pragma once
// The Windows-1252 code page of the Windows machines and devices the system trades files and
// streams with. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace core {

// The character a byte stands for: 0x80-0x9F by the code page's table ("€", "‚", ... "Ÿ"), every
// other byte as its Latin-1 value. The five bytes the code page leaves unused (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) come back as their C1 control, U+0081 and so on.
char32_t windows1252ToUnicode(unsigned char byte);

// The byte that holds c, or nothing when the code page has none (the C1 controls U+0080-U+009F
// included, even the five whose bytes are unused).
std::optional<unsigned char> unicodeToWindows1252(char32_t c);

// Text in the code page as UTF-8, every byte as windows1252ToUnicode reads it. Never fails.
std::string windows1252ToUtf8(std::string_view text);

}  // namespace core
