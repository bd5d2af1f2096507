#pragma once
// Compact JSON text of a parsed value, every string written by the one string writer, so a value
// that went through the parser comes out escaped as the document around it. Stateless; any thread.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/core/JsonLimits.h"
#include "util/qvJSON_Writer.h"

// A JSON value nested deeper than core::kMaxJsonNesting levels of objects and arrays (the limit
// shared with the REST layer's parser), refused before it could exhaust the stack.
class JSONNestingError : public std::runtime_error {
 public:
  JSONNestingError()
      : std::runtime_error("JSON com mais de " + std::to_string(core::kMaxJsonNesting) +
                           " níveis de objetos e listas aninhados") {}
};

// Appends a parsed JSON value (nlohmann::json or ordered_json) as compact JSON text: members in the
// value's own order, every string and member name written by AppendJsonString with how; numbers,
// Booleans and null as the library renders them. Peer answers can nest arrays and objects
// arbitrarily deep: deeper than core::kMaxJsonNesting throws JSONNestingError (depth is the level
// of value itself, 0 for a whole document).
template <class Json>
void AppendJsonValue(std::string& out, const Json& value, const JsonEscaping& how, int depth = 0) {
  if (value.is_structured() && depth >= core::kMaxJsonNesting) throw JSONNestingError();
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, key, how);
        out += ':';
        AppendJsonValue(out, member, how, depth + 1);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        AppendJsonValue(out, element, how, depth + 1);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      AppendJsonString(out, value.template get_ref<const typename Json::string_t&>(), how);
      break;
    default:
      out += value.dump();
      break;
  }
}
