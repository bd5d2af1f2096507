#pragma once
// A dynamically typed value: what a field holds, what a parameter carries.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/DateTime.h"

namespace db {

enum class VariantType { Null, Bool, Int32, Int64, Double, Text, DateTime, Bytes };

// Binary data, kept apart from text so that a Variant knows which of the two it holds.
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

// A value class (copyable, movable, no shared state); any thread.
// Conversions follow the original's variant rules and throw ConversionError when impossible:
// - text is parsed: numbers with "." or "," as the decimal separator (no grouping), blanks around
//   allowed; Booleans "True"/"False" (any case) or a number (non-zero is true); date-times in
//   "dd/mm/yyyy[ hh:nn[:ss]]" or "yyyy-mm-dd[ hh:nn:ss[.zzz]]" form;
// - a fractional number converted to a whole number rounds half to even (2.5 -> 2, 3.5 -> 4);
//   a value outside the target range throws;
// - a date-time as a number is its fractional days since 30/12/1899, and back;
// - toString of a double uses up to 15 significant digits and the regional "," (1234.5 ->
//   "1234,5"); of a Boolean "True"/"False"; of a date-time "dd/mm/yyyy hh:nn:ss" (date alone at
//   midnight, time alone on the zero date); of Null the empty text.
// - toBool/toInt*/toDouble/toDateTime of Null throw; callers test isNull() first.
class Variant {
 public:
  Variant() = default;
  Variant(bool v) : type_(VariantType::Bool) { u_.b = v; }
  Variant(std::int32_t v) : type_(VariantType::Int32) { u_.i32 = v; }
  Variant(std::int64_t v) : type_(VariantType::Int64) { u_.i64 = v; }
  Variant(double v) : type_(VariantType::Double) { u_.d = v; }
  Variant(std::string v) : type_(VariantType::Text), text_(std::move(v)) {}
  Variant(std::string_view v) : type_(VariantType::Text), text_(v) {}
  Variant(const char* v) : type_(VariantType::Text), text_(v) {}
  Variant(const core::DateTime& v) : type_(VariantType::DateTime) { u_.ms = v.msecsSinceEpoch(); }
  Variant(Bytes v) : type_(VariantType::Bytes), text_(std::move(v.data)) {}

  static Variant null() { return Variant(); }

  VariantType type() const { return type_; }
  bool isNull() const { return type_ == VariantType::Null; }
  // True for Int32, Int64 and Double.
  bool isNumeric() const;

  bool toBool() const;
  std::int32_t toInt32() const;
  std::int64_t toInt64() const;
  double toDouble() const;
  std::string toString() const;
  core::DateTime toDateTime() const;
  // The raw bytes of a Bytes or Text value; other types give their toString().
  std::string toBytes() const;

  // Equality as the original's variant comparison: numbers (and texts that parse as numbers when
  // compared with numbers) compare by value, texts compare exactly, Null equals only Null. A
  // comparison that needs an impossible conversion throws ConversionError.
  bool equals(const Variant& other) const;
  // Ordering for filters and locate: -1, 0, 1; same conversion rules as equals(); Null sorts first.
  int compare(const Variant& other) const;

 private:
  VariantType type_ = VariantType::Null;
  union {
    bool b;
    std::int32_t i32;
    std::int64_t i64;
    double d;
    std::int64_t ms;  // DateTime as milliseconds since 1970 on the civil clock
  } u_{};
  std::string text_;  // Text and Bytes
};

}  // namespace db
