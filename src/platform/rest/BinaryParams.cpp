#include "platform/rest/BinaryParams.h"

#include <cstdint>
#include <optional>

#include "platform/core/Text.h"
#include "platform/core/Utf8Text.h"
#include "platform/core/Windows1252.h"

namespace rest {

namespace {

constexpr std::int32_t kVersion = 6;

// Value type codes of the stream whose value layout is known.
struct TypeCode {
  std::int32_t code;
  const char* name;
};
constexpr TypeCode kTypes[] = {{1, "ovString"},    {3, "ovInteger"}, {5, "ovBoolean"}, {6, "ovFloat"},
                               {11, "ovDateTime"}, {15, "ovBlob"},   {16, "ovMemo"},   {25, "ovLargeint"}};

const char* typeName(std::int32_t code) {
  for (const TypeCode& t : kTypes)
    if (t.code == code) return t.name;
  return nullptr;
}

std::int32_t typeCode(std::string_view name) {
  for (const TypeCode& t : kTypes)
    if (core::iequals(t.name, name)) return t.code;
  return 0;
}

// The byte of a character as the stream carries it. The five bytes the code page leaves unused are
// read as the C1 controls of the same number (U+0081 ...), so those controls go back as those bytes
// and a client's text comes back as it was sent. Nothing else: the partner files, which share the
// table, keep writing "?" for them.
std::optional<unsigned char> streamByte(char32_t c) {
  if (c >= 0x80 && c <= 0x9F && core::windows1252ToUnicode(static_cast<unsigned char>(c)) == c)
    return static_cast<unsigned char>(c);
  return core::unicodeToWindows1252(c);
}

// A character the code page lacks (or a byte that is no UTF-8) becomes "?", as Windows does.
std::string toWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = core::decodeUtf8At(text, i, c);
    i += n == 0 ? 1 : n;
    const auto byte = n == 0 ? std::nullopt : streamByte(c);
    out += byte ? static_cast<char>(*byte) : '?';
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool has(std::uint64_t n) const { return n <= bytes_.size() - pos_; }
  template <typename T>
  bool read(T& value) {
    if (!has(sizeof(T))) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      v |= std::uint64_t{static_cast<unsigned char>(bytes_[pos_ + i])} << (8 * i);
    value = static_cast<T>(v);
    pos_ += sizeof(T);
    return true;
  }
  bool text(std::uint64_t length, std::string& out) {
    if (!has(length)) return false;
    out.assign(bytes_.substr(pos_, length));
    pos_ += length;
    return true;
  }
  std::size_t left() const { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

template <typename T>
void put(std::string& out, T value) {
  const auto v = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool invalidStream(std::string& error) {
  error = "Invalid Stream...";
  return false;
}

// The value bytes of one parameter, by its type code; false when the stream ends before them.
bool readValue(Reader& in, std::int32_t valueType, WireValue& v) {
  switch (valueType) {
    case 1:
    case 15: {
      std::int64_t length = 0;
      std::string bytes;
      if (!in.read(length) || length < 0 || !in.text(static_cast<std::uint64_t>(length), bytes)) return false;
      v.text = valueType == 1 ? core::windows1252ToUtf8(bytes) : std::move(bytes);
      break;
    }
    case 5: {
      std::uint8_t b = 0, undefined = 0;
      if (!in.read(b) || !in.read(undefined)) return false;
      v.kind = WireValue::Boolean;
      v.boolean = b != 0;
      break;
    }
    case 3: {
      std::int32_t i = 0;
      if (!in.read(i)) return false;
      v.kind = WireValue::Integer;
      v.integer = i;
      break;
    }
    case 25: {
      std::int64_t i = 0;
      if (!in.read(i)) return false;
      v.kind = WireValue::Integer;
      v.integer = i;
      break;
    }
    case 11: {
      std::int64_t ms = 0;
      if (!in.read(ms)) return false;
      v.kind = ms == 0 ? WireValue::Null : WireValue::Integer;
      v.integer = ms;
      break;
    }
    case 6: {
      std::int32_t length = 0;
      if (!in.read(length) || length < 0 || !in.text(static_cast<std::uint64_t>(length), v.text))
        return false;
      // Null is written as "D" or as one zero byte.
      if (v.text == "D" || v.text == std::string(1, '\0')) v.kind = WireValue::Null;
      break;
    }
    default:  // memos carry no value bytes
      v.kind = WireValue::Null;
  }
  return true;
}

// One parameter: its name, direction, flags and type, then its value.
bool readParam(Reader& in, WireParam& p, std::string& error) {
  WireValue& v = p.value;
  std::int64_t nameLength = 0;
  std::int32_t direction = 0, mode = 0, objectType = 0, valueType = 0;
  std::uint8_t flag = 0, spare = 0;
  if (!in.read(nameLength) || nameLength < 0 || !in.text(static_cast<std::uint64_t>(nameLength), p.name) ||
      !in.read(direction) || !in.read(flag) || !in.read(spare) || !in.read(mode) || !in.read(objectType) ||
      !in.read(valueType))
    return invalidStream(error);
  const char* type = typeName(valueType);
  if (!type) {
    error = "Tipo de valor " + std::to_string(valueType) + " de \"" + p.name +
            "\" não suportado no fluxo binário";
    return false;
  }
  p.name = core::windows1252ToUtf8(p.name);
  v.isParamObject = true;
  v.encoded = flag != 0;
  v.valueType = type;
  v.direction = direction == 1 ? "odOUT" : direction == 2 ? "odINOUT" : "odIN";
  if (!readValue(in, valueType, v)) return invalidStream(error);
  return true;
}

}  // namespace

bool readBinaryParams(std::string_view stream, std::vector<WireParam>& params, std::string& error) {
  Reader in(stream);
  std::int32_t version = 0, records = 0, count = 0;
  std::int64_t size = 0;
  if (!in.read(version) || !in.read(records) || !in.read(count) || !in.read(size) || size < 0 ||
      static_cast<std::uint64_t>(size) != in.left() || count < 0)
    return invalidStream(error);
  if (version != kVersion) {
    error = "Versão " + std::to_string(version) + " do fluxo binário não suportada";
    return false;
  }
  for (std::int32_t n = 0; n < count; ++n) {
    WireParam p;
    if (!readParam(in, p, error)) return false;
    params.push_back(std::move(p));
  }
  if (in.left() != 0) return invalidStream(error);
  return true;
}

namespace {

// The type code an out parameter is written with: the one its request named, or one of its type.
std::int32_t wireTypeCode(const Param& param) {
  std::int32_t code = typeCode(param.requestValueType());
  if (code == 0 || code == 16) {
    switch (param.type()) {
      case ovInteger:
        code = 3;
        break;
      case ovLargeint:
        code = 25;
        break;
      case ovBoolean:
        code = 5;
        break;
      default:
        code = 1;
    }
  }
  return code;
}

// A value that is no whole number is written as 0.
std::int64_t largeIntOrZero(const Param& param) {
  try {
    return param.asLargeInt();
  } catch (const std::exception&) {
    return 0;
  }
}

// The value bytes of an out parameter under its type code.
void putValue(std::string& body, std::int32_t code, const Param& param) {
  switch (code) {
    case 5:
      put<std::uint8_t>(body, param.asBoolean() ? 1 : 0);
      put<std::uint8_t>(body, 0);
      break;
    case 3:
    case 25: {
      const std::int64_t value = largeIntOrZero(param);
      if (code == 3)
        put<std::int32_t>(body, static_cast<std::int32_t>(value));
      else
        put<std::int64_t>(body, value);
      break;
    }
    case 6: {
      const std::string text = param.isNull() ? "D" : param.asString();
      put<std::int32_t>(body, static_cast<std::int32_t>(text.size()));
      body += text;
      break;
    }
    case 11: {
      const std::int64_t value = largeIntOrZero(param);
      put<std::int64_t>(body, value);
      break;
    }
    default: {
      const std::string text = code == 15 ? param.asString() : toWindows1252(param.asString());
      put<std::int64_t>(body, static_cast<std::int64_t>(text.size()));
      body += text;
    }
  }
}

}  // namespace

std::string writeBinaryParams(const Params& params) {
  std::string body;
  std::int32_t count = 0;
  for (const Param& param : params.items()) {
    if (!param.isOut()) continue;
    ++count;
    const std::int32_t code = wireTypeCode(param);
    // In the code page the reader takes names in.
    const std::string name = toWindows1252(core::upperAscii(param.name()));
    put<std::int64_t>(body, static_cast<std::int64_t>(name.size()));
    body += name;
    put<std::int32_t>(body, param.direction() == pdInOut ? 2 : 1);
    const bool encoded = code == 1 || code == 15 ? param.encoded() : false;
    put<std::uint8_t>(body, encoded ? 1 : 0);
    put<std::uint8_t>(body, 0);
    put<std::int32_t>(body, 0);  // Dataware mode
    put<std::int32_t>(body, 1);  // toParam
    put<std::int32_t>(body, code);
    putValue(body, code, param);
  }
  std::string out;
  put<std::int32_t>(out, kVersion);
  put<std::int32_t>(out, 0);
  put<std::int32_t>(out, count);
  put<std::int64_t>(out, static_cast<std::int64_t>(body.size()));
  return out + body;
}

}  // namespace rest
