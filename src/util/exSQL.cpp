#include "util/exSQL.h"

#include <algorithm>

#include "platform/db/Literals.h"
#include "util/Formatos.h"
#include "util/UtilQv_Unicode.h"

using db::FieldType;

namespace {

bool isWhole(FieldType t) {
  return t == db::ftSmallint || t == db::ftInteger || t == db::ftWord || t == db::ftAutoInc ||
         t == db::ftLargeint;
}

// The double as "#####0.00" with the decimal point SQL needs.
std::string sqlDecimal(double value) {
  std::string text = FormatFloat("#####0.00", value);
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

}  // namespace

void OpenDataSet(db::DataSet& dataSet) {
  dataSet.open();
  dataSet.setTag(1);
}

std::int32_t FieldIndexByName(const db::DataSet& dataSet, const std::string& name) {
  const std::string wanted = LowerCaseText(name);
  for (int i = 0; i < dataSet.fieldCount(); ++i)
    if (LowerCaseText(dataSet.field(i).name()) == wanted) return i;
  return -1;
}

bool GetFieldBool(const db::Field& field) {
  try {
    if (field.isNull()) return false;
    switch (field.dataType()) {
      case db::ftString:
        return field.asString() == "1";
      case db::ftBoolean:
        return field.asBoolean();
      default:
        return field.value().equals(db::Variant(std::int32_t{1}));
    }
  } catch (...) {
    return false;
  }
}

std::int32_t GetFieldInt(const db::Field& field) {
  try {
    if (field.isNull() || field.asString().empty()) return 0;
    return field.value().toInt32();
  } catch (...) {
    return 0;
  }
}

std::int64_t GetFieldInt64(const db::Field& field) {
  try {
    return field.isNull() ? 0 : field.value().toInt64();
  } catch (...) {
    return 0;
  }
}

double GetFieldFloat(const db::Field& field) {
  try {
    return field.isNull() ? 0.0 : field.value().toDouble();
  } catch (...) {
    return 0.0;
  }
}

void SetFieldBool(db::Field& field, bool value) {
  try {
    switch (field.dataType()) {
      case db::ftString:
        field.setAsString(value ? "1" : "0");
        break;
      case db::ftBoolean:
        field.setAsBoolean(value);
        break;
      default:
        field.setAsInteger(value ? 1 : 0);
        break;
    }
  } catch (...) {
    try {
      field.setNull();
    } catch (...) {
    }
  }
}

void SetFieldInt(db::Field& field, std::int32_t value) { field.setAsInteger(value); }
void SetFieldInt64(db::Field& field, std::int64_t value) { field.setAsLargeInt(value); }
void SetFieldFloat(db::Field& field, double value) { field.setAsFloat(value); }

std::string FieldDisplayText(const db::Field& field) {
  try {
    const FieldType type = field.dataType();
    const bool null = field.isNull();
    switch (type) {
      case db::ftString:
      case db::ftFixedChar:
      case db::ftMemo:
        return field.asString();
      case db::ftSmallint:
      case db::ftInteger:
      case db::ftWord:
      case db::ftAutoInc:
      case db::ftLargeint:
      case db::ftShortint:
        return null ? "0" : FormatFloat("###.##", static_cast<double>(field.asLargeInt()));
      case db::ftBoolean:
        return !null && field.asBoolean() ? "Sim" : "Não";
      case db::ftFloat:
      case db::ftCurrency:
        return null ? "0,00" : FormatFloat("###,##0.00", field.asFloat());
      case db::ftDate:
        return null ? "" : FormatDateTime("dd/mm/yy", field.asDateTime());
      case db::ftTime:
        return null ? "" : FormatDateTime("hh:nn:ss", field.asDateTime());
      case db::ftDateTime:
      case db::ftTimeStamp:
        return null ? "" : FormatDateTime("dd/mm/yy hh:nn:ss", field.asDateTime());
      default:
        return "";
    }
  } catch (...) {
    return "";
  }
}

std::string FieldSqlValue(const db::Field& field) {
  try {
    const FieldType type = field.dataType();
    const bool null = field.isNull();
    if (isWhole(type) || type == db::ftShortint) return null ? "0" : field.asString();
    switch (type) {
      case db::ftString:
      case db::ftFixedChar:
      case db::ftMemo:
        return null ? "Null" : db::quoteText(field.asString());
      case db::ftBoolean:
        return !null && field.asBoolean() ? "True" : "False";
      case db::ftFloat:
      case db::ftCurrency:
        return null ? "0.00" : sqlDecimal(field.asFloat());
      case db::ftDate:
        return null ? "Null" : db::quoteText(FormatDateTime("yyyy-mm-dd", field.asDateTime()));
      case db::ftTime:
        return null ? "Null" : db::quoteText(FormatDateTime("hh:nn:ss", field.asDateTime()));
      case db::ftDateTime:
      case db::ftTimeStamp:
        return null ? "Null" : db::quoteText(FormatDateTime("yyyy-mm-dd hh:nn:ss", field.asDateTime()));
      default:
        return "Null";
    }
  } catch (...) {
    return "Null";
  }
}
