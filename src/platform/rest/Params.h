#pragma once
// Typed parameter lists of the REST events: each event declares its IN and OUT parameters with a
// value type; the request fills the IN values, the handler reads them and writes the OUT values.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rest {

// Value types of a parameter, named as on the wire ("ovString", ...).
enum ObjectValue { ovString, ovInteger, ovLargeint, ovBoolean, ovFloat, ovDateTime };
enum ParamDirection { pdIn, pdOut, pdInOut };

const char* valueTypeName(ObjectValue type);

// One parameter. An IN value arrives as text or as a JSON number or Boolean (kept as such) and is
// converted when the handler reads it; a value never given (or sent as null) reads as an empty text
// and as 0. Not thread-safe (one request, one thread).
class Param {
 public:
  Param(std::string name, ObjectValue type, ParamDirection direction, bool encoded = false)
      : name_(std::move(name)), type_(type), direction_(direction), encoded_(encoded) {}

  const std::string& name() const { return name_; }
  ObjectValue type() const { return type_; }
  ParamDirection direction() const { return direction_; }
  void setDirection(ParamDirection direction) { direction_ = direction; }
  bool isIn() const { return direction_ != pdOut; }
  bool isOut() const { return direction_ != pdIn; }
  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  // Whether the request (for IN) or the handler (for OUT) gave a value.
  bool assigned() const { return !isNull(); }

  // Whether a text value travels as Base64 of its UTF-8 bytes: the flag the request carried for
  // this parameter, else the declared one.
  bool encoded() const { return encoded_; }
  void setEncoded(bool on) { encoded_ = on; }
  // Whether the request named this parameter (its answer then names it in lower case).
  bool fromRequest() const { return fromRequest_; }
  void setFromRequest(bool on) { fromRequest_ = on; }
  // The value type the request's parameter object gave ("ovBlob", ...); empty when none.
  const std::string& requestValueType() const { return requestValueType_; }
  void setRequestValueType(std::string type) { requestValueType_ = std::move(type); }

  std::string asString() const;
  // Whole-text conversions: an empty or missing value is 0; any other text that is not a whole
  // number in range throws std::invalid_argument "'x' is not a valid integer value".
  std::int32_t asInteger() const;
  std::int64_t asLargeInt() const;
  // "true"/"1" (any case) or a non-zero number.
  bool asBoolean() const;

  void setAsString(std::string value) { value_ = std::move(value); }
  void setAsInteger(std::int32_t value) { value_ = std::int64_t{value}; }
  void setAsLargeInt(std::int64_t value) { value_ = value; }
  void setAsBoolean(bool value) { value_ = value; }
  // A text given as its Base64 form, which an answer that carries it Encoded writes as it stands
  // (see travelsEncoded in Envelope.h); asString() decodes it.
  void setAsBase64Text(std::string base64) { value_ = Base64Text{std::move(base64)}; }
  const std::string* base64Text() const {
    const auto* held = std::get_if<Base64Text>(&value_);
    return held ? &held->text : nullptr;
  }
  void clear() { value_ = std::monostate{}; }

  // The value as compact JSON of its declared type: a number for the integer types (0 when unset
  // or not a number), true/false for Booleans, a string otherwise (empty when unset).
  std::string toJson() const;

 private:
  std::string name_;
  ObjectValue type_;
  ParamDirection direction_;
  bool encoded_ = false;
  bool fromRequest_ = false;
  std::string requestValueType_;
  struct Base64Text {
    std::string text;
  };
  std::variant<std::monostate, std::string, std::int64_t, bool, Base64Text> value_;
};

// The parameters of one request: the event's declared ones in their order, then any the request
// brought that the event does not declare (as IN texts). Names compare without regard to case.
class Params {
 public:
  Param& add(std::string name, ObjectValue type, ParamDirection direction, bool encoded = false);
  Param* find(std::string_view name);
  const Param* find(std::string_view name) const;
  // Throws std::invalid_argument "Parameter X not found".
  Param& byName(std::string_view name);
  // Shortcut for find(name) != nullptr && it was given a value.
  bool has(std::string_view name) const;

  std::vector<Param>& items() { return items_; }
  const std::vector<Param>& items() const { return items_; }

  // The request's dwencodestrings: whether the answer's envelope carries Encoded texts as Base64.
  bool encodeStrings() const { return encodeStrings_; }
  void setEncodeStrings(bool on) { encodeStrings_ = on; }

 private:
  std::vector<Param> items_;
  bool encodeStrings_ = true;
};

// Appends the text as a JSON string (quotes included): the short escapes, other characters below
// 32 as \u00XX, and every byte that is not part of well-formed UTF-8 as U+FFFD, so the answer is
// always valid UTF-8. Any thread.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace rest
