#pragma once
// Date and product-code helpers of the utility module: usable-date test, weekday abbreviations,
// the due-date shift past weekends and holidays, GTIN check digit and DUN-14 indicator. Stateless;
// they run on the calling thread. Only GtinCheckDigit writes UtilLastError.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/DateTime.h"

// False for the zero date (what a null date field reads as); otherwise true when the date is on or
// after the minimum, a zero minimum standing for 01/01/1950 (date and time compared as one value).
bool IsUsableDate(const core::DateTime& date, const core::DateTime& minimum);

// "Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb" (or "Sab" without the accent flag) for 1 (Sunday)
// to 7; any other number gives "Seg". caseChar 'L' gives lower case, 'U' upper case (SÁB), any
// other leaves it so.
std::string WeekdayAbbrev(std::int32_t dayOfWeek, bool accent, char caseChar);

// True when the date is a holiday. Called on the caller's thread; its exceptions pass through.
using HolidayTest = std::function<bool(const core::DateTime&)>;

// Moves a due date that falls on a Saturday 48 hours later, on a Sunday or holiday 24 hours later
// (one move only; the test is called once for every due date) and stores it in `shifted`. Returns
// the whole days between `now` and the shifted date, positive when now is at or after it. An empty
// test means there are no holidays.
std::int32_t ShiftToBusinessDay(const core::DateTime& now, const core::DateTime& due, core::DateTime& shifted,
                                const HolidayTest& isHoliday);

// GS1 check digit (0-9) of the first `bodyLength` characters of `code`, weighting 3, 1, 3, ... from
// the right. Clears UtilLastError; -1 with the reason there for an empty code ("Código GTIN vazio"),
// a code shorter than the body ("Código GTIN inválido") or a body character that is not a digit.
std::int32_t GtinCheckDigit(const std::string& code, std::int32_t bodyLength);

// DUN-14 indicator digit for the pieces per box: 6 '1', 10 '2', 12 '3', 20 '4', 24 '5', others '9'.
char Dun14Indicator(std::int32_t piecesPerBox);
