/*
 * Date and product-code helpers that read only their arguments. ShiftToBusinessDay takes its
 * holiday rule as a callback, so the caller supplies the calendar. GtinCheckDigit clears
 * UtilLastError first and sets it only on failure, so a message from an earlier call never
 * survives a success.
 */
#include "util/UtilQv_Datas.h"

#include <cstdlib>

#include "util/UtilQv.h"
#include "util/UtilQv_Texto.h"
#include "util/UtilQv_Unicode.h"

bool IsUsableDate(const core::DateTime& date, const core::DateTime& minimum) {
  if (date.isZero()) return false;
  const core::DateTime floor = minimum.isZero() ? core::DateTime::fromDate(1950, 1, 1) : minimum;
  return date >= floor;
}

std::string WeekdayAbbrev(std::int32_t dayOfWeek, bool accent, char caseChar) {
  static const char* const kNames[] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex"};
  std::string text;
  if (dayOfWeek == 7) {
    text = accent ? "Sáb" : "Sab";
  } else if (dayOfWeek >= 1 && dayOfWeek <= 6) {
    text = kNames[dayOfWeek - 1];
  } else {
    // Any number outside 1 to 7, zero included, falls back to Monday instead of failing.
    text = "Seg";
  }
  if (caseChar == 'L') return LowerCaseText(text);
  if (caseChar == 'U') return UpperCaseText(text);
  return text;
}

std::int32_t ShiftToBusinessDay(const core::DateTime& now, const core::DateTime& due, core::DateTime& shifted,
                                const HolidayTest& isHoliday) {
  const int weekday = due.dayOfWeek();
  // The holiday test runs once, before the weekday branch, so it is also called for a Saturday,
  // whose 48-hour move it cannot change.
  const bool holiday = isHoliday ? isHoliday(due) : false;
  shifted = due;
  // Here 7 is Saturday and 1 is Sunday, the same numbering as WeekdayAbbrev's table.
  if (weekday == 7) {
    shifted = due.addSeconds(48 * 3600);
  } else if (weekday == 1 || holiday) {
    shifted = due.addSeconds(24 * 3600);
  }
  const std::int64_t diff = now.msecsSinceEpoch() - shifted.msecsSinceEpoch();
  // The magnitude is truncated to whole days and the sign is put back afterwards: 2.5 days past
  // gives 2, and 1.5 days before gives -1.
  const auto days = static_cast<std::int32_t>(std::llabs(diff) / core::DateTime::kMSecsPerDay);
  return diff >= 0 ? days : -days;
}

std::int32_t GtinCheckDigit(const std::string& code, std::int32_t bodyLength) {
  UtilLastError.clear();
  if (code.empty()) {
    UtilLastError = "Código GTIN vazio";
    return -1;
  }
  const std::u32string chars = DecodeUtf8(code);
  const auto length = static_cast<std::size_t>(bodyLength < 0 ? 0 : bodyLength);
  if (chars.size() < length) {
    UtilLastError = "Código GTIN inválido";
    return -1;
  }
  int sum = 0;
  // Characters after the first bodyLength are ignored, and a negative bodyLength counts as zero,
  // which gives digit 0.
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t c = chars[i];
    if (c < U'0' || c > U'9') {
      UtilLastError = InvalidIntegerMessage(EncodeUtf8(std::u32string(1, c)));
      return -1;
    }
    // The rightmost body digit weighs 3, the one before it 1, and so on.
    const int weight = (length - 1 - i) % 2 == 0 ? 3 : 1;
    sum += static_cast<int>(c - U'0') * weight;
  }
  // For body "12" the sum is 1x1 + 2x3 = 7, so the digit is (10 - 7) % 10 = 3. The outer modulo
  // turns a sum ending in 0 into digit 0 instead of 10.
  return (10 - sum % 10) % 10;
}

char Dun14Indicator(std::int32_t piecesPerBox) {
  switch (piecesPerBox) {
    case 6:
      return '1';
    case 10:
      return '2';
    case 12:
      return '3';
    case 20:
      return '4';
    case 24:
      return '5';
    default:
      return '9';
  }
}
