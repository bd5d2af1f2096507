/*
 * Checks core::DateTime against fixed dates: the zero value and day count, field text and weekday
 * numbering, arithmetic, validity, and ISO text with milliseconds.
 */
#include <gtest/gtest.h>

#include "platform/core/DateTime.h"

using core::DateTime;

TEST(DateTime, ZeroIsTheOldEpochAndDaysRoundTrip) {
  DateTime zero;
  EXPECT_TRUE(zero.isZero());
  EXPECT_EQ(zero.toSqlText(), "1899-12-30 00:00:00");
  const DateTime t = DateTime::fromDateTime(2024, 3, 5, 14, 7, 0);
  EXPECT_EQ(DateTime::fromDays(t.toDays()), t);
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2.
  EXPECT_DOUBLE_EQ(DateTime::fromDate(1900, 1, 1).toDays(), 2.0);
}

TEST(DateTime, FieldsAndWeekdays) {
  struct Case {
    DateTime t;
    int dow;
    const char* sql;
  };
  // Weekdays run from 1 for Sunday to 7 for Saturday.
  const Case cases[] = {
      {DateTime::fromDate(2024, 3, 5), 3, "2024-03-05 00:00:00"},                  // Tuesday
      {DateTime::fromDateTime(2024, 3, 9, 23, 59, 59), 7, "2024-03-09 23:59:59"},  // Saturday
      {DateTime::fromDate(2024, 3, 10), 1, "2024-03-10 00:00:00"},                 // Sunday
      {DateTime::fromDateTime(1969, 12, 31, 12, 0, 1), 4, "1969-12-31 12:00:01"},  // before 1970
      {DateTime::fromDate(2024, 2, 29), 5, "2024-02-29 00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t.dayOfWeek(), c.dow) << c.sql;
    EXPECT_EQ(c.t.toSqlText(), c.sql);
  }
}

TEST(DateTime, ArithmeticAndValidity) {
  const DateTime t = DateTime::fromDateTime(2024, 12, 31, 22, 30, 0);
  EXPECT_EQ(t.addSeconds(7200).toSqlText(), "2025-01-01 00:30:00");
  EXPECT_EQ(t.date().toSqlText(), "2024-12-31 00:00:00");
  // Crossing midnight counts as one day even though only two hours pass.
  EXPECT_EQ(DateTime::daysBetweenDates(t, t.addSeconds(7200)), 1);
  // The time of day keeps the zero date.
  EXPECT_EQ(t.timeOfDay().toSqlText(), "1899-12-30 22:30:00");
  EXPECT_TRUE(DateTime::isValid(2024, 2, 29));
  EXPECT_FALSE(DateTime::isValid(2023, 2, 29));
  EXPECT_FALSE(DateTime::isValid(2024, 13, 1));
  EXPECT_FALSE(DateTime::isValid(2024, 1, 1, 24, 0, 0));
}

TEST(DateTime, IsoTextKeepsTheWallClockAndItsMilliseconds) {
  EXPECT_EQ(DateTime::fromDateTime(2024, 3, 5, 14, 7, 9, 45).toIsoText(), "2024-03-05T14:07:09.045Z");
  EXPECT_EQ(DateTime().toIsoText(), "1899-12-30T00:00:00.000Z");
}
