#include "platform/db/Variant.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/core/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/Internal.h"

namespace db {
namespace {

const char* typeName(VariantType t) {
  switch (t) {
    case VariantType::Null:
      return "Null";
    case VariantType::Bool:
      return "Boolean";
    case VariantType::Int32:
      return "Integer";
    case VariantType::Int64:
      return "Int64";
    case VariantType::Double:
      return "Double";
    case VariantType::Text:
      return "String";
    case VariantType::DateTime:
      return "Date";
    case VariantType::Bytes:
      return "Bytes";
  }
  return "?";
}

[[noreturn]] void cannot(VariantType from, const char* to) {
  throw ConversionError(std::string("Could not convert variant of type (") + typeName(from) +
                        ") into type (" + to + ")");
}

[[noreturn]] void badText(const std::string& text, const char* to) {
  throw ConversionError("Could not convert variant of type (String) into type (" + std::string(to) + "): '" +
                        text + "'");
}

[[noreturn]] void overflow() { throw ConversionError("Invalid variant operation: overflow"); }

// Round half to even, as the original's variant conversion does.
std::int64_t roundToInt64(double v) {
  if (!std::isfinite(v)) overflow();
  const double r = std::nearbyint(v);
  if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) overflow();
  return static_cast<std::int64_t>(r);
}

std::string formatDouble(double v) {
  // Up to 15 significant digits, general format, regional decimal ",".
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", v);
  std::string s(buf);
  const auto e = s.find('E');
  std::string mantissa = s.substr(0, e), exponent = e == std::string::npos ? "" : s.substr(e + 1);
  if (mantissa.find('.') != std::string::npos) {
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  for (char& c : mantissa)
    if (c == '.') c = ',';
  if (exponent.empty()) return mantissa;
  const bool negative = exponent[0] == '-';
  std::size_t i = (exponent[0] == '+' || exponent[0] == '-') ? 1 : 0;
  while (i + 1 < exponent.size() && exponent[i] == '0') ++i;
  return mantissa + "E" + (negative ? "-" : "") + exponent.substr(i);
}

std::string formatDateTime(const core::DateTime& v) {
  char buf[40];
  const bool hasTime = v.timeOfDay() != core::DateTime();
  const bool hasDate = v.date() != core::DateTime();
  if (!hasDate && hasTime) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", v.hour(), v.minute(), v.second());
  } else if (!hasTime) {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", v.day(), v.month(), v.year());
  } else {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", v.day(), v.month(), v.year(), v.hour(),
                  v.minute(), v.second());
  }
  return buf;
}

internal::ParsedNumber numberFromText(const std::string& text, const char* to) {
  const auto n = internal::parseNumber(text);
  if (!n) badText(text, to);
  return *n;
}

}  // namespace

bool Variant::isNumeric() const {
  return type_ == VariantType::Int32 || type_ == VariantType::Int64 || type_ == VariantType::Double;
}

bool Variant::toBool() const {
  switch (type_) {
    case VariantType::Bool:
      return u_.b;
    case VariantType::Int32:
      return u_.i32 != 0;
    case VariantType::Int64:
      return u_.i64 != 0;
    case VariantType::Double:
      return u_.d != 0;
    case VariantType::Text: {
      const std::string t = core::lowerAscii(core::trim(text_, core::Blanks::Whitespace));
      if (t == "true") return true;
      if (t == "false") return false;
      return numberFromText(text_, "Boolean").value != 0;
    }
    default:
      cannot(type_, "Boolean");
  }
}

std::int64_t Variant::toInt64() const {
  switch (type_) {
    case VariantType::Bool:
      return u_.b ? -1 : 0;  // the original's True is -1 as a number
    case VariantType::Int32:
      return u_.i32;
    case VariantType::Int64:
      return u_.i64;
    case VariantType::Double:
      return roundToInt64(u_.d);
    case VariantType::DateTime:
      return roundToInt64(core::DateTime::fromMSecsSinceEpoch(u_.ms).toDays());
    case VariantType::Text: {
      const auto n = numberFromText(text_, "Int64");
      return n.isWhole ? n.whole : roundToInt64(n.value);
    }
    default:
      cannot(type_, "Int64");
  }
}

