#include "platform/core/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace core {
namespace {

namespace chr = std::chrono;
using chr::days;
using chr::sys_days;
using chr::year_month_day;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

year_month_day civil(std::int64_t msecs) {
  return year_month_day(sys_days(days(floorDiv(msecs, DateTime::kMSecsPerDay))));
}

std::int64_t msecOfDay(std::int64_t msecs) {
  return msecs - floorDiv(msecs, DateTime::kMSecsPerDay) * DateTime::kMSecsPerDay;
}

}  // namespace

DateTime DateTime::fromDate(int y, int m, int d) { return fromDateTime(y, m, d, 0, 0, 0, 0); }

DateTime DateTime::fromDateTime(int y, int m, int d, int hh, int mm, int ss, int ms) {
  const sys_days sd =
      sys_days(chr::year(y) / chr::month(static_cast<unsigned>(m)) / chr::day(static_cast<unsigned>(d)));
  const std::int64_t dayCount = sd.time_since_epoch().count();
  return DateTime(dayCount * kMSecsPerDay + ((hh * 60LL + mm) * 60 + ss) * 1000 + ms);
}

bool DateTime::isValid(int y, int m, int d, int hh, int mm, int ss, int ms) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  if (!year_month_day(chr::year(y), chr::month(static_cast<unsigned>(m)), chr::day(static_cast<unsigned>(d)))
           .ok())
    return false;
  return hh >= 0 && hh < 24 && mm >= 0 && mm < 60 && ss >= 0 && ss < 60 && ms >= 0 && ms < 1000;
}

DateTime DateTime::fromDays(double days) {
  return DateTime(kZeroMSecs + static_cast<std::int64_t>(std::llround(days * kMSecsPerDay)));
}

double DateTime::toDays() const { return static_cast<double>(msecs_ - kZeroMSecs) / kMSecsPerDay; }

DateTime DateTime::fromMSecsSinceEpoch(std::int64_t msecs) { return DateTime(msecs); }

int DateTime::year() const { return static_cast<int>(civil(msecs_).year()); }
int DateTime::month() const { return static_cast<int>(static_cast<unsigned>(civil(msecs_).month())); }
int DateTime::day() const { return static_cast<int>(static_cast<unsigned>(civil(msecs_).day())); }
int DateTime::hour() const { return static_cast<int>(msecOfDay(msecs_) / 3'600'000); }
int DateTime::minute() const { return static_cast<int>(msecOfDay(msecs_) / 60'000 % 60); }
int DateTime::second() const { return static_cast<int>(msecOfDay(msecs_) / 1000 % 60); }
int DateTime::msec() const { return static_cast<int>(msecOfDay(msecs_) % 1000); }

int DateTime::dayOfWeek() const {
  // 01/01/1970 was a Thursday (5 when Sunday is 1).
  const std::int64_t d = floorDiv(msecs_, kMSecsPerDay);
  return static_cast<int>(((d + 4) % 7 + 7) % 7) + 1;
}

DateTime DateTime::date() const { return DateTime(msecs_ - msecOfDay(msecs_)); }
DateTime DateTime::timeOfDay() const { return DateTime(kZeroMSecs + msecOfDay(msecs_)); }

std::int64_t DateTime::daysBetweenDates(const DateTime& a, const DateTime& b) {
  return floorDiv(b.msecs_, kMSecsPerDay) - floorDiv(a.msecs_, kMSecsPerDay);
}

std::string DateTime::toSqlText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year(), month(), day(), hour(), minute(),
                second());
  return buf;
}

std::string DateTime::toIsoText() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year(), month(), day(), hour(),
                minute(), second(), msec());
  return buf;
}

std::string DateTime::toIsoDate() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year(), month(), day());
  return buf;
}

}  // namespace core
