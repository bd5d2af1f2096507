#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "util/Formatos.h"

using core::DateTime;

TEST(FormatFloat, PatternsWithMoneyRounding) {
  struct Case {
    const char* pattern;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {"###,##0.00", 1234.5, "1.234,50"},
      {"###,##0.00", 0, "0,00"},
      {"###,##0.00", -3, "-3,00"},
      {"###,##0.00", 1234.567, "1.234,57"},
      {"###,##0.00", 1234567.891, "1.234.567,89"},
      {"###,##0.00", 999.995, "1.000,00"},
      {"###,##0.00", 123, "123,00"},
      // The double nearest 1.005 lies below it; the four-decimal money step makes it 1.0050 first.
      {"###,##0.00", 1.005, "1,01"},
      {"###,##0.00", -1.005, "-1,01"},
      {"###,##0.00", 2.675, "2,68"},
      // 0.00495 becomes 0.0050 in the money step, which then rounds up.
      {"###,##0.00", 0.00495, "0,01"},
      {"###,##0.00", 0.0049, "0,00"},
      {"###,##0.00", -0.004, "0,00"},
      {"###.##", 1234, "1234"},
      {"###.##", -7, "-7"},
      {"###.##", 0, ""},
      {"###.##", 12.5, "12,5"},
      {"###.##", 0.5, ",5"},
      {"###.##", 1234567, "1234567"},
      {"#####0.00", 1234.5, "1234,50"},
      {"#####0.00", 0, "0,00"},
      {"#####0.00", -2.5, "-2,50"},
      {"#####0.00", 1234567.891, "1234567,89"},
      {"0.00##", 12.5, "12,50"},
      {"0.00##", 3.14159, "3,1416"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected) << c.pattern << " " << c.value;
  }
}

TEST(FormatFloat, RejectsWhatTheMoneyTypeOrGrammarCannotTake) {
  EXPECT_THROW(FormatFloat("###,##0.00", std::nan("")), std::range_error);
  EXPECT_THROW(FormatFloat("###,##0.00", std::numeric_limits<double>::infinity()), std::range_error);
  EXPECT_THROW(FormatFloat("###,##0.00", 1e15), std::range_error);
  EXPECT_EQ(FormatFloat("###,##0.00", 9e14), "900.000.000.000.000,00");
  EXPECT_THROW(FormatFloat("0.00000", 1), std::invalid_argument);
  EXPECT_THROW(FormatFloat("R$ 0.00", 1), std::invalid_argument);
}

TEST(FormatDateTime, TokensOfTheSystem) {
  const DateTime t = DateTime::fromDateTime(2024, 3, 5, 14, 7, 9, 45);
  struct Case {
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {"dd/mm/yy", "05/03/24"},
      {"hh:nn:ss", "14:07:09"},
      {"dd/mm/yy hh:nn:ss", "05/03/24 14:07:09"},
      {"yyyy-mm-dd", "2024-03-05"},
      {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
      {"yyyy_mm", "2024_03"},
      {"yyyy_mm_dd", "2024_03_05"},
      {"dd/mm hh:nn -> ", "05/03 14:07 -> "},
      // "mm" after an hour token is the minute.
      {"dd/mm hh:mm->", "05/03 14:07->"},
      {"dd/mm/yyyy", "05/03/2024"},
      {"DD/MM/YYYY", "05/03/2024"},
      {"d/m/yy h:n:s", "5/3/24 14:7:9"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"yyyy-mm-dd'T'hh:nn:ss", "2024-03-05T14:07:09"},
      {"\"Dia\" dd", "Dia 05"},
      {"ddd dddd mmm mmmm", "ter terça-feira mar março"},
      {"dddddd", "terça-feira, 5 de março de 2024"},
      {"ddddd", "05/03/2024"},
      {"c", "05/03/2024 14:07:09"},
      {"t tt", "14:07 14:07:09"},
      {"hh:nn am/pm", "02:07 pm"},
      {"h A/P", "2 P"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.pattern, t), c.expected) << c.pattern;
  }
  EXPECT_EQ(FormatDateTime("c", DateTime::fromDate(2024, 3, 9)), "09/03/2024");
  EXPECT_EQ(FormatDateTime("ddd", DateTime::fromDate(2024, 3, 9)), "sáb");
  EXPECT_EQ(FormatDateTime("hh am/pm", DateTime::fromDate(2024, 3, 9)), "12 am");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", DateTime()), "30/12/1899");
}
