#pragma once
// Dataset and field helpers: tolerant readers, typed writers and the two text forms of a field's
// value (Brazilian display text, SQL literal). Stateless; any thread. None touches UtilLastError.

#include <cstdint>
#include <string>

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

// Opens the dataset, then sets its tag to 1. Errors of the open reach the caller (tag unchanged).
void OpenDataSet(db::DataSet& dataSet);

// Position (from 0) of the first field whose name equals the given one, both lower-cased; -1 when
// there is none.
std::int32_t FieldIndexByName(const db::DataSet& dataSet, const std::string& name);

// Readers never throw: null or any error gives false / 0 / 0.0.
// GetFieldBool: ftString is true only for the text "1"; ftBoolean gives its value; other types are
// true when the value equals the number 1.
bool GetFieldBool(const db::Field& field);
// GetFieldInt: null or empty text gives 0; otherwise the converted value (fractions round half to
// even).
std::int32_t GetFieldInt(const db::Field& field);
std::int64_t GetFieldInt64(const db::Field& field);
double GetFieldFloat(const db::Field& field);

// SetFieldBool: ftString gets "1"/"0", ftBoolean the Boolean, other types 1/0; when storing throws,
// the field is set to null instead (and that failure too is swallowed).
void SetFieldBool(db::Field& field, bool value);
// The other writers let storing errors through (db::DbError, e.g. not in edit/insert state).
void SetFieldInt(db::Field& field, std::int32_t value);
void SetFieldInt64(db::Field& field, std::int64_t value);
void SetFieldFloat(db::Field& field, double value);

// Display text by field type: texts as they are; whole numbers "###.##" (0 gives "", null "0");
// Booleans "Sim"/"Não"; floats "###,##0.00" (null "0,00"); dates "dd/mm/yy", times "hh:nn:ss",
// date-times "dd/mm/yy hh:nn:ss" (null ""); other types "". Never throws (an error gives "").
std::string FieldDisplayText(const db::Field& field);

// SQL literal by field type: texts (memo included) as quoted literals (null "Null"); whole numbers
// (ftShortint included) as their digits (null "0"); Booleans "True"/"False" (null "False"); floats
// "#####0.00" with "." (null "0.00"); dates 'yyyy-mm-dd', times 'hh:nn:ss', date-times
// 'yyyy-mm-dd hh:nn:ss' (null "Null"); other types "Null". Never throws (an error gives "Null").
std::string FieldSqlValue(const db::Field& field);
