#pragma once
// Character-level text handling of the utility library: the system keeps UTF-8 in std::string, but
// widths, cuts and case rules work on characters. Stateless; any thread.

#include <string>
#include <string_view>

// UTF-8 to code points. A byte that is not part of a valid sequence becomes one character of its
// own (U+DC80..U+DCFF) that EncodeUtf8 writes back as that same byte, so foreign bytes survive.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view chars);

// Number of characters of a UTF-8 text, counted as DecodeUtf8 does.
std::size_t Utf8Length(std::string_view text);

// Upper and lower case by the Brazilian locale's rules (accented letters included: "são" -> "SÃO").
std::string UpperCaseText(std::string_view text);
std::string LowerCaseText(std::string_view text);

// One character's simple case mapping (the character itself when it has none).
char32_t UpperCaseChar(char32_t c);
char32_t LowerCaseChar(char32_t c);