std::int32_t Variant::toInt32() const {
  if (type_ == VariantType::Int32) return u_.i32;
  if (type_ == VariantType::Null || type_ == VariantType::Bytes) cannot(type_, "Integer");
  const std::int64_t v = toInt64();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    overflow();
  return static_cast<std::int32_t>(v);
}

double Variant::toDouble() const {
  switch (type_) {
    case VariantType::Bool:
      return u_.b ? -1 : 0;
    case VariantType::Int32:
      return u_.i32;
    case VariantType::Int64:
      return static_cast<double>(u_.i64);
    case VariantType::Double:
      return u_.d;
    case VariantType::DateTime:
      return core::DateTime::fromMSecsSinceEpoch(u_.ms).toDays();
    case VariantType::Text:
      return numberFromText(text_, "Double").value;
    default:
      cannot(type_, "Double");
  }
}

std::string Variant::toString() const {
  switch (type_) {
    case VariantType::Null:
      return std::string();
    case VariantType::Bool:
      return u_.b ? "True" : "False";
    case VariantType::Int32:
      return std::to_string(u_.i32);
    case VariantType::Int64:
      return std::to_string(u_.i64);
    case VariantType::Double:
      return formatDouble(u_.d);
    case VariantType::DateTime:
      return formatDateTime(core::DateTime::fromMSecsSinceEpoch(u_.ms));
    case VariantType::Text:
    case VariantType::Bytes:
      return text_;
  }
  return std::string();
}

core::DateTime Variant::toDateTime() const {
  switch (type_) {
    case VariantType::DateTime:
      return core::DateTime::fromMSecsSinceEpoch(u_.ms);
    case VariantType::Int32:
    case VariantType::Int64:
    case VariantType::Double:
      return core::DateTime::fromDays(toDouble());
    case VariantType::Text: {
      const auto d = internal::parseDateTimeText(text_);
      if (!d) badText(text_, "Date");
      return *d;
    }
    default:
      cannot(type_, "Date");
  }
}

std::string Variant::toBytes() const { return toString(); }

int Variant::compare(const Variant& o) const {
  auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  if (isNull() || o.isNull()) return sign(isNull() ? 0 : 1, o.isNull() ? 0 : 1);
  const bool textual = type_ == VariantType::Text || type_ == VariantType::Bytes;
  const bool otherTextual = o.type_ == VariantType::Text || o.type_ == VariantType::Bytes;
  if (textual && otherTextual) return sign(text_.compare(o.text_), 0);
  if (type_ == VariantType::DateTime || o.type_ == VariantType::DateTime)
    return sign(toDateTime().msecsSinceEpoch(), o.toDateTime().msecsSinceEpoch());
  // A Boolean meets anything as a Boolean, so that `Ativo = 1` holds for a true field.
  if (type_ == VariantType::Bool || o.type_ == VariantType::Bool)
    return sign(toBool() ? 1 : 0, o.toBool() ? 1 : 0);
  const bool whole = type_ != VariantType::Double && o.type_ != VariantType::Double;
  if (whole && !textual && !otherTextual) return sign(toInt64(), o.toInt64());
  if (textual || otherTextual) {
    // A text meeting a number: whole texts compare exactly, others as doubles.
    const Variant& t = textual ? *this : o;
    const auto n = internal::parseNumber(t.text_);
    if (!n) badText(t.text_, "Double");
    const Variant& other = textual ? o : *this;
    if (n->isWhole && other.type_ != VariantType::Double) {
      const int r = sign(n->whole, other.toInt64());
      return textual ? r : -r;
    }
  }
  return sign(toDouble(), o.toDouble());
}

bool Variant::equals(const Variant& o) const {
  if (isNull() || o.isNull()) return isNull() && o.isNull();
  return compare(o) == 0;
}

}  // namespace db
