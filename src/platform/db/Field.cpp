/*
 * Each accessor forwards to the owning DataSet with the field's own index, so a Field holds no
 * value itself and always reads or writes whatever record the dataset has current (or its edit
 * buffer). The asXxx readers turn a Null into the type's zero value instead of converting it.
 * Conversion into storage form is done by coerce, which maps every FieldType to one Variant type
 * and range-checks the three small integer types.
 */
#include "platform/db/Field.h"

#include <limits>

#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"

namespace db {
namespace {

// Converts first, then checks bounds, so the message shows the converted number: 200 for
// ftShortint throws "200 is not a valid value (-128 to 127)".
std::int32_t ranged(const Variant& v, std::int32_t low, std::int32_t high) {
  const std::int32_t i = v.toInt32();
  if (i < low || i > high)
    throw ConversionError(std::to_string(i) + " is not a valid value (" + std::to_string(low) + " to " +
                          std::to_string(high) + ")");
  return i;
}

}  // namespace

const char* fieldTypeName(FieldType t) {
  // The entries must stay in the same order as the FieldType enumerators, because the enum's
  // numeric value is used directly as the index.
  static const char* const names[] = {"ftUnknown",   "ftString",   "ftFixedChar", "ftMemo",    "ftWideString",
                                      "ftWideMemo",  "ftSmallint", "ftShortint",  "ftWord",    "ftInteger",
                                      "ftAutoInc",   "ftLargeint", "ftBoolean",   "ftFloat",   "ftCurrency",
                                      "ftBCD",       "ftFMTBcd",   "ftDate",      "ftTime",    "ftDateTime",
                                      "ftTimeStamp", "ftBlob",     "ftBytes",     "ftVarBytes"};
  const auto i = static_cast<std::size_t>(t);
  // Any value past the 24 entries falls back to "ftUnknown" rather than reading outside the table.
  return i < sizeof names / sizeof names[0] ? names[i] : "ftUnknown";
}

Field::Field(DataSet& owner, int index, std::string name, FieldType type, int size)
    : owner_(owner), index_(index), name_(std::move(name)), type_(type), size_(size) {}

bool Field::isNull() const { return owner_.fieldIsNull(index_); }
Variant Field::value() const { return owner_.currentValue(index_); }
std::string Field::asString() const { return owner_.fieldText(index_); }

std::int32_t Field::asInteger() const {
  const Variant v = value();
  // Null reads as 0 without calling toInt32, so a null field never raises a ConversionError here.
  return v.isNull() ? 0 : v.toInt32();
}

std::int64_t Field::asLargeInt() const {
  const Variant v = value();
  return v.isNull() ? 0 : v.toInt64();
}

double Field::asFloat() const {
  const Variant v = value();
  return v.isNull() ? 0.0 : v.toDouble();
}

bool Field::asBoolean() const {
  const Variant v = value();
  return v.isNull() ? false : v.toBool();
}

core::DateTime Field::asDateTime() const {
  const Variant v = value();
  return v.isNull() ? core::DateTime() : v.toDateTime();
}

void Field::setValue(const Variant& value) { owner_.setFieldValue(index_, value); }

Variant Field::coerce(FieldType type, const Variant& v) {
  // Null passes through for every type, which is how setNull() stores a null.
  if (v.isNull()) return v;
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftWideString:
    case ftWideMemo:
      // A Text value is returned as it is; anything else is turned into its text form.
      return v.type() == VariantType::Text ? v : Variant(v.toString());
    case ftShortint:
      return Variant(ranged(v, -128, 127));
    case ftSmallint:
      return Variant(ranged(v, -32768, 32767));
    case ftWord:
      return Variant(ranged(v, 0, 65535));
    case ftInteger:
      // Only the Variant's own int32 conversion applies here; no narrower range is checked.
      return Variant(v.toInt32());
    case ftAutoInc:
    case ftLargeint:
      return Variant(v.toInt64());
    case ftBoolean:
      return Variant(v.toBool());
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return Variant(v.toDouble());
    case ftDate:
      // Keeps only the date part, so a DateTime of 10:30 on some day is stored as that day.
      return Variant(v.toDateTime().date());
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return Variant(v.toDateTime());
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
      // A Bytes value is kept as it is; other values are wrapped from toBytes().
      return v.type() == VariantType::Bytes ? v : Variant(Bytes{v.toBytes()});
    case ftUnknown:
      return v;
  }
  return v;
}

}  // namespace db
