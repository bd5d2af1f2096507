#pragma once
// Local civil date-time shared by every layer: the database's DATETIME values, the clock of
// src/platform/loop and the system's date helpers. It carries no time zone: it is what the store's
// wall clock and the database server show.

#include <compare>
#include <cstdint>
#include <string>

namespace core {

class DateTime {
 public:
  // The zero value is 30/12/1899 00:00:00, the epoch of the original date type; the date helpers
  // treat it (and anything before 1900) as "no date".
  DateTime() = default;

  // Builds a value from calendar fields; fields out of range are not checked here (use isValid).
  static DateTime fromDate(int year, int month, int day);
  static DateTime fromDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
  // True when the fields name a real calendar date and time of day.
  static bool isValid(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int msec = 0);

  // Fractional days since 30/12/1899, the representation of the original date type.
  static DateTime fromDays(double days);
  double toDays() const;

  // Milliseconds since 01/01/1970 00:00:00 of the same civil clock.
  static DateTime fromMSecsSinceEpoch(std::int64_t msecs);
  std::int64_t msecsSinceEpoch() const { return msecs_; }

  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  int msec() const;
  // 1 = Sunday ... 7 = Saturday.
  int dayOfWeek() const;

  bool isZero() const { return msecs_ == kZeroMSecs; }
  // Midnight of the same day; the time of day alone, on the zero date.
  DateTime date() const;
  DateTime timeOfDay() const;

  DateTime addDays(std::int64_t days) const { return DateTime(msecs_ + days * kMSecsPerDay); }
  DateTime addSeconds(std::int64_t seconds) const { return DateTime(msecs_ + seconds * 1000); }
  DateTime addMSecs(std::int64_t msecs) const { return DateTime(msecs_ + msecs); }
  // Whole days from a to b counted between their dates (b.date() - a.date()).
  static std::int64_t daysBetweenDates(const DateTime& a, const DateTime& b);

  // "yyyy-mm-dd hh:nn:ss" (the form MySQL takes and gives); toIsoDate "yyyy-mm-dd".
  std::string toSqlText() const;
  std::string toIsoDate() const;
  // "yyyy-mm-ddThh:nn:ss.zzzZ": the wall-clock value written with "Z" unconverted, the form the
  // web peers take.
  std::string toIsoText() const;

  auto operator<=>(const DateTime&) const = default;

  static constexpr std::int64_t kMSecsPerDay = 86'400'000;

 private:
  explicit DateTime(std::int64_t msecs) : msecs_(msecs) {}
  // 30/12/1899 is 25569 days before 01/01/1970.
  static constexpr std::int64_t kZeroMSecs = -25'569LL * kMSecsPerDay;
  std::int64_t msecs_ = kZeroMSecs;
};

}  // namespace core
