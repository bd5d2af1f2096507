/*
 * Path readers over parsed nlohmann::json values. FindPath walks a dotted and bracketed path, and
 * JSON2Value writes what it finds as compact text with the quotes stripped. The typed readers read
 * that text again with the module's strict number readers. Because every typed reader goes through
 * JSON2Value, a missing path, a null and an empty string all reach them as empty text and give
 * zero or false.
 */
#include "util/UtilQv_JSON.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "platform/core/JsonLimits.h"
#include "platform/db/DbError.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Texto.h"
#include "util/UtilQv_Unicode.h"
#include "util/qvJSON_Valor.h"

namespace {

using nlohmann::json;

// Follows a path of member names and [index] steps; nullptr when a step finds nothing or the path
// does not parse.
const json* FindPath(const json& root, const std::string& path) {
  const json* current = &root;
  std::size_t i = 0;
  const std::size_t n = path.size();
  while (i < n) {
    // Dots only separate steps, so leading, trailing or repeated dots are skipped and change
    // nothing.
    if (path[i] == '.') {
      ++i;
      continue;
    }
    std::string name;
    std::optional<std::size_t> index;
    if (path[i] == '[') {
      const std::size_t close = path.find(']', i);
      if (close == std::string::npos) return nullptr;
      const std::string inside = path.substr(i + 1, close - i - 1);
      // A quoted bracket step such as ['x.y'] names a member whose key may hold dots or brackets.
      // Any other bracket content must be a non-negative whole number.
      if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') &&
          inside.back() == inside.front()) {
        name = inside.substr(1, inside.size() - 2);
      } else {
        std::int64_t value = 0;
        // The leading-blank test is needed because TryStrToInt64 itself accepts blanks in front.
        if (inside.empty() || inside.front() == ' ' || !TryStrToInt64(inside, value) || value < 0)
          return nullptr;
        index = static_cast<std::size_t>(value);
      }
      i = close + 1;
    } else {
      // A bare name runs to the next dot or bracket. It is never empty, because this branch is
      // entered only on some other character.
      const std::size_t stop = path.find_first_of(".[", i);
      name = path.substr(i, stop == std::string::npos ? std::string::npos : stop - i);
      i = stop == std::string::npos ? n : stop;
    }
    if (index) {
      // An index step needs an array and a name step needs an object; a type mismatch ends the
      // walk the same way a missing member does.
      if (!current->is_array() || *index >= current->size()) return nullptr;
      current = &(*current)[*index];
    } else {
      if (!current->is_object()) return nullptr;
      const auto it = current->find(name);
      if (it == current->end()) return nullptr;
      current = &*it;
    }
  }
  return current;
}

void WriteCompact(std::string& out, const json& value) {
  AppendJsonValue(out, value, JsonEscaping::Sem_Controles);
}

std::string ReadText(const json* value, const std::string& path, bool raiseIfMissing, bool& empty) {
  const db::Variant v = JSON2Value(value, path, raiseIfMissing);
  // Null and empty text are treated as the same thing, so the typed readers see both as absent.
  empty = v.isNull() || v.toString().empty();
  return empty ? std::string() : v.toString();
}

template <typename Int>
Int ReadWhole(const json* value, const std::string& path, bool raiseIfMissing) {
  bool empty = false;
  const std::string text = ReadText(value, path, raiseIfMissing, empty);
  Int result = 0;
  bool ok = true;
  // The 32-bit type goes through TryStrToInt, so out-of-range text fails instead of being
  // narrowed.
  if constexpr (sizeof(Int) == 4) {
    ok = empty || TryStrToInt(text, result);
  } else {
    ok = empty || TryStrToInt64(text, result);
  }
  if (!ok) throw db::ConversionError(InvalidIntegerMessage(text));
  return result;
}

[[noreturn]] void ThrowNotA(const std::string& text, const char* what) {
  throw db::ConversionError("'" + text + "' não é um valor " + what + " válido");
}

std::string WithComma(std::string text) {
  for (char& c : text) {
    // TryStrToFloat accepts only a comma as the decimal separator, so the JSON number 1.5 becomes
    // 1,5 before it is read.
    if (c == '.') c = ',';
  }
  return text;
}

}  // namespace

db::Variant JSON2Value(const nlohmann::json* value, const std::string& path, bool raiseIfMissing) {
  if (value == nullptr) return db::Variant();
  const json* found = value;
  if (!path.empty()) {
    found = FindPath(*value, path);
    if (found == nullptr) {
      UtilLastError = "JSON2Value(): Identificador não encontrado \"" + path + "\"";
      if (raiseIfMissing) throw std::runtime_error(UtilLastError);
      return db::Variant();
    }
  }
  std::string text;
  WriteCompact(text, *found);
  // Every double quote is removed, not only the outer pair: the string "abc" reads abc, and the
  // object {"a":1} reads {a:1}.
  std::erase(text, '"');
  // This test runs after the quotes are gone, so the JSON string "null" also reads as Null.
  if (text == "null") return db::Variant();
  return db::Variant(std::move(text));
}

db::Variant JSON2ValueDef(const nlohmann::json* value, const std::string& path, bool raiseIfMissing,
                          bool emptyIfNull) {
  const db::Variant v = JSON2Value(value, path, raiseIfMissing);
  return emptyIfNull ? IfNull(v, db::Variant(std::string())) : v;
}

std::int32_t JSON2Int(const nlohmann::json* value, const std::string& path, bool raiseIfMissing) {
  return ReadWhole<std::int32_t>(value, path, raiseIfMissing);
}

std::int64_t JSON2Int64(const nlohmann::json* value, const std::string& path, bool raiseIfMissing) {
  return ReadWhole<std::int64_t>(value, path, raiseIfMissing);
}

double JSON2Float(const nlohmann::json* value, const std::string& path, bool raiseIfMissing) {
  bool empty = false;
  const std::string text = ReadText(value, path, raiseIfMissing, empty);
  double result = 0;
  if (!empty && !TryStrToFloat(WithComma(text), result)) ThrowNotA(text, "de ponto flutuante");
  return result;
}

bool JSON2Bool(const nlohmann::json* value, const std::string& path, bool raiseIfMissing) {
  bool empty = false;
  const std::string text = ReadText(value, path, raiseIfMissing, empty);
  if (empty) return false;
  const std::string lower = LowerCaseText(text);
  if (lower == "true") return true;
  if (lower == "false") return false;
  double number = 0;
  // Any other number decides by its value: "-1" and "2" give true, while "0.0" and "0,0" give
  // false.
  if (!TryStrToFloat(WithComma(text), number)) ThrowNotA(text, "booleano");
  return number != 0;
}

db::Variant IfNull(const db::Variant& value, const db::Variant& defaultValue) {
  return value.isNull() ? defaultValue : value;
}

std::string EscapeJsonText(const std::string& text, bool crAsBreak) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '%':
        out += "\\%";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += crAsBreak ? "<br></br>" : " ";
        break;
      // LF is dropped, so a CR LF pair yields a single break or a single blank.
      case '\n':
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

nlohmann::json BoolToJSON(bool value) { return nlohmann::json(value); }
