#pragma once
// UTF-8 checks for texts that leave the process labelled UTF-8. Pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Length of the well-formed UTF-8 sequence starting at text[pos] (1 to 4), 0 when the bytes there
// are not one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos);
bool isValidUtf8(std::string_view text);
// The longest start of text of at most maxBytes bytes that does not end inside a character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace core
