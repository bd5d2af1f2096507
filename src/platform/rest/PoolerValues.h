#pragma once
// Values as the pack's remote-dataset clients write them in parameter lists, datasets and Massive
// documents: date-times as milliseconds since 30/12/1899 of the local clock, floats with "D" as
// the decimal separator ("12D5", "1E20"), strings and blobs as Base64. Pure functions, any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DateTime.h"
#include "platform/db/Variant.h"
#include "platform/rest/WireRequest.h"

namespace db {
class DataSet;
class Field;
}  // namespace db

namespace rest {

std::int64_t packMSecs(const core::DateTime& value);
core::DateTime fromPackMSecs(std::int64_t msecs);

// "12D5", "12", "1E20", "1E-5": up to 15 significant digits.
std::string packFloat(double value);

// Families of the pack's value type names ("ovInteger", "ovFloat", ...).
enum class PackKind { Text, Integer, Float, DateTime, Boolean, Blob };
PackKind packKindOf(std::string_view valueType);

// A value the client sent under `valueType`, as the database takes it: whole numbers, floats in
// "D" or "." form, date-times in milliseconds since 1899, Booleans ("True"/"False", any case),
// bytes, text. Throws std::invalid_argument naming the text when it does not fit the type.
db::Variant packValue(std::string_view valueType, const WireValue& value);

// The SQL parameter list of a pooler call: parameter objects joined by ", ", with or without the
// brackets; empty or "null" when none. Read strictly as JSON when it is JSON, else by the
// objects' fixed five-pair layout (the clients leave memo texts unescaped and write a single's
// value bare). Fixed-char values travel as Base64 without the Encoded flag: they are decoded.
// Throws std::invalid_argument "Lista de parâmetros inválida" when neither reading works.
std::vector<WireParam> readParamList(std::string_view text);

// One dataset cell as the pack writes it: integers bare, floats "12D5", date-times "<ms>",
// Booleans bare, blobs and memos Base64, other texts Base64 when `encodeStrings`, else escaped
// once more than JSON (every backslash doubled), as the clients' dataset loading undoes; null.
void appendPackCell(std::string& out, const db::Field& field, bool encodeStrings);

// The dataset object of an opened dataset as the pack answers it (an empty result keeps its
// field headers): {"ObjectType":"toDataset", ..., "resultdata":[{"fields":[h, h], "buildside":"D"},
// {"lines":[{"line0":[v, v]}, ...]}]}, "Encoded" being `encodeStrings`.
std::string packDatasetObject(db::DataSet& dataset, bool encodeStrings);

}  // namespace rest
