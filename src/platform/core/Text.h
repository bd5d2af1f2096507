#pragma once
// Byte-level text helpers shared by every layer: ASCII letter case and trimming. They never look at
// the locale, so a byte above 127 (any UTF-8 sequence) is never a letter and never a blank. Pure
// functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// ASCII letters only: "É" and every other byte are left as they are.
char lowerAscii(char c);
char upperAscii(char c);
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);

// Equal, or `part` found in `text`, without regard to ASCII letter case. Every byte counts, a NUL
// included.
bool iequals(std::string_view a, std::string_view b);
bool icontains(std::string_view text, std::string_view part);
// The fewest one-byte insertions, deletions and replacements that turn a into b, without regard to
// ASCII letter case (Levenshtein's distance). Time grows with the product of the lengths.
std::size_t iEditDistance(std::string_view a, std::string_view b);

// Which bytes a trim takes away. Each caller keeps the set its format defines.
enum class Blanks {
  Space,       // " "
  SpaceTab,    // " \t" (HTTP's optional white space)
  Whitespace,  // " \t\r\n"
  CSpace,      // " \t\n\v\f\r", what isspace takes in the C locale
  Controls,    // every byte up to " ": the blank and the control characters
  LineEnds,    // "\r\n"
};
bool isBlank(char c, Blanks blanks);

// The text without the blanks at its start, its end, or both. The views point into `text`.
std::string_view trimLeft(std::string_view text, Blanks blanks);
std::string_view trimRight(std::string_view text, Blanks blanks);
std::string_view trim(std::string_view text, Blanks blanks);

// The value of a hexadecimal digit, or -1 for any other byte.
int hexDigit(char c);

// `%XX` decoded (and "+" as a blank when `plusIsBlank`); a malformed escape stays as it is.
std::string urlDecode(std::string_view text, bool plusIsBlank);

}  // namespace core
