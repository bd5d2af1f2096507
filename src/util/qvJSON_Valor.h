#pragma once
// Compact JSON text of a parsed value, every string written by the one string writer, so a value
// that went through the parser comes out escaped as the document around it. Stateless; any thread.

#include <nlohmann/json.hpp>
#include <string>

#include "util/qvJSON_Writer.h"

// Appends a parsed JSON value (nlohmann::json or ordered_json) as compact JSON text: members in the
// value's own order, every string and member name written by AppendJsonString with how; numbers,
// Booleans and null as the library renders them.
template <class Json>
void AppendJsonValue(std::string& out, const Json& value, const JsonEscaping& how) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, key, how);
        out += ':';
        AppendJsonValue(out, member, how);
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
        AppendJsonValue(out, element, how);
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
