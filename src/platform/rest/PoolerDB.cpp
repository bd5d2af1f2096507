#include "platform/rest/PoolerDB.h"

#include <strings.h>

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "platform/core/Base64.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rest/JsonInput.h"
#include "platform/rest/WireRequest.h"

namespace rest {

namespace {

using nlohmann::json;

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const std::vector<ParamDef> kExecute = {{"Pooler", ovString, pdIn, true},
                                        {"Method_Prefix", ovString, pdIn, true},
                                        {"SQL", ovString, pdIn, true},
                                        {"Params", ovString, pdIn, true},
                                        {"Execute", ovBoolean, pdIn},
                                        {"BinaryRequest", ovBoolean, pdIn},
                                        {"BinaryCompatibleMode", ovBoolean, pdIn},
                                        {"MetadataRequest", ovBoolean, pdIn},
                                        {"Error", ovBoolean, pdInOut},
                                        {"MessageError", ovString, pdInOut, true},
                                        {"Result", ovString, pdOut, true},
                                        {"RowsAffected", ovInteger, pdOut}};
const std::vector<ParamDef> kTable = {
    {"Pooler", ovString, pdIn, true},          {"Method_Prefix", ovString, pdIn, true},
    {"TableName", ovString, pdIn, true},       {"Error", ovBoolean, pdInOut},
    {"MessageError", ovString, pdInOut, true}, {"Result", ovString, pdOut, true}};
const std::vector<ParamDef> kInsert = {
    {"Pooler", ovString, pdIn, true}, {"Method_Prefix", ovString, pdIn, true},
    {"SQL", ovString, pdIn, true},    {"Params", ovString, pdIn, true},
    {"Error", ovBoolean, pdInOut},    {"MessageError", ovString, pdInOut, true},
    {"Result", ovLargeint, pdOut}};
const std::vector<ParamDef> kOther = {{"Pooler", ovString, pdIn, true},
                                      {"Method_Prefix", ovString, pdIn, true},
                                      {"Error", ovBoolean, pdInOut},
                                      {"MessageError", ovString, pdInOut, true},
                                      {"Result", ovString, pdOut, true}};

struct Method {
  const char* name;
  const std::vector<ParamDef>* params;
};
const Method kMethods[] = {{"GetPoolerList", &kOther},
                           {"EchoPooler", &kOther},
                           {"ExecuteCommandJSON", &kExecute},
                           {"ExecuteCommandPureJSON", &kExecute},
                           {"GetTableNames", &kTable},
                           {"GetFieldNames", &kTable},
                           {"GetKeyFieldNames", &kTable},
                           {"InsertMySQLReturnID", &kInsert},
                           {"GetServerEventsList", &kOther},
                           {"OpenDatasets", &kOther},
                           {"ApplyUpdates", &kOther},
                           {"ApplyUpdatesTB", &kOther},
                           {"ApplyUpdates_MassiveCache", &kOther},
                           {"ApplyUpdates_MassiveCacheTB", &kOther},
                           {"ProcessMassiveSQLCache", &kOther},
                           {"ExecuteCommandJSONTB", &kOther},
                           {"GETEVENTS", &kOther}};

std::string quote(const std::string& text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

std::string typeOf(db::FieldType type) { return db::fieldTypeName(type); }

// Binds the request's parameter list: an array of parameter objects, or an object of name: value.
void bindParams(db::Query& query, const std::string& text) {
  if (text.empty()) return;
  const json list = parseJsonInput(text);
  if (list.is_discarded()) throw std::invalid_argument("Lista de parâmetros inválida");
  const auto set = [&](const std::string& name, const WireValue& value) {
    db::Param* param = query.findParam(name);
    if (!param) return;
    switch (value.kind) {
      case WireValue::Null:
        param->setNull();
        return;
      case WireValue::Boolean:
        param->setAsBoolean(value.boolean);
        return;
      case WireValue::Integer:
        param->setAsLargeInt(value.integer);
        return;
      case WireValue::Text:
        break;
    }
    if (value.valueType == "ovInteger" || value.valueType == "ovLargeint" ||
        value.valueType == "ovSmallint") {
      std::int64_t n = 0;
      const auto [stop, code] = std::from_chars(value.text.data(), value.text.data() + value.text.size(), n);
      if (code != std::errc() || stop != value.text.data() + value.text.size())
        throw std::invalid_argument("'" + value.text + "' is not a valid integer value");
      param->setAsLargeInt(n);
    } else if (value.valueType == "ovFloat" || value.valueType == "ovCurrency" ||
               value.valueType == "ovBCD") {
      param->setAsFloat(std::stod(value.text));
    } else if (value.valueType == "ovDateTime" || value.valueType == "ovDate" ||
               value.valueType == "ovTime") {
      param->setAsDateTime(core::DateTime::fromMSecsSinceEpoch(std::stoll(value.text) * 1000));
    } else {
      param->setAsString(value.text);
    }
  };
  std::string error;
  if (list.is_array()) {
    for (const json& item : list) {
      std::string name;
      WireValue value;
      if (!readParamObject(item, name, value, error)) {
        if (!error.empty()) throw std::invalid_argument(error);
        continue;
      }
      set(name, value);
    }
  } else if (list.is_object()) {
    for (const auto& [name, item] : list.items()) {
      WireValue value;
      if (item.is_null()) {
        value.kind = WireValue::Null;
      } else if (item.is_boolean()) {
        value.kind = WireValue::Boolean;
        value.boolean = item.get<bool>();
      } else if (item.is_number() && jsonToInt64(item, value.integer)) {
        value.kind = WireValue::Integer;
      } else if (item.is_number_unsigned()) {
        throw std::invalid_argument("'" + item.dump() + "' is not a valid integer value");
      } else if (item.is_number()) {
        value.text = item.dump();
        value.valueType = "ovFloat";
      } else {
        value.text = item.is_string() ? item.get<std::string>() : item.dump();
      }
      set(name, value);
    }
  } else {
    throw std::invalid_argument("Lista de parâmetros inválida");
  }
}

void appendCell(std::string& out, const db::Field& field, bool encodeStrings) {
  if (field.isNull()) {
    out += "null";
    return;
  }
  switch (field.dataType()) {
    case db::ftSmallint:
    case db::ftShortint:
    case db::ftWord:
    case db::ftInteger:
    case db::ftAutoInc:
    case db::ftLargeint:
      out += std::to_string(field.asLargeInt());
      return;
    case db::ftBoolean:
      out += field.asBoolean() ? "true" : "false";
      return;
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD:
    case db::ftFMTBcd: {
      char buffer[32];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, field.asFloat());
      out += '"';
      out.append(buffer, result.ptr);
      out += '"';
      return;
    }
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
    case db::ftTimeStamp:
      out += '"' + std::to_string(field.asDateTime().msecsSinceEpoch() / 1000) + '"';
      return;
    case db::ftBlob:
    case db::ftBytes:
    case db::ftVarBytes:
      out += '"' + core::base64Encode(field.value().toBytes()) + '"';
      return;
    case db::ftMemo:
    case db::ftWideMemo:
      out += '"' + core::base64Encode(field.asString()) + '"';
      return;
    default:
      if (encodeStrings)
        out += '"' + core::base64Encode(field.asString()) + '"';
      else
        appendJsonString(out, field.asString());
  }
}

std::string datasetJson(db::Query& query, bool encodeStrings) {
  std::string out = R"([{"fields":[)";
  for (int i = 0; i < query.fieldCount(); ++i) {
    const db::Field& f = query.field(i);
    if (i) out += ", ";
    out += R"({"Field":)" + quote(f.name()) + R"(, "Type":")" + typeOf(f.dataType()) + R"(", "Primary":")" +
           (f.origin().primaryKey ? "S" : "N") + R"(", "Required":")" + (f.origin().notNull ? "S" : "N") +
           R"(", "Size":)" + std::to_string(f.size()) + R"(, "Precision":0, "ReadOnly":")" +
           (f.readOnly() ? "S" : "N") + R"(", "Autogeneration":")" + (f.origin().autoIncrement ? "S" : "N") +
           "\"}";
  }
  out += R"(], "buildside":"D"}, {"lines":[)";
  int line = 0;
  for (query.first(); !query.eof(); query.next(), ++line) {
    if (line) out += ", ";
    out += "{\"line" + std::to_string(line) + "\":[";
    for (int i = 0; i < query.fieldCount(); ++i) {
      if (i) out += ", ";
      appendCell(out, query.field(i), encodeStrings);
    }
    out += "]}";
  }
  return out + "]}]";
}

std::string pureRowsJson(db::Query& query) {
  std::string out = "[";
  for (query.first(); !query.eof(); query.next()) {
    if (out.size() > 1) out += ',';
    out += '{';
    for (int i = 0; i < query.fieldCount(); ++i) {
      if (i) out += ',';
      out += quote(query.field(i).name()) + ':';
      appendCell(out, query.field(i), false);
    }
    out += '}';
  }
  return out + "]";
}

std::string namesJson(db::Query& query, int column) {
  std::string out = "[";
  for (query.first(); !query.eof(); query.next()) {
    if (out.size() > 1) out += ',';
    out += quote(query.field(column).asString());
  }
  return out + "]";
}

}  // namespace

