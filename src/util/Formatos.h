#pragma once
// Number and date patterns of the system, always with the Brazilian regional settings (decimal ",",
// thousands ".", date "/", time ":"), whatever the machine's locale. Stateless; any thread.

#include <string>

#include "platform/core/DateTime.h"

// Formats a number with a pattern of '0' (digit always written), '#' (digit written when needed),
// one '.' (where the decimal separator goes) and ',' anywhere before it (group thousands with ".").
// The value is first converted to the four-decimal money type (rounded to the nearest 0.0001, halves
// to even), then rounded half away from zero to the pattern's decimals; the decimal separator is
// the regional ",":
//   "###,##0.00": 1234.5 -> "1.234,50", 0 -> "0,00", -3 -> "-3,00", 1.005 -> "1,01"
//   "###.##":     1234 -> "1234", -7 -> "-7", 0 -> "", 0.5 -> ",5"
//   "#####0.00":  1234.5 -> "1234,50" (SQL and JSON writers replace the "," themselves)
//   "0.00##":     12.5 -> "12,50", 3.14159 -> "3,1416"
// A value that rounds to zero carries no minus sign. Throws std::invalid_argument for a pattern
// outside that grammar or with more than four decimals, and std::range_error for a value the money
// type cannot hold (NaN, infinities, beyond +-922337203685477).
std::string FormatFloat(const std::string& pattern, double value);

// Formats a date-time with the original's date tokens, letters in any case:
//   d dd (day), ddd dddd (weekday name), ddddd (short date dd/mm/yyyy), dddddd (long date),
//   m mm (month; minutes when it follows an h token), mmm mmmm (month name), yy yyyy (year),
//   h hh (hour), n nn (minute), s ss (second), z zzz (milliseconds), t (hh:nn), tt (hh:nn:ss),
//   c (short date, and the long time unless it is midnight), am/pm a/p (12-hour clock),
//   "/" and ":" (regional separators), '...' and "..." (literal text); every other character is
//   copied. Names are the Portuguese ones ("mar", "março", "ter", "terça-feira"). Never throws.
//   "dd/mm/yy" -> 05/03/24, "dd/mm hh:mm" -> 05/03 14:07, "yyyy_mm_dd" -> 2024_03_05.
std::string FormatDateTime(const std::string& pattern, const core::DateTime& value);
