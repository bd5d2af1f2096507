#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/UtilQv.h"
#include "util/UtilQv_Texto.h"
#include "util/UtilQv_Unicode.h"

using core::DateTime;

TEST(UtilQvTexto, SqlLiteralsOfNumbersAndDates) {
  EXPECT_EQ(FloatToSql(1234.5), "1234.50");
  EXPECT_EQ(FloatToSql(0), "0.00");
  EXPECT_EQ(FloatToSql(-2.5), "-2.50");
  EXPECT_EQ(FloatToSql(1234567.891), "1234567.89");
  EXPECT_EQ(FloatToSql(1.005), "1.01");
  const DateTime t = DateTime::fromDateTime(2024, 3, 5, 14, 7, 0);
  EXPECT_EQ(DateToSql(t), "'2024-03-05'");
  EXPECT_EQ(DateTimeToSql(t), "'2024-03-05 14:07:00'");
  EXPECT_EQ(DateTimeToIso(DateTime::fromDateTime(2024, 3, 5, 14, 7, 0, 999)), "2024-03-05T14:07:00");
}

TEST(UtilQvTexto, SqlToDateTime) {
  UtilLastError = "anterior";
  db::Variant v = SqlToDateTime("2024-03-05T14:07:09");
  ASSERT_FALSE(v.isNull());
  EXPECT_EQ(v.toDateTime(), DateTime::fromDateTime(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(SqlToDateTime("2024-03-05 14:07:09").toDateTime(), DateTime::fromDateTime(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(UtilLastError, "anterior");

  // Wrong length: null and UtilLastError untouched.
  EXPECT_TRUE(SqlToDateTime("2024-03-05").isNull());
  EXPECT_TRUE(SqlToDateTime("").isNull());
  EXPECT_EQ(UtilLastError, "anterior");

  // Impossible date and a part that is no number: null with the reason kept.
  EXPECT_TRUE(SqlToDateTime("2024-02-30 10:00:00").isNull());
  EXPECT_NE(UtilLastError, "anterior");
  EXPECT_FALSE(UtilLastError.empty());
  UtilLastError.clear();
  EXPECT_TRUE(SqlToDateTime("2024-0a-05 10:00:00").isNull());
  EXPECT_NE(UtilLastError.find("0a"), std::string::npos);
  UtilLastError.clear();
  EXPECT_TRUE(SqlToDateTime("2024-03-05 24:00:00").isNull());
  EXPECT_FALSE(UtilLastError.empty());
  // 19 characters, one of them accented (more than 19 bytes).
  UtilLastError.clear();
  EXPECT_TRUE(SqlToDateTime("2024-03-05 14:07:0é").isNull());
  EXPECT_FALSE(UtilLastError.empty());
}

TEST(UtilQvTexto, PaddingCountsCharacters) {
  struct Case {
    bool left;
    const char* text;
    int width;
    char fill;
    const char* expected;
  };
  const Case cases[] = {
      {false, "ab", 5, ' ', "ab   "},       {true, "12345", 3, '0', "123"},
      {false, "12345", 3, ' ', "123"},      {true, "7", 4, '0', "0007"},
      {false, "João", 6, ' ', "João  "},    {true, "João", 6, '*', "**João"},
      {false, "Açaí Ltda", 4, ' ', "Açaí"}, {true, "ação", 4, ' ', "ação"},
      {false, "abc", 0, ' ', ""},           {false, "abc", -1, ' ', ""},
  };
  for (const auto& c : cases) {
    const std::string got =
        c.left ? PadTextLeft(c.text, c.width, c.fill) : PadTextRight(c.text, c.width, c.fill);
    EXPECT_EQ(got, c.expected) << c.text << " " << c.width;
  }
  EXPECT_EQ(Utf8Length(PadTextRight("João", 6, ' ')), 6u);
}

TEST(UtilQvTexto, JoinAndRemove) {
  EXPECT_EQ(JoinLines("a", "b"), "a\r\nb");
  EXPECT_EQ(JoinLines("a", ""), "a");
  EXPECT_EQ(JoinLines("", "b"), "b");
  EXPECT_EQ(JoinLines("", ""), "");
  EXPECT_EQ(JoinWith("", ", ", "x"), "x");
  EXPECT_EQ(JoinWith("x", ", ", ""), "x");
  EXPECT_EQ(JoinWith("x", ", ", "y"), "x, y");

  EXPECT_EQ(RemoveChars("São Paulo - SP", "ãP "), "Soaulo-S");
  EXPECT_EQ(RemoveChars("abc", ""), "abc");
  EXPECT_EQ(StripPunctuation("12.345.678/0001-90"), "12345678000190");
  EXPECT_EQ(StripPunctuation("d'Ávila: 1;2,3"), "dÁvila 123");
  EXPECT_EQ(StripNumberSeparators("1.234,5;6/7-8:9"), "1234567-8:9");
}

TEST(UtilQvTexto, NumbersFromText) {
  struct IntCase {
    const char* text;
    std::int64_t expected;
  };
  const IntCase ints[] = {{"1.234", 1234}, {"abc", 0},  {"", 0},     {"12,5", 125},    {"-42", -42},
                          {"+7", 7},       {" 15", 15}, {"15 ", 0},  {"1e3", 0},       {"--1", 0},
                          {"+-1", 0},      {"12a", 0},  {"3/4", 34}, {"2147483648", 0}};
  for (const auto& c : ints) {
    EXPECT_EQ(CleanStrToInt(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(CleanStrToInt64("9.223.372.036.854.775.807"), INT64_MAX);
  EXPECT_EQ(CleanStrToInt64("2147483648"), 2147483648LL);
  EXPECT_EQ(CleanStrToInt64("9223372036854775808"), 0);

  struct FloatCase {
    const char* text;
    double expected;
  };
  const FloatCase floats[] = {{"12,5", 12.5}, {"-3", -3},     {" 1,25 ", 1.25}, {"1,5E3", 1500},
                              {"12.5", 0},    {"1.234,5", 0}, {"abc", 0},       {"", 0},
                              {",5", 0.5},    {"1,2,3", 0},   {"-", 0}};
  for (const auto& c : floats) {
    EXPECT_DOUBLE_EQ(SafeStrToFloat(c.text), c.expected) << c.text;
  }
}

TEST(UtilQvTexto, TruncDecimals) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  const Case cases[] = {
      {5.78, 1, 5.7},
      {2.999, 2, 2.99},
      {-2.999, 2, -2.99},
      {5.7, 1, 5.7},
      {5.0, 2, 5.0},
      {0, 3, 0},
      {1234.5678, 0, 1234},
      {0.00000000015, 1, 0},
      {0.00000000015, 10, 0.0000000001},
      {0.00000000015, 11, 0.00000000015},
      {1e20, 2, 1e20},
      {0.1 + 0.2, 1, 0.3},
      {123456.789, 2, 123456.78},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(TruncDecimals(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
  }
  UtilLastError.clear();
  EXPECT_EQ(TruncDecimals(std::numeric_limits<double>::quiet_NaN(), 2), 0);
  EXPECT_FALSE(UtilLastError.empty());
}

TEST(UtilQvTexto, CapitalizeName) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"  MARIA  DA SILVA E/OU JOSE DOS SANTOS ", "Maria da Silva e/ou Jose dos Santos"},
      {"comercio de bebidas s/a", "Comercio de Bebidas S/A"},
      {"de souza", "De Souza"},
      {"ana e joao", "Ana e Joao"},
      {"silva,joao", "Silva, Joao"},
      {"a ,b", "A, B"},
      {"jose ltda.", "Jose Ltda. "},
      {"J.R.R. TOLKIEN", "J. R. R. Tolkien"},
      {"JOÃO DAS ÉGUAS ÇÃO", "João das Éguas Ção"},
      {"ÁGUA DE CÔCO", "Água de Côco"},
      {"\t\r\n", ""},
      {"", ""},
      {"maria da", "Maria Da"},
      {"rua do ouro", "Rua do Ouro"},
      {"jose dasilva", "Jose Dasilva"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CapitalizeName(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(CapitalizeNameIf("ANA", true), "Ana");
  EXPECT_EQ(CapitalizeNameIf("ANA", false), "ANA");
}

TEST(UtilQvTexto, LettersAndBits) {
  EXPECT_FALSE(HasLetter("192.168.0.1"));
  EXPECT_TRUE(HasLetter("fe80::1"));
  EXPECT_FALSE(HasLetter("çã é 123"));
  EXPECT_FALSE(HasLetter(""));
  EXPECT_EQ(IntToBin(48, 32), std::string(26, '0') + "110000");
  EXPECT_EQ(IntToBin(5, 3), "101");
  EXPECT_EQ(IntToBin(5, 2), "01");
  EXPECT_EQ(IntToBin(-1, 32), std::string(32, '1'));
  EXPECT_EQ(IntToBin(1, 40), std::string(31, '0') + "1");
  EXPECT_EQ(IntToBin(1, 0), "");
}

TEST(UtilQvUnicode, ForeignBytesSurviveAndCaseFollowsAccents) {
  const std::string latin1 = "Jo\xe3o";  // a Windows-1252 byte inside otherwise UTF-8 text
  EXPECT_EQ(EncodeUtf8(DecodeUtf8(latin1)), latin1);
  EXPECT_EQ(Utf8Length(latin1), 4u);
  EXPECT_EQ(PadTextRight(latin1, 5, '.'), latin1 + ".");
  EXPECT_EQ(UpperCaseText("são joão, açaí"), "SÃO JOÃO, AÇAÍ");
  EXPECT_EQ(LowerCaseText("ÉGUA ÇÃO"), "égua ção");
  EXPECT_EQ(UpperCaseText(latin1), "JO\xe3O");
}
