#pragma once
// Dataset rows as JSON: the current record as an object, every record as an array of objects, for
// the REST query event. The text is written by our own compact writer, byte for byte the format the
// ERP's programs read. Same thread as the dataset.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/db/DataSet.h"
#include "util/qvJSON_Writer.h"

// Raised for a visible, non-null field of a type the converter cannot write; the message is
// `Tipo desconhecido para o campo "Name"`.
class EDataSetConverterException : public std::runtime_error {
 public:
  explicit EDataSetConverterException(const std::string& message) : std::runtime_error(message) {}
};

// How a Boolean field is written, and how a nested dataset field would be, read from a field's
// origin text: trimmed, compared without regard to ASCII case with the member names; no match gives
// Unknown. The data layer's fields carry no such text, so their Booleans are written as Unknown
// (true/false).
enum class BooleanFieldKind { Unknown, Boolean, Integer };
enum class NestedDataSetKind { Unknown, JSONObject, JSONArray };
BooleanFieldKind BooleanFieldKindOf(const std::string& originText);
NestedDataSetKind NestedDataSetKindOf(const std::string& originText);

// The current record as a compact JSON object, one member per visible field in field order (name =
// field name): null as null; texts (ftString, ftMemo, ftWideString, ftWideMemo) as strings;
// ftSmallint, ftShortint, ftInteger, ftLargeint, ftAutoInc as numbers; ftBoolean as true/false;
// ftFloat, ftBCD, ftFMTBcd as numbers (shortest text that reads back the same double); ftCurrency as
// the string FormatFloat("0.00##") ("12,50"); dates and times as "yyyy-mm-ddThh:nn:ss.zzzZ" (the
// stored local time, written unchanged); ftBlob as standard Base64 with CR LF after every 76
// characters. Other types throw EDataSetConverterException. nullopt for a null, closed or empty
// dataset.
std::optional<std::string> DataSetToJSONObject(db::DataSet* dataSet);

// Every record, from the first, as a JSON array of DataSetToJSONObject; the current record is
// restored afterwards, also when the conversion throws. nullopt for a null, closed or empty dataset.
std::optional<std::string> DataSetToJSONArray(db::DataSet* dataSet);

// DataSetToJSONArray with every text escaped as `how` says, handed to `out` in pieces (a record at
// a time, brackets and commas included) as it is written; false, with nothing written, for a null,
// closed or empty dataset.
bool WriteDataSetJSONArray(db::DataSet* dataSet, const JsonEscaping& how,
                           const std::function<void(std::string_view)>& out);
