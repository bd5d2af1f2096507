#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "util/UtilQv.h"
#include "util/UtilQv_Datas.h"

using core::DateTime;

TEST(UtilQvDatas, IsUsableDate) {
  const DateTime zero;
  EXPECT_FALSE(IsUsableDate(DateTime::fromDate(1949, 12, 31), zero));
  EXPECT_TRUE(IsUsableDate(DateTime::fromDate(1950, 1, 1), zero));
  EXPECT_FALSE(IsUsableDate(zero, zero));
  EXPECT_FALSE(IsUsableDate(zero, DateTime::fromDate(1800, 1, 1)));
  const DateTime minimum = DateTime::fromDateTime(2024, 3, 5, 12, 0, 0);
  EXPECT_FALSE(IsUsableDate(DateTime::fromDateTime(2024, 3, 5, 11, 59, 59), minimum));
  EXPECT_TRUE(IsUsableDate(minimum, minimum));
  EXPECT_TRUE(IsUsableDate(DateTime::fromDate(1900, 1, 1), DateTime::fromDate(1899, 12, 31)));
}

TEST(UtilQvDatas, WeekdayAbbrev) {
  struct Case {
    int day;
    bool accent;
    char caseChar;
    const char* expected;
  };
  const Case cases[] = {
      {1, false, ' ', "Dom"}, {2, false, ' ', "Seg"}, {3, true, ' ', "Ter"}, {4, false, ' ', "Qua"},
      {5, false, ' ', "Qui"}, {6, false, ' ', "Sex"}, {7, true, ' ', "Sáb"}, {7, false, ' ', "Sab"},
      {7, false, 'L', "sab"}, {7, true, 'U', "SÁB"},  {7, true, 'L', "sáb"}, {9, false, ' ', "Seg"},
      {0, false, 'U', "SEG"}, {1, false, 'l', "Dom"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WeekdayAbbrev(c.day, c.accent, c.caseChar), c.expected) << c.day << c.caseChar;
  }
}

TEST(UtilQvDatas, ShiftToBusinessDayCallsTheHolidayTestOncePerDueDate) {
  struct Case {
    DateTime now;
    DateTime due;
    std::vector<DateTime> holidays;
    int expected;
    DateTime shifted;
  };
  const DateTime tue12 = DateTime::fromDate(2024, 3, 12);
  const Case cases[] = {
      // Saturday moves to Monday.
      {tue12, DateTime::fromDate(2024, 3, 9), {}, 1, DateTime::fromDate(2024, 3, 11)},
      // A Friday holiday moves to Saturday only.
      {tue12,
       DateTime::fromDate(2024, 3, 8),
       {DateTime::fromDate(2024, 3, 8)},
       3,
       DateTime::fromDate(2024, 3, 9)},
      // Not yet due.
      {tue12, DateTime::fromDate(2024, 3, 13), {}, -1, DateTime::fromDate(2024, 3, 13)},
      // Sunday moves to Monday.
      {tue12, DateTime::fromDate(2024, 3, 10), {}, 1, DateTime::fromDate(2024, 3, 11)},
      // A Saturday reaches Monday even when Monday is a holiday.
      {tue12,
       DateTime::fromDate(2024, 3, 9),
       {DateTime::fromDate(2024, 3, 11)},
       1,
       DateTime::fromDate(2024, 3, 11)},
      // Due today: zero days.
      {tue12, tue12, {}, 0, tue12},
      // Part days are dropped on both sides.
      {DateTime::fromDateTime(2024, 3, 14, 23, 0, 0), tue12, {}, 2, tue12},
      {DateTime::fromDateTime(2024, 3, 12, 1, 0, 0),
       DateTime::fromDateTime(2024, 3, 13, 0, 0, 0),
       {},
       0,
       DateTime::fromDate(2024, 3, 13)},
      // A due date with time keeps it through the move.
      {tue12,
       DateTime::fromDateTime(2024, 3, 9, 10, 30, 0),
       {},
       0,
       DateTime::fromDateTime(2024, 3, 11, 10, 30, 0)},
  };
  for (const auto& c : cases) {
    int calls = 0;
    std::vector<DateTime> asked;
    const HolidayTest isHoliday = [&](const DateTime& d) {
      ++calls;
      asked.push_back(d);
      for (const auto& h : c.holidays) {
        if (h == d) return true;
      }
      return false;
    };
    DateTime shifted;
    EXPECT_EQ(ShiftToBusinessDay(c.now, c.due, shifted, isHoliday), c.expected) << c.due.toSqlText();
    EXPECT_EQ(shifted, c.shifted) << c.due.toSqlText();
    EXPECT_EQ(calls, 1) << c.due.toSqlText();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], c.due);
  }
}

TEST(UtilQvDatas, ShiftToBusinessDayLetsTheHolidayTestErrorThrough) {
  DateTime shifted;
  const HolidayTest failing = [](const DateTime&) -> bool { throw std::runtime_error("calendário"); };
  EXPECT_THROW(
      ShiftToBusinessDay(DateTime::fromDate(2024, 3, 12), DateTime::fromDate(2024, 3, 8), shifted, failing),
      std::runtime_error);
}

TEST(UtilQvDatas, GtinCheckDigit) {
  struct Case {
    const char* code;
    int bodyLength;
    int expected;
    const char* error;  // nullptr: UtilLastError must be empty afterwards
  };
  const Case cases[] = {
      {"123456789012", 12, 8, nullptr},
      {"7891234567895", 12, 5, nullptr},  // a real GTIN-13 whose check digit is 5
      {"1789123456789", 13, 2, nullptr},  // DUN-14 body: leftmost digit weighs 3
      {"0000000000000", 13, 0, nullptr},
      {"12345678901299", 12, 8, nullptr},  // characters beyond the body are ignored
      {"", 13, -1, "Código GTIN vazio"},
      {"12345", 13, -1, "Código GTIN inválido"},
      {"11234A6789012", 13, -1, "'A' não é um valor inteiro válido"},
  };
  for (const auto& c : cases) {
    UtilLastError = "anterior";
    EXPECT_EQ(GtinCheckDigit(c.code, c.bodyLength), c.expected) << c.code;
    EXPECT_EQ(UtilLastError, c.error ? c.error : "") << c.code;
  }
}

TEST(UtilQvDatas, Dun14Indicator) {
  const std::pair<int, char> cases[] = {{6, '1'},  {10, '2'}, {12, '3'}, {20, '4'},
                                        {24, '5'}, {0, '9'},  {7, '9'},  {-6, '9'}};
  for (const auto& [pieces, indicator] : cases) {
    EXPECT_EQ(Dun14Indicator(pieces), indicator) << pieces;
  }
}
