/*
 * Converts between the clients' wire text and database values. It reads SQL parameter lists into
 * WireParam values, turns those into db::Variant by their declared type, and writes opened
 * datasets as the clients' dataset JSON. readParamList parses a list as JSON where it can, and
 * otherwise splits it into objects that readByLayout reads by position. packValue then maps each
 * value by the family packKindOf gives its type name. On the way out, packDatasetObject writes the
 * field headers and then each row through appendPackCell, which relies on packFloat, packMSecs and
 * Base64.
 */
#include "platform/rest/PoolerValues.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "platform/core/Base64.h"
#include "platform/core/JsonLimits.h"
#include "platform/core/Text.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/rest/JsonInput.h"

namespace rest {

namespace {

// A leading '+' is skipped because from_chars rejects it. The whole text must parse, so "12 ",
// "1.0", empty text and values beyond int64 all throw.
std::int64_t wholeNumber(std::string_view text) {
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, code] = std::from_chars(begin, end, value);
  if (begin == end || code != std::errc() || stop != end)
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

// 'D', 'd' and ',' all become '.', so "12D5" and "12,5" both read as 12.5. from_chars also accepts
// exponents such as "1E20".
double floatNumber(std::string_view text) {
  std::string plain(text);
  for (char& c : plain)
    if (c == 'D' || c == 'd' || c == ',') c = '.';
  double value = 0;
  const char* begin = plain.data();
  const char* end = begin + plain.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, code] = std::from_chars(begin, end, value);
  if (begin == end || code != std::errc() || stop != end)
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid floating point value");
  return value;
}

std::string quote(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

// One parameter object by the client's layout: {"ObjectType":"toParam", "Direction":"d",
// "Encoded":"e", "ValueType":"t", "NAME":value}, the value taken as text up to the final "}".
bool readByLayout(std::string_view item, WireParam& param) {
  // Returns the characters after the first occurrence of key, up to the next quote. It returns
  // empty text when either the key or the quote is absent.
  const auto textAfter = [&](std::string_view key) -> std::string_view {
    const std::size_t at = item.find(key);
    if (at == std::string_view::npos) return {};
    const std::size_t start = at + key.size();
    const std::size_t end = item.find('"', start);
    return end == std::string_view::npos ? std::string_view() : item.substr(start, end - start);
  };
  // An item counts as a parameter object only if it has both the toParam marker and a ValueType
  // pair.
  const std::size_t typeAt = item.find("\"ValueType\":\"");
  if (item.find("\"ObjectType\":\"toParam\"") == std::string_view::npos || typeAt == std::string_view::npos)
    return false;
  WireValue& value = param.value;
  value.isParamObject = true;
  value.direction = std::string(textAfter("\"Direction\":\""));
  value.encoded = textAfter("\"Encoded\":\"") == "true";
  value.valueType = std::string(textAfter("\"ValueType\":\""));
  // 13 is the length of "ValueType":" including its quotes. Skipping that, the type text and its
  // closing quote lands on the next quote, which opens the parameter's name.
  const std::size_t nameStart = item.find('"', typeAt + 13 + value.valueType.size() + 1);
  if (nameStart == std::string_view::npos) return false;
  const std::size_t nameEnd = item.find("\":", nameStart + 1);
  // The item must end in '}'. The raw value lies between the name's closing ": and that brace. For
  // example, ..."ID":5} gives the name ID and the raw value 5.
  if (nameEnd == std::string_view::npos || item.back() != '}') return false;
  param.name = std::string(item.substr(nameStart + 1, nameEnd - nameStart - 1));
  std::string_view raw = item.substr(nameEnd + 2, item.size() - nameEnd - 3);
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  // Bare null, true and false get their own kinds. Anything else is kept as text, with one pair of
  // enclosing quotes removed and inner escapes left as written.
  if (raw == "null") {
    value.kind = WireValue::Null;
    return true;
  }
  if (raw == "true" || raw == "false") {
    value.kind = WireValue::Boolean;
    value.boolean = raw == "true";
    return true;
  }
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  value.text = std::string(raw);
  // Encoded values are Base64 and are decoded here; malformed Base64 throws rather than being
  // passed on.
  if (value.encoded) {
    auto decoded = core::base64Decode(value.text);
    if (!decoded) throw std::invalid_argument("Valor codificado inválido");
    value.text = std::move(*decoded);
  }
  return true;
}

// The clients' dataset loading undoes one more level of escaping in a text cell than its JSON
// (their Utf8SpecialChars step): a backslash and the character after it stand for that character,
// or for a control character after b t n f r, or for \uXXXX. Doubling every backslash is exactly
// what that step turns back into the cell's text.
std::string clientLoadText(const std::string& text) {
  // For example, a cell holding a\b with a single backslash is written as a\\b, and JSON escaping
  // then doubles both backslashes again.
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Counts from a default-constructed core::DateTime, which maps to 0. fromPackMSecs adds the same
// offset back, so the two functions round-trip.
std::int64_t packMSecs(const core::DateTime& value) {
  return value.msecsSinceEpoch() - core::DateTime().msecsSinceEpoch();
}

core::DateTime fromPackMSecs(std::int64_t msecs) {
  return core::DateTime::fromMSecsSinceEpoch(core::DateTime().msecsSinceEpoch() + msecs);
}

std::string packFloat(double value) {
  char buffer[40];
  // %.15G gives at most 15 significant digits, an uppercase E and no trailing zeros. For example,
  // 12.5 prints "12.5" and becomes "12D5".
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string out;
  for (const char* c = buffer; *c; ++c) {
    if (*c == '.') {
      out += 'D';
    } else if (*c == 'E') {
      out += 'E';
      ++c;
      if (*c == '-') out += '-';
      if (*c == '-' || *c == '+') ++c;
      while (*c == '0' && c[1]) ++c;
      out += c;
      break;
    } else {
      out += *c;
    }
  }
  return out;
}

// Type names compare without regard to case. Any name outside these lists, ovString and unknown
// names included, counts as text.
PackKind packKindOf(std::string_view type) {
  static constexpr std::string_view kIntegers[] = {"ovSmallint", "ovInteger",  "ovWord",     "ovLargeint",
                                                   "ovAutoInc",  "ovShortint", "ovLongWord", "ovByte"};
  static constexpr std::string_view kFloats[] = {"ovFloat",  "ovCurrency", "ovBCD",
                                                 "ovFMTBcd", "ovExtended", "ovSingle"};
  static constexpr std::string_view kDates[] = {"ovDate", "ovTime", "ovDateTime", "ovTimeStamp",
                                                "ovTimeStampOffset"};
  static constexpr std::string_view kBlobs[] = {"ovBlob",    "ovBytes",   "ovVarBytes", "ovGraphic",
                                                "ovOraBlob", "ovOraClob", "ovStream"};
  for (const auto name : kIntegers)
    if (core::iequals(type, name)) return PackKind::Integer;
  for (const auto name : kFloats)
    if (core::iequals(type, name)) return PackKind::Float;
  for (const auto name : kDates)
    if (core::iequals(type, name)) return PackKind::DateTime;
  for (const auto name : kBlobs)
    if (core::iequals(type, name)) return PackKind::Blob;
  if (core::iequals(type, "ovBoolean")) return PackKind::Boolean;
  return PackKind::Text;
}

// Null and Boolean wire values pass through whatever the declared type. A JSON integer follows the
// declared family: 5 under ovFloat becomes 5.0, under ovString "5", and under ovBoolean it stays
// an integer.
db::Variant packValue(std::string_view valueType, const WireValue& value) {
  const PackKind kind = packKindOf(valueType);
  switch (value.kind) {
    case WireValue::Null:
      return db::Variant();
    case WireValue::Boolean:
      return db::Variant(value.boolean);
    case WireValue::Integer:
      if (kind == PackKind::Float) return db::Variant(static_cast<double>(value.integer));
      if (kind == PackKind::DateTime) return db::Variant(fromPackMSecs(value.integer));
      if (kind == PackKind::Text || kind == PackKind::Blob) return db::Variant(std::to_string(value.integer));
      return db::Variant(value.integer);
    case WireValue::Text:
      break;
  }
  // Text values are parsed by family and throw invalid_argument when they do not fit. Date-times
  // must be whole milliseconds, so "86400000" is one day after the zero date.
  switch (kind) {
    case PackKind::Integer:
      return db::Variant(wholeNumber(value.text));
    case PackKind::Float:
      return db::Variant(floatNumber(value.text));
    case PackKind::DateTime:
      return db::Variant(fromPackMSecs(wholeNumber(value.text)));
    case PackKind::Boolean:
      // true or false in any case, or 1 or 0, are accepted; any other text throws.
      if (core::iequals(value.text, "true") || value.text == "1") return db::Variant(true);
      if (core::iequals(value.text, "false") || value.text == "0") return db::Variant(false);
      throw std::invalid_argument("'" + value.text + "' is not a valid boolean value");
    case PackKind::Blob:
      // Blob values take the text's bytes as they are, already Base64-decoded when the value was
      // Encoded.
      return db::Variant(db::Bytes{value.text});
    case PackKind::Text:
      break;
  }
  return db::Variant(value.text);
}

// Only spaces, CR and LF are trimmed from both ends; tabs are left in place.
std::vector<WireParam> readParamList(std::string_view text) {
  std::vector<WireParam> out;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  // Empty text or a literal null means the call has no parameters.
  if (text.empty() || text == "null") return out;
  const bool bracketed = text.front() == '[';
  // A list without brackets is wrapped, so both forms parse as one JSON array.
  const std::string document = bracketed ? std::string(text) : "[" + std::string(text) + "]";
  // ovFixedChar text without the Encoded flag is replaced by its Base64 decoding when it decodes.
  // Text that is not valid Base64 is kept as sent.
  const auto fixedChar = [](WireParam& p) {
    if (!p.value.encoded && p.value.kind == WireValue::Text &&
        core::iequals(p.value.valueType, "ovFixedChar"))
      if (auto decoded = core::base64Decode(p.value.text)) p.value.text = std::move(*decoded);
  };
  const nlohmann::json list = parseJsonInput(document);
  if (list.is_array()) {
    for (const nlohmann::json& item : list) {
      WireParam p;
      std::string error;
      // An element that readParamObject rejects with an empty error is skipped; a non-empty error
      // aborts the whole list.
      if (!readParamObject(item, p.name, p.value, error)) {
        if (!error.empty()) throw std::invalid_argument(error);
        continue;
      }
      fixedChar(p);
      out.push_back(std::move(p));
    }
    return out;
  }
  // The layout reader is used only when the text failed to parse as JSON and its nesting is within
  // the limit. JSON that parsed but is not an array is rejected.
  if (!jsonNestingWithin(document, core::kMaxJsonNesting) || !list.is_discarded())
    throw std::invalid_argument("Lista de parâmetros inválida");
  // Not JSON: split at the objects' starts and read each by its layout.
  std::string_view rest = bracketed ? text.substr(1, text.size() - 2) : text;
  // Objects are split at this sequence. Each piece keeps its closing brace (cut + 1), and the next
  // piece starts at the following '{' (cut + 3).
  static constexpr std::string_view kNext = "}, {\"ObjectType\":";
  while (!rest.empty()) {
    const std::size_t cut = rest.find(kNext);
    const std::string_view item = cut == std::string_view::npos ? rest : rest.substr(0, cut + 1);
    WireParam p;
    // Any piece that does not match the layout fails the whole list.
    if (!readByLayout(item, p)) throw std::invalid_argument("Lista de parâmetros inválida");
    fixedChar(p);
    out.push_back(std::move(p));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 3);
  }
  return out;
}

void appendPackCell(std::string& out, const db::Field& field, bool encodeStrings) {
  // A null cell is written as bare null, whatever its type.
  if (field.isNull()) {
    out += "null";
    return;
  }
  switch (field.dataType()) {
    case db::ftSmallint:
    case db::ftShortint:
    case db::ftWord:
    case db::ftInteger:
    case db::ftAutoInc:
    case db::ftLargeint:
      // All integer types go out through asLargeInt as bare numbers.
      out += std::to_string(field.asLargeInt());
      return;
    case db::ftBoolean:
      out += field.asBoolean() ? "true" : "false";
      return;
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD:
    case db::ftFMTBcd:
      // Floats are quoted in the "D" form, for example "12D5".
      out += '"' + packFloat(field.asFloat()) + '"';
      return;
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
    case db::ftTimeStamp:
      // Dates and times are quoted millisecond counts from the zero date.
      out += '"' + std::to_string(packMSecs(field.asDateTime())) + '"';
      return;
    case db::ftBlob:
    case db::ftBytes:
    case db::ftVarBytes:
      // Blob bytes are always Base64. Memos below are Base64 of their text, whatever encodeStrings
      // says.
      out += '"' + core::base64Encode(field.value().toBytes()) + '"';
      return;
    case db::ftMemo:
    case db::ftWideMemo:
      out += '"' + core::base64Encode(field.asString()) + '"';
      return;
    default:
      // Any other type is treated as text: Base64 under encodeStrings, otherwise backslashes
      // doubled and then JSON-escaped.
      if (encodeStrings)
        out += '"' + core::base64Encode(field.asString()) + '"';
      else
        appendJsonString(out, clientLoadText(field.asString()));
  }
}

std::string packDatasetObject(db::DataSet& dataset, bool encodeStrings) {
  // Encoded echoes encodeStrings, so the client knows whether text cells are Base64.
  std::string out = R"({"ObjectType":"toDataset", "Direction":"odINOUT", "Encoded":")";
  out += encodeStrings ? "true" : "false";
  out += R"(", "ValueType":"ovDataSet", "resultdata":[{"fields":[)";
  for (int i = 0; i < dataset.fieldCount(); ++i) {
    const db::Field& f = dataset.field(i);
    if (i) out += ", ";
    // Primary, Required, ReadOnly and Autogeneration are "S" or "N" flags, and Precision is always
    // written as 0.
    out += R"({"Field":)" + quote(f.name()) + R"(, "Type":")" + db::fieldTypeName(f.dataType()) +
           R"(", "Primary":")" + (f.origin().primaryKey ? "S" : "N") + R"(", "Required":")" +
           (f.origin().notNull ? "S" : "N") + R"(", "Size":)" + std::to_string(f.size()) +
           R"(, "Precision":0, "ReadOnly":")" + (f.readOnly() ? "S" : "N") + R"(", "Autogeneration":")" +
           (f.origin().autoIncrement ? "S" : "N") + "\"}";
  }
  out += R"(], "buildside":"D"}, {"lines":[)";
  int line = 0;
  // Rows are read from first(). line counts from 0 and names each row's key, so the third row is
  // {"line2":[...]}. With no rows, lines is empty and the headers remain.
  for (dataset.first(); !dataset.eof(); dataset.next(), ++line) {
    if (line) out += ", ";
    out += "{\"line" + std::to_string(line) + "\":[";
    for (int i = 0; i < dataset.fieldCount(); ++i) {
      if (i) out += ", ";
      appendPackCell(out, dataset.field(i), encodeStrings);
    }
    out += "]}";
  }
  // Closes the lines array, its object, resultdata and the dataset object.
  return out + "]}]}";
}

}  // namespace rest
