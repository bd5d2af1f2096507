#pragma once
// Typed parameter lists of the REST events: each event declares its IN and OUT parameters with a
// value type; the request fills the IN values, the handler reads them and writes the OUT values.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace rest {

// Value types of a parameter: 32-bit integer, 64-bit integer, text.
enum ObjectValue { ovString, ovInteger, ovLargeint };
enum ParamDirection { pdIn, pdOut };

// One parameter. An IN value arrives as text (or as a JSON number, kept as a number) and is
// converted when the handler reads it; a value never given reads as an empty text and as 0.
// Not thread-safe (one request, one thread).
class Param {
 public:
  Param(std::string name, ObjectValue type, ParamDirection direction)
      : name_(std::move(name)), type_(type), direction_(direction) {}

  const std::string& name() const { return name_; }
  ObjectValue type() const { return type_; }
  ParamDirection direction() const { return direction_; }
  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  // Whether the request (for IN) or the handler (for OUT) gave a value.
  bool assigned() const { return !isNull(); }

  std::string asString() const;
  // Whole-text conversions: an empty or missing value is 0; any other text that is not a whole
  // number in range throws std::invalid_argument "'x' is not a valid integer value".
  std::int32_t asInteger() const;
  std::int64_t asLargeInt() const;

  void setAsString(std::string value) { value_ = std::move(value); }
  void setAsInteger(std::int32_t value) { value_ = std::int64_t{value}; }
  void setAsLargeInt(std::int64_t value) { value_ = value; }
  void clear() { value_ = std::monostate{}; }

  // The value as JSON of its declared type: a number for the integer types (0 when unset or not a
  // number), a string otherwise (empty when unset).
  std::string toJson() const;

 private:
  std::string name_;
  ObjectValue type_;
  ParamDirection direction_;
  std::variant<std::monostate, std::string, std::int64_t> value_;
};

// The parameters of one request: the event's declared ones in their order, then any the request
// brought that the event does not declare (as IN texts). Names compare without regard to case.
class Params {
 public:
  Param& add(std::string name, ObjectValue type, ParamDirection direction);
  Param* find(const std::string& name);
  const Param* find(const std::string& name) const;
  // Throws std::invalid_argument "Parameter X not found".
  Param& byName(const std::string& name);
  // Shortcut for find(name) != nullptr && it was given a value.
  bool has(const std::string& name) const;

  std::vector<Param>& items() { return items_; }
  const std::vector<Param>& items() const { return items_; }

 private:
  std::vector<Param> items_;
};

// Appends the text as a JSON string (quotes included). Any thread.
void appendJsonString(std::string& out, const std::string& text);

}  // namespace rest