const std::vector<ParamDef>* poolerMethodParams(std::string_view method) {
  for (const Method& m : kMethods)
    if (equalsNoCase(m.name, method)) return m.params;
  return nullptr;
}

void PoolerDB::run(std::string_view method, Params& params, bool encodeStrings) {
  Param& error = params.byName("Error");
  Param& message = params.byName("MessageError");
  error.setAsBoolean(false);
  message.setAsString("");
  const auto fail = [&](const std::string& text) {
    error.setAsBoolean(true);
    message.setAsString(text);
  };
  if (!active_) return fail(offMessage_);
  try {
    const auto connect = [&] {
      if (!connection_.connected() && beforeConnect_) beforeConnect_();
    };
    if (equalsNoCase(method, "ExecuteCommandJSON") || equalsNoCase(method, "ExecuteCommandPureJSON")) {
      connect();
      db::Query query(connection_);
      query.setSQL(params.byName("SQL").asString());
      bindParams(query, params.byName("Params").asString());
      if (params.byName("Execute").asBoolean()) {
        params.byName("RowsAffected").setAsInteger(static_cast<std::int32_t>(query.execSQL()));
        return;
      }
      query.setReadOnly(true);
      query.open();
      params.byName("Result").setAsString(equalsNoCase(method, "ExecuteCommandJSON")
                                              ? datasetJson(query, encodeStrings)
                                              : pureRowsJson(query));
      params.byName("RowsAffected").setAsInteger(0);
      query.close();
    } else if (equalsNoCase(method, "InsertMySQLReturnID")) {
      connect();
      db::Query query(connection_);
      query.setSQL(params.byName("SQL").asString());
      bindParams(query, params.byName("Params").asString());
      query.execSQL();
      params.byName("Result").setAsLargeInt(connection_.lastInsertId());
    } else if (equalsNoCase(method, "GetTableNames")) {
      connect();
      db::Query query(connection_);
      query.setSQL(
          "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() ORDER BY "
          "TABLE_NAME");
      query.open();
      params.byName("Result").setAsString(namesJson(query, 0));
    } else if (equalsNoCase(method, "GetFieldNames") || equalsNoCase(method, "GetKeyFieldNames")) {
      connect();
      db::Query query(connection_);
      query.setSQL(
          std::string("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                      "AND TABLE_NAME = :Tabela") +
          (equalsNoCase(method, "GetKeyFieldNames") ? " AND COLUMN_KEY = 'PRI'" : "") +
          " ORDER BY ORDINAL_POSITION");
      query.paramByName("Tabela").setAsString(params.byName("TableName").asString());
      query.open();
      params.byName("Result").setAsString(namesJson(query, 0));
    } else {
      fail("Método " + std::string(method) + " não suportado por este servidor");
    }
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

}  // namespace rest
