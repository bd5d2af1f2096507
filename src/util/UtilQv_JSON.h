#pragma once
// Readers of values at a path of a parsed JSON value (nlohmann::json), as the web clients use them
// on their answers, and the text escaper for JSON documents built by hand. User-interface thread
// (the path readers write UtilLastError).

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>

#include "platform/db/Variant.h"
#include "util/qvJSON_Valor.h"  // JSONNestingError

// The value at `path` below `value` as text, or Null. The path names members separated by "." and
// array elements by their index in brackets from 0 ("a.b[1]", "[0].id", "a['x.y']"); an empty path
// takes `value` itself. The value is written as compact JSON (strings quoted, with \b \t \n \f \r,
// \", \/ and \\ escaped, object members in the library's key order), every double-quote character
// is then removed, and "null" gives Null: the string abc reads abc, the number 20 reads 20.
// A null `value` gives Null. A path that finds nothing sets UtilLastError to
// `JSON2Value(): Identificador não encontrado "path"` and gives Null, or with raiseIfMissing
// throws std::runtime_error with that message. A value found whose objects and arrays nest deeper
// than core::kMaxJsonNesting levels throws JSONNestingError (whatever raiseIfMissing says).
db::Variant JSON2Value(const nlohmann::json* value, const std::string& path, bool raiseIfMissing);

// JSON2Value; with emptyIfNull a Null becomes the empty text.
db::Variant JSON2ValueDef(const nlohmann::json* value, const std::string& path, bool raiseIfMissing,
                          bool emptyIfNull);

// JSON2Value read as a number or Boolean; Null or an empty text gives 0 / False. JSON2Int and
// JSON2Int64 take whole numbers with an optional sign; JSON2Float reads "." or "," as the decimal
// separator; JSON2Bool takes 0 (false), -1 (true), true/false in any case, or any other number (true
// when not zero). A text that does not convert throws db::ConversionError.
std::int32_t JSON2Int(const nlohmann::json* value, const std::string& path, bool raiseIfMissing);
std::int64_t JSON2Int64(const nlohmann::json* value, const std::string& path, bool raiseIfMissing);
double JSON2Float(const nlohmann::json* value, const std::string& path, bool raiseIfMissing);
bool JSON2Bool(const nlohmann::json* value, const std::string& path, bool raiseIfMissing);

// The value, or the default when it is Null.
db::Variant IfNull(const db::Variant& value, const db::Variant& defaultValue);

// For JSON texts written by hand: " becomes \", % becomes \%, \ becomes \\, CR becomes "<br></br>"
// with crAsBreak and a blank without it, LF is dropped, the rest is copied.
std::string EscapeJsonText(const std::string& text, bool crAsBreak);

// JSON true or false.
nlohmann::json BoolToJSON(bool value);
