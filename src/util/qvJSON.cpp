#include "util/qvJSON.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/core/Text.h"
#include "util/Formatos.h"
#include "util/UtilQv_Texto.h"
#include "util/qvJSON_Writer.h"

namespace {

std::string TrimmedLower(const std::string& text) {
  return core::lowerAscii(core::trim(text, core::Blanks::Controls));
}

template <typename Int>
void AppendInteger(std::string& out, Int value) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void AppendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";  // JSON has no NaN or infinity
    return;
  }
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void AppendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// yyyy-mm-ddThh:nn:ss.zzzZ of the stored local value.
void AppendDateTime(std::string& out, const core::DateTime& t) {
  out += '"';
  const int year = t.year();
  if (year >= 0 && year <= 9999) {
    AppendTwoDigits(out, year / 100);
    AppendTwoDigits(out, year % 100);
  } else {
    AppendInteger(out, year);
  }
  out += '-';
  AppendTwoDigits(out, t.month());
  out += '-';
  AppendTwoDigits(out, t.day());
  out += 'T';
  AppendTwoDigits(out, t.hour());
  out += ':';
  AppendTwoDigits(out, t.minute());
  out += ':';
  AppendTwoDigits(out, t.second());
  out += '.';
  const int ms = t.msec();
  out += static_cast<char>('0' + ms / 100);
  AppendTwoDigits(out, ms % 100);
  out += "Z\"";
}

// Standard Base64 with "=" padding and CR LF after every 76 characters written, as a JSON string.
void AppendBase64(std::string& out, std::string_view bytes, const JsonEscaping& how) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4 * 78 / 76 + 2);
  int lineChars = 0;
  const auto put = [&](char c) {
    text += c;
    if (++lineChars == 76) {
      text += "\r\n";
      lineChars = 0;
    }
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    put(kAlphabet[(n >> 18) & 63]);
    put(kAlphabet[(n >> 12) & 63]);
    put(kAlphabet[(n >> 6) & 63]);
    put(kAlphabet[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    put(kAlphabet[(n >> 18) & 63]);
    put(kAlphabet[(n >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    put('=');
  }
  // The writer escapes "/" and the line breaks like in every other string.
  AppendJsonString(out, text, how);
}

void AppendFieldValue(std::string& out, const db::Field& field, const JsonEscaping& how) {
  const db::Variant value = field.value();
  if (value.isNull()) {
    out += "null";
    return;
  }
  switch (field.dataType()) {
    case db::ftString:
    case db::ftMemo:
    case db::ftWideString:
    case db::ftWideMemo:
      AppendJsonString(out, value.toString(), how);
      break;
    case db::ftSmallint:
    case db::ftShortint:
    case db::ftInteger:
      AppendInteger(out, value.toInt32());
      break;
    case db::ftLargeint:
    case db::ftAutoInc:
      AppendInteger(out, value.toInt64());
      break;
    case db::ftBoolean:
      // Fields carry no origin text, so the kind is always Unknown: true/false.
      out += value.toBool() ? "true" : "false";
      break;
    case db::ftFloat:
    case db::ftBCD:
    case db::ftFMTBcd:
      AppendDouble(out, value.toDouble());
      break;
    case db::ftCurrency:
      AppendJsonString(out, FormatFloat("0.00##", value.toDouble()), how);
      break;
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
    case db::ftTimeStamp:
      AppendDateTime(out, value.toDateTime());
      break;
    case db::ftBlob:
      AppendBase64(out, value.toBytes(), how);
      break;
    default:
      throw EDataSetConverterException("Tipo desconhecido para o campo \"" + field.name() + "\"");
  }
}

void AppendRecord(std::string& out, const std::vector<const db::Field*>& fields,
                  const JsonEscaping& how = JsonEscaping::Padrao) {
  out += '{';
  bool first = true;
  for (const db::Field* field : fields) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, field->name(), how);
    out += ':';
    AppendFieldValue(out, *field, how);
  }
  out += '}';
}

std::vector<const db::Field*> VisibleFields(const db::DataSet& dataSet) {
  std::vector<const db::Field*> out;
  for (int i = 0; i < dataSet.fieldCount(); ++i) {
    const db::Field& field = dataSet.field(i);
    if (field.visible()) out.push_back(&field);
  }
  return out;
}

bool HasCurrentRecord(const db::DataSet* dataSet) {
  return dataSet != nullptr && dataSet->active() && !dataSet->isEmpty();
}

// Puts the dataset back on the record it was on, however the walk ends.
class CursorGuard {
 public:
  explicit CursorGuard(db::DataSet& dataSet) : dataSet_(dataSet), recNo_(dataSet.recNo()) {}
  ~CursorGuard() {
    try {
      if (dataSet_.active() && recNo_ >= 1 && recNo_ <= dataSet_.recordCount()) dataSet_.setRecNo(recNo_);
    } catch (...) {
      // Restoring is best effort; a destructor must not throw.
    }
  }
  CursorGuard(const CursorGuard&) = delete;
  CursorGuard& operator=(const CursorGuard&) = delete;

 private:
  db::DataSet& dataSet_;
  int recNo_;
};

}  // namespace

BooleanFieldKind BooleanFieldKindOf(const std::string& originText) {
  const std::string kind = TrimmedLower(originText);
  if (kind == "boolean") return BooleanFieldKind::Boolean;
  if (kind == "integer") return BooleanFieldKind::Integer;
  return BooleanFieldKind::Unknown;
}

NestedDataSetKind NestedDataSetKindOf(const std::string& originText) {
  const std::string kind = TrimmedLower(originText);
  if (kind == "jsonobject") return NestedDataSetKind::JSONObject;
  if (kind == "jsonarray") return NestedDataSetKind::JSONArray;
  return NestedDataSetKind::Unknown;
}

std::optional<std::string> DataSetToJSONObject(db::DataSet* dataSet) {
  if (!HasCurrentRecord(dataSet)) return std::nullopt;
  std::string out;
  AppendRecord(out, VisibleFields(*dataSet));
  return out;
}

namespace {

// The records as a JSON array into `out`; with `flush`, handed over and cleared after each record
// and after the closing bracket.
void WriteRecords(db::DataSet& dataSet, const JsonEscaping& how, std::string& out,
                  const std::function<void(std::string_view)>* flush) {
  const std::vector<const db::Field*> fields = VisibleFields(dataSet);
  const CursorGuard guard(dataSet);
  out += '[';
  bool first = true;
  for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
    if (!first) out += ',';
    AppendRecord(out, fields, how);
    if (first && !flush) {
      // Size the text once from the first record instead of growing it by copies.
      const auto records = static_cast<std::size_t>(dataSet.recordCount());
      out.reserve(out.size() * records + out.size() * records / 4 + 16);
    }
    first = false;
    if (flush) {
      (*flush)(out);
      out.clear();
    }
  }
  out += ']';
  if (flush) (*flush)(out);
}

}  // namespace

std::optional<std::string> DataSetToJSONArray(db::DataSet* dataSet) {
  if (!HasCurrentRecord(dataSet)) return std::nullopt;
  std::string out;
  WriteRecords(*dataSet, JsonEscaping::Padrao, out, nullptr);
  return out;
}

bool WriteDataSetJSONArray(db::DataSet* dataSet, const JsonEscaping& how,
                           const std::function<void(std::string_view)>& out) {
  if (!HasCurrentRecord(dataSet)) return false;
  std::string record;
  WriteRecords(*dataSet, how, record, &out);
  return true;
}
