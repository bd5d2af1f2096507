#pragma once
// UTF-8 checks, decoding and encoding, one character at a time, for texts that enter or leave the
// process labelled UTF-8. Pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Length of the well-formed UTF-8 sequence starting at text[pos] (1 to 4), 0 when the bytes there
// are not one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos);
// Decodes the well-formed sequence at text[pos] into `out` and returns its length, or returns 0
// (leaving `out` alone) where utf8SequenceLength does.
std::size_t decodeUtf8At(std::string_view text, std::size_t pos, char32_t& out);
// Appends c in UTF-8 form, 1 to 4 bytes by its value. Not checked: a surrogate is written as its
// three bytes, so callers that must write valid UTF-8 pass only characters.
void appendUtf8(std::string& out, char32_t c);
bool isValidUtf8(std::string_view text);
// The longest start of text of at most maxBytes bytes that does not end inside a character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);
// UTF-16 bytes (no byte-order mark; big-endian when bigEndian) as UTF-8. A lone surrogate and an
// odd last byte become U+FFFD. Never fails.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace core
