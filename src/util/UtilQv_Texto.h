#pragma once
// Text, number and literal helpers of the utility module: SQL literals for numbers and dates, the
// reverse reading of an SQL date-time, padding and joining, punctuation removal, tolerant number
// reading, decimal truncation and name capitalisation. Stateless; they run on the calling thread.
// Texts are UTF-8 and every width or position counts characters. Only TruncDecimals and
// SqlToDateTime write UtilLastError, and only on failure.

#include <cstdint>
#include <string>

#include "platform/core/DateTime.h"
#include "platform/db/Variant.h"

// Number as an SQL literal with a decimal point and two places, unquoted: 1234.5 -> 1234.50,
// -2.5 -> -2.50 (money rounding as FormatFloat). Throws std::range_error for NaN, infinities and
// values beyond the money type.
std::string FloatToSql(double value);

// 'yyyy-mm-dd' and 'yyyy-mm-dd hh:nn:ss', single quotes included.
std::string DateToSql(const core::DateTime& date);
std::string DateTimeToSql(const core::DateTime& dateTime);

// Reads "yyyy-mm-dd hh:nn:ss" (exactly 19 characters; the separators are not examined) into a
// date-time Variant. Any other length gives null with UtilLastError untouched; a part that is not a
// number or an impossible date-time gives null and leaves the reason in UtilLastError.
db::Variant SqlToDateTime(const std::string& text);

// yyyy-mm-ddThh:nn:ss, no milliseconds, no time zone.
std::string DateTimeToIso(const core::DateTime& dateTime);

// Fills with `fill` up to `width` characters (after the text, or before it); a text as long or
// longer is cut to its first `width` characters in both cases.
std::string PadTextRight(const std::string& text, int width, char fill);
std::string PadTextLeft(const std::string& text, int width, char fill);

// first CR LF second when both are non-empty, otherwise the non-empty one.
std::string JoinLines(const std::string& first, const std::string& second);
// first separator second when both are non-empty, otherwise the non-empty one.
std::string JoinWith(const std::string& first, const std::string& separator, const std::string& second);

// The text without every character found in `chars` (case-sensitive).
std::string RemoveChars(const std::string& text, const std::string& chars);
// Without ' . ; : - / , (document numbers, postal codes and phones reduced to their digits).
std::string StripPunctuation(const std::string& text);
// Without . ; / ,
std::string StripNumberSeparators(const std::string& text);

// StripNumberSeparators, then a whole number with optional sign (leading blanks allowed); anything
// else, empty or out of range gives 0. "1.234" -> 1234, "12,5" -> 125.
std::int32_t CleanStrToInt(const std::string& text);
std::int64_t CleanStrToInt64(const std::string& text);

// The strict readers behind the helpers above. TryStrToInt/TryStrToInt64: blanks in front, an
// optional sign and decimal digits, within range. TryStrToFloat: blanks around, optional sign, digits
// with one optional "," decimal separator and an optional exponent ("1,5E3"). False, with `value`
// untouched, for anything else.
bool TryStrToInt(const std::string& text, std::int32_t& value);
bool TryStrToInt64(const std::string& text, std::int64_t& value);
bool TryStrToFloat(const std::string& text, double& value);

// A decimal number with "," as decimal separator and no grouping ("12,5", "-3", "1,5E3"); blanks
// around are allowed; anything else gives 0.
double SafeStrToFloat(const std::string& text);

// Cuts toward zero after `decimals` digits of the value's 15-significant-digit decimal text:
// 5.78, 1 -> 5.7; 2.999, 2 -> 2.99. NaN and infinities give 0 with the reason in UtilLastError.
double TruncDecimals(double value, int decimals);

// Person and firm names: trims, collapses blanks, puts one blank after "," and ".", capitalises
// each word (also after "/" and ".") except the particles e, de, da, do, das, dos, e/ou past the first
// word; accented letters follow the case rules. "MARIA  DA SILVA" -> "Maria da Silva".
std::string CapitalizeName(const std::string& text);
// The text without the blanks and control characters (every byte up to " ") at both ends.
std::string TrimBlanks(const std::string& text);

// CapitalizeName when `apply` is set, the text unchanged otherwise.
std::string CapitalizeNameIf(const std::string& text, bool apply);

// The conversion error's message for a text that is not a whole number.
std::string InvalidIntegerMessage(const std::string& text);

// True when the text holds an ASCII letter (A-Z, a-z); accented letters and digits do not count.
bool HasLetter(const std::string& text);

// The `digits` lowest bits of the value as "0"/"1", most significant first: 48, 8 -> "00110000".
// `digits` runs from 1 to 32; a larger count gives 32 characters, zero or less an empty text.
std::string IntToBin(std::int32_t value, int digits);
