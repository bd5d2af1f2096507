#pragma once
// A typed column of a dataset, seen through the dataset's current record.

#include <cstdint>
#include <string>

#include "platform/core/DateTime.h"
#include "platform/db/Variant.h"

namespace db {

class DataSet;

// The field types. How server columns map onto them is written once, in Query.cpp (columnSpec).
enum class FieldType {
  ftUnknown,
  ftString,
  ftFixedChar,
  ftMemo,
  ftWideString,
  ftWideMemo,
  ftSmallint,
  ftShortint,
  ftWord,
  ftInteger,
  ftAutoInc,
  ftLargeint,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftFMTBcd,
  ftDate,
  ftTime,
  ftDateTime,
  ftTimeStamp,
  ftBlob,
  ftBytes,
  ftVarBytes
};
using enum FieldType;

// "ftString", "ftInteger", ... for messages and tests.
const char* fieldTypeName(FieldType type);

// Where a query's column comes from; empty for computed columns and in-memory tables.
struct FieldOrigin {
  std::string database;
  std::string table;     // the table's alias in the statement
  std::string orgTable;  // the real table name
  std::string orgName;   // the real column name
  bool primaryKey = false;
  bool autoIncrement = false;
  bool notNull = false;
  bool hasDefault = true;
};

// A field belongs to its dataset, which creates and destroys it; references stay valid until the
// dataset is destroyed or reopened with a different column layout. Reading gives the value of the
// dataset's current record (the edit buffer while editing or inserting); reading with no current
// record gives Null. Writing needs the dataset in edit or insert state and the field not read-only,
// else it throws DbError; a value the field's type cannot hold throws ConversionError. Same thread
// as its dataset.
class Field {
 public:
  Field(DataSet& owner, int index, std::string name, FieldType type, int size);
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const std::string& name() const { return name_; }
  FieldType dataType() const { return type_; }
  // Characters for text types, bytes for binary types, 0 for the others.
  int size() const { return size_; }
  int index() const { return index_; }
  DataSet& dataSet() const { return owner_; }

  bool isNull() const;
  // The value in the field's own type: Int32 for ftSmallint/ftShortint/ftWord/ftInteger, Int64 for
  // ftLargeint/ftAutoInc, Double for ftFloat/ftCurrency/ftBCD/ftFMTBcd, Bool, DateTime for the date
  // and time types, Bytes for the binary types, Text for the rest; Null when null.
  Variant value() const;
  // The value converted (Variant rules); Null gives "", 0, 0.0, false, the zero DateTime.
  std::string asString() const;
  std::int32_t asInteger() const;
  std::int64_t asLargeInt() const;
  double asFloat() const;
  bool asBoolean() const;
  core::DateTime asDateTime() const;

  // Stores a value converted to the field's type (Null stores null).
  void setValue(const Variant& value);
  void setNull() { setValue(Variant()); }
  void setAsString(const std::string& value) { setValue(Variant(value)); }
  void setAsInteger(std::int32_t value) { setValue(Variant(value)); }
  void setAsLargeInt(std::int64_t value) { setValue(Variant(value)); }
  void setAsFloat(double value) { setValue(Variant(value)); }
  void setAsBoolean(bool value) { setValue(Variant(value)); }
  void setAsDateTime(const core::DateTime& value) { setValue(Variant(value)); }

  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool value) { readOnly_ = value; }
  // A required field must not be null when its record is posted (checked only when the dataset's
  // requiredFields option is on).
  bool required() const { return required_; }
  void setRequired(bool value) { required_ = value; }
  bool visible() const { return visible_; }
  void setVisible(bool value) { visible_ = value; }

  const FieldOrigin& origin() const { return origin_; }
  void setOrigin(FieldOrigin origin) { origin_ = std::move(origin); }

  // Converts a value to what a field of this type stores (see value()); throws ConversionError.
  static Variant coerce(FieldType type, const Variant& value);

 private:
  DataSet& owner_;
  int index_;
  std::string name_;
  FieldType type_;
  int size_;
  bool readOnly_ = false;
  bool required_ = false;
  bool visible_ = true;
  FieldOrigin origin_;
};

}  // namespace db
