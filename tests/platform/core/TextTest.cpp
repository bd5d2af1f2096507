#include <gtest/gtest.h>

#include <string>

#include "platform/core/Text.h"
#include "platform/core/Utf8Text.h"
#include "platform/core/Windows1252.h"

using core::Blanks;

TEST(Text, AsciiCaseLeavesEveryOtherByteAlone) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"ÇÃO", "ção", false},  // only ASCII letters fold
      {"abc", "abcd", false},
      {"", "", true},
      {std::string_view("a\0b", 3), std::string_view("A\0c", 3), false},  // past a NUL still counts
      {"[", "{", false},                                                  // 0x5B and 0x7B are no letters
  };
  for (const Case& c : cases) EXPECT_EQ(core::iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_EQ(core::lowerAscii("AbÇ-Z"), "abÇ-z");
  EXPECT_EQ(core::upperAscii("abç-z"), "ABç-Z");
  EXPECT_TRUE(core::icontains("x-DWServerEventName", "dwservereventname"));
  EXPECT_FALSE(core::icontains("dw", "dwx"));
  EXPECT_TRUE(core::icontains("any", ""));
}

TEST(Text, EachBlankSetTrimsOnlyItsBytes) {
  // Blanks around a word, the narrowest set's outermost, so each set takes its own bytes and stops
  // at the first one it does not take.
  const std::string left(" \t\r\n\v\f\x1f\0", 8);
  const std::string right("\0\x1f\f\v\n\r\t ", 8);
  const std::string text = left + "word" + right;
  struct Case {
    Blanks blanks;
    std::size_t taken;  // blanks taken from each side
  };
  const Case cases[] = {{Blanks::Space, 1},
                        {Blanks::SpaceTab, 2},
                        {Blanks::Whitespace, 4},
                        {Blanks::CSpace, 6},
                        {Blanks::Controls, 8}};
  for (const Case& c : cases) {
    const std::string expected = left.substr(c.taken) + "word" + right.substr(0, 8 - c.taken);
    EXPECT_EQ(core::trim(text, c.blanks), expected) << static_cast<int>(c.blanks);
  }
  EXPECT_EQ(core::trim(text, Blanks::LineEnds), text);
  EXPECT_EQ(core::trim("  a b  ", Blanks::Space), "a b");
  EXPECT_EQ(core::trim("\ta\t", Blanks::Space), "\ta\t");
  EXPECT_EQ(core::trimLeft("  a  ", Blanks::Space), "a  ");
  EXPECT_EQ(core::trimRight("a \r\n\r\n", Blanks::LineEnds), "a ");
  EXPECT_EQ(core::trim("\xC2\xA0x\xA0", Blanks::Controls), "\xC2\xA0x\xA0");  // no byte above 127 is blank
  EXPECT_EQ(core::trim(" \t ", Blanks::Whitespace), "");
}

TEST(Utf8Text, DecodesWellFormedSequencesOnly) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
    char32_t value;
  };
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA7", 2, U'ç'},
      {"\xE2\x82\xAC", 3, U'€'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\xAF", 0, 0},          // overlong "/"
      {"\xE0\x80\xAF", 0, 0},      // overlong, three bytes
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xE2\x82", 0, 0},          // cut short
      {"\x80", 0, 0},              // a lone continuation byte
      {"\xC3(", 0, 0},             // a lead byte without its continuation
  };
  for (const Case& c : cases) {
    char32_t value = 0;
    EXPECT_EQ(core::decodeUtf8At(c.bytes, 0, value), c.length) << c.bytes;
    EXPECT_EQ(value, c.value) << c.bytes;
    if (c.length == 0) continue;
    std::string encoded;
    core::appendUtf8(encoded, value);
    EXPECT_EQ(encoded, c.bytes);
  }
}

TEST(Windows1252, TableAndTheBytesItLeavesUnused) {
  struct Case {
    unsigned char byte;
    char32_t character;
    bool back;  // whether the character converts back to the byte
  };
  const Case cases[] = {
      {'A', U'A', true},   {0x80, U'€', true},  {0x8A, U'Š', true}, {0x9F, U'Ÿ', true},
      {0xA0, 0xA0, true},  {0xE7, U'ç', true},  {0xFF, U'ÿ', true}, {0x81, 0x81, false},
      {0x8D, 0x8D, false}, {0x8F, 0x8F, false},  // unused: C1 control
      {0x90, 0x90, false}, {0x9D, 0x9D, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::windows1252ToUnicode(c.byte), c.character) << int(c.byte);
    const auto back = core::unicodeToWindows1252(c.character);
    EXPECT_EQ(back.has_value(), c.back) << int(c.byte);
    if (back) {
      EXPECT_EQ(*back, c.byte);
    }
  }
  EXPECT_FALSE(core::unicodeToWindows1252(0x80));  // the C1 control of a used byte has none
  EXPECT_FALSE(core::unicodeToWindows1252(0x100));
  EXPECT_FALSE(core::unicodeToWindows1252(U'\U0001F600'));
}

TEST(Utf8Text, Utf16InEitherByteOrder) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view little;  // the big-endian form is each pair of bytes swapped
    std::string_view utf8;
  };
  const Case cases[] = {
      {"a\0\xE7\0"sv, "a\xC3\xA7"},
      {"\xAC\x20"sv, "\xE2\x82\xAC"},
      {"\x3D\xD8\x00\xDE"sv, "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\x3D\xD8x\0"sv, "\xEF\xBF\xBDx"},          // a lone high surrogate
      {"\x00\xDEx\0"sv, "\xEF\xBF\xBDx"},          // a lone low surrogate
      {"x\0y"sv, "x\xEF\xBF\xBD"},                 // an odd last byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::utf16ToUtf8(c.little, false), c.utf8);
    std::string big(c.little);
    for (std::size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
    EXPECT_EQ(core::utf16ToUtf8(big, true), c.utf8);
  }
}

TEST(Text, EditDistanceIgnoresLetterCase) {
  EXPECT_EQ(core::iEditDistance("Usar_Servidor_RST", "usar_servidor_rest"), 1u);
  EXPECT_EQ(core::iEditDistance("Prota", "Porta"), 2u);
  EXPECT_EQ(core::iEditDistance("", "SSL"), 3u);
  EXPECT_EQ(core::iEditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(core::iEditDistance("Path", "PATH"), 0u);
}
