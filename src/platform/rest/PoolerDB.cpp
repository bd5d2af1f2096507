#include "platform/rest/PoolerDB.h"

#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rest/Params.h"

namespace rest {

namespace {

using nlohmann::json;

std::string base64(const std::string& data) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                       (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
  }
  if (i < data.size()) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                       (i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) << 8 : 0);
    out += {digits[v >> 18], digits[(v >> 12) & 63], i + 1 < data.size() ? digits[(v >> 6) & 63] : '=', '='};
  }
  return out;
}

void appendValue(std::string& out, const db::Field& field) {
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
      out.append(buffer, result.ptr);
      return;
    }
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
    case db::ftTimeStamp: {
      const core::DateTime t = field.asDateTime();
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "\"%04d-%02d-%02d %02d:%02d:%02d.%03d\"", t.year(), t.month(),
                    t.day(), t.hour(), t.minute(), t.second(), t.msec());
      out += buffer;
      return;
    }
    case db::ftBlob:
    case db::ftBytes:
    case db::ftVarBytes:
      appendJsonString(out, base64(field.value().toBytes()));
      return;
    default:
      appendJsonString(out, field.asString());
  }
}

void bind(db::Query& query, const json& params) {
  if (!params.is_object()) return;
  for (const auto& [name, value] : params.items()) {
    db::Param* param = query.findParam(name);
    if (!param) continue;
    if (value.is_null())
      param->setNull();
    else if (value.is_boolean())
      param->setAsBoolean(value.get<bool>());
    else if (value.is_number_integer())
      param->setAsLargeInt(value.get<std::int64_t>());
    else if (value.is_number())
      param->setAsFloat(value.get<double>());
    else if (value.is_string())
      param->setAsString(value.get<std::string>());
    else
      param->setAsString(value.dump());
  }
}

std::string failure(const std::string& message) {
  std::string out = "{\"Error\":true,\"MessageError\":";
  appendJsonString(out, message);
  return out + "}";
}

}  // namespace

std::string PoolerDB::executeCommand(const std::string& requestJson) {
  if (!active_) return failure(offMessage_);
  try {
    const json request = json::parse(requestJson, nullptr, false);
    if (!request.is_object() || !request.contains("SQL") || !request["SQL"].is_string())
      return failure("Invalid pooler request");
    if (!connection_.connected() && beforeConnect_) beforeConnect_();
    db::Query query(connection_);
    query.setSQL(request["SQL"].get<std::string>());
    if (request.contains("Params")) bind(query, request["Params"]);
    std::string out = "{\"Error\":false,\"MessageError\":\"\",\"RowsAffected\":";
    if (request.value("Execute", false)) {
      out += std::to_string(query.execSQL());
      return out + ",\"Fields\":[],\"Rows\":[]}";
    }
    query.setReadOnly(true);
    query.open();
    out += "0,\"Fields\":[";
    for (int i = 0; i < query.fieldCount(); ++i) {
      if (i) out += ',';
      out += "{\"Name\":";
      appendJsonString(out, query.field(i).name());
      out += ",\"Type\":\"";
      out += db::fieldTypeName(query.field(i).dataType());
      out += "\"}";
    }
    out += "],\"Rows\":[";
    bool firstRow = true;
    for (query.first(); !query.eof(); query.next()) {
      out += firstRow ? "[" : ",[";
      firstRow = false;
      for (int i = 0; i < query.fieldCount(); ++i) {
        if (i) out += ',';
        appendValue(out, query.field(i));
      }
      out += ']';
    }
    query.close();
    return out + "]}";
  } catch (const std::exception& error) {
    return failure(error.what());
  }
}

}  // namespace rest
