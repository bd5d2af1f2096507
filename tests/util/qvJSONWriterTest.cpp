// The one JSON string writer under each of its escaping presets.

#include <gtest/gtest.h>

#include "util/qvJSON_Writer.h"

namespace {

struct Case {
  const char* name;
  const JsonEscaping& how;
  std::string text;
  std::string expected;
};

TEST(qvJSONWriter, EachPresetEscapesAsItsPeerReads) {
  const std::string mixed = "a\"b\\c/d\n\t\x01 ção €";
  const Case cases[] = {
      {"Padrao", JsonEscaping::Padrao, mixed, "\"a\\\"b\\\\c\\/d\\n\\t\\u0001 ção €\""},
      {"Sem_Controles", JsonEscaping::Sem_Controles, mixed, "\"a\\\"b\\\\c\\/d\\n\\t\x01 ção €\""},
      {"Ascii", JsonEscaping::Ascii, mixed, "\"a\\\"b\\\\c\\/d\\n\\t\\u0001 \\u00E7\\u00E3o \\u20AC\""},
      {"Ascii_Sem_Barra", JsonEscaping::Ascii_Sem_Barra, mixed,
       "\"a\\\"b\\\\c/d\\u000A\\u0009\\u0001 \\u00E7\\u00E3o \\u20AC\""},
      // Above the basic plane: a surrogate pair.
      {"Ascii emoji", JsonEscaping::Ascii, "\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},
      // Bytes that are not UTF-8 are read as Windows-1252, so the output stays valid JSON.
      {"Ascii cp1252", JsonEscaping::Ascii, "\xE7\x80\xC3", "\"\\u00E7\\u20AC\\u00C3\""},
      // The bytes the code page leaves unused, and 0x9F, which this writer has always left as U+009F.
      {"Ascii cp1252 C1", JsonEscaping::Ascii, "\x81\x9D\x9F\x9E", "\"\\u0081\\u009D\\u009F\\u017E\""},
      {"Ascii overlong", JsonEscaping::Ascii, "\xC0\xAF", "\"\\u00C0\\u00AF\""},
      // The REST query answers: "\/" kept, every control as \u00XX, a stray 0x9F as the code page's.
      {"Ascii_Consulta", JsonEscaping::Ascii_Consulta, mixed,
       "\"a\\\"b\\\\c\\/d\\u000A\\u0009\\u0001 \\u00E7\\u00E3o \\u20AC\""},
      {"Ascii_Consulta cp1252 C1", JsonEscaping::Ascii_Consulta, "\x81\x9D\x9F\x9E\xF0\x9F\x98\x80",
       "\"\\u0081\\u009D\\u0178\\u017E\\uD83D\\uDE00\""},
      {"empty", JsonEscaping::Padrao, "", "\"\""},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendJsonString(out, c.text, c.how);
    EXPECT_EQ(out, "x" + c.expected) << c.name;
  }
}

}  // namespace
