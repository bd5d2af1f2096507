#include "platform/rest/Massive.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/core/Base64.h"
#include "platform/core/Text.h"
#include "platform/db/Batch.h"
#include "platform/db/Connection.h"
#include "platform/db/Literals.h"
#include "platform/db/Query.h"
#include "platform/rest/JsonInput.h"
#include "platform/rest/PoolerValues.h"

namespace rest {

namespace {

using nlohmann::json;

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

std::string textOf(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A field of the document, tied to the catalogue's column.
struct MassiveField {
  std::string name;    // as the document names it
  std::string column;  // as the catalogue spells it
  std::string type;    // the pack's value type
  bool primary = false;
  bool readOnly = false;
  bool autoIncrement = false;  // by the catalogue
  bool bookmark = false;       // the client's DWFIELDBOOKMARK, no column
};

// The table's real name and columns, or a refusal naming what does not exist.
std::string resolveTable(db::Connection& connection, const std::string& wanted,
                         std::vector<MassiveField>& fields) {
  db::Query tables(connection);
  tables.setSQL(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
      "LOWER(TABLE_NAME) = LOWER(:Tabela)");
  tables.paramByName("Tabela").setAsString(wanted);
  tables.open();
  std::string table;
  for (tables.first(); !tables.eof(); tables.next())
    if (table.empty() || tables.field(0).asString() == wanted) table = tables.field(0).asString();
  if (wanted.empty() || table.empty()) refuse("Tabela \"" + wanted + "\" não existe no banco de dados");

  db::Query columns(connection);
  columns.setSQL(
      "SELECT COLUMN_NAME, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = :Tabela");
  columns.paramByName("Tabela").setAsString(table);
  columns.open();
  for (MassiveField& field : fields) {
    if (field.bookmark) continue;
    for (columns.first(); !columns.eof(); columns.next()) {
      const std::string name = columns.field(0).asString();
      if (name == field.name || (field.column.empty() && core::iequals(name, field.name))) {
        field.column = name;
        field.autoIncrement = columns.field(1).asString().find("auto_increment") != std::string::npos;
      }
    }
    if (field.column.empty()) refuse("Campo \"" + field.name + "\" não existe na tabela \"" + table + "\"");
  }
  return table;
}

// A value of the document under its field: null bare; strings and blobs Base64; the rest text.
db::Variant valueOf(const MassiveField& field, const json& item, int line) {
  WireValue value;
  if (item.is_null()) return db::Variant();
  if (!item.is_string())
    refuse("Linha " + std::to_string(line) + ": valor inválido em \"" + field.name + "\"");
  value.text = item.get<std::string>();
  const PackKind kind = packKindOf(field.type);
  if (kind == PackKind::Text || kind == PackKind::Blob) {
    auto decoded = core::base64Decode(value.text);
    if (!decoded)
      refuse("Linha " + std::to_string(line) + ": valor codificado inválido em \"" + field.name + "\"");
    value.text = std::move(*decoded);
  }
  return packValue(field.type, value);
}

// A value as the reflection writes it: dates "<ms>", floats "12D5", blobs Base64 or "null",
// everything else Base64 of its text.
std::string reflectionText(const MassiveField& field, const db::Variant& value) {
  if (value.isNull()) return "null";
  switch (packKindOf(field.type)) {
    case PackKind::Float:
      return packFloat(value.toDouble());
    case PackKind::DateTime:
      return std::to_string(packMSecs(value.toDateTime()));
    case PackKind::Blob:
      return core::base64Encode(value.toBytes());
    case PackKind::Integer:
      return core::base64Encode(std::to_string(value.toInt64()));
    case PackKind::Boolean:
      return core::base64Encode(value.toBool() ? "True" : "False");
    case PackKind::Text:
      break;
  }
  return core::base64Encode(value.toString());
}

// The lines' statements go to the server many in a request; a request is sent once it holds this
// many statements or bytes (well under the smallest max_allowed_packet a store's server has).
constexpr int kStatementsPerRequest = 1000;
constexpr std::size_t kBytesPerRequest = 256 * 1024;

// With the changes read back, each line's row is read once its request ran, all the request's rows
// in one query; a line that touches a row an earlier line of the request touched starts a new
// request, so that each reads the row as its own statement left it.
class Applier {
 public:
  Applier(db::Connection& connection, std::string table, std::vector<MassiveField> fields, bool reflect)
      : connection_(connection),
        table_(db::quoteIdentifier(table)),
        fields_(std::move(fields)),
        reflect_(reflect) {
    int column = 0;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].primary && !fields_[i].bookmark) keys_.push_back(i);
      columnOf_.push_back(fields_[i].bookmark ? -1 : column++);
      if (fields_[i].bookmark) continue;
      if (!columns_.empty()) columns_ += ", ";
      columns_ += db::quoteIdentifier(fields_[i].column);
    }
  }

  // Applies one line, or adds its statement to the request under way.
  void line(const json& line, int number) {
    number_ = number;
    if (!line.is_array() || line.empty() || !line[0].is_array() || line[0].empty() || !line[0][0].is_string())
      refuse(where() + "formato inválido");
    const json& values = line[0];
    const std::string op = values[0].get<std::string>();
    if (op == "mmInsert") return insert(values);
    if (op == "mmUpdate") return update(values, line);
    if (op == "mmDelete") return erase(values);
    if (op == "mmExec") return exec(values);
    refuse(where() + "operação \"" + op + "\" desconhecida");
  }

  // Sends the statements still waiting, in their order, and reads their rows back when asked.
  // Throws the error of the first that fails (none after it runs; the batch rolls the transaction
  // back).
  void flush() {
    db::Batch batch;
    std::swap(batch, pending_);
    std::vector<Reflected> reflected;
    std::swap(reflected, reflected_);
    touched_.clear();
    if (batch.empty()) return;
    batch.execute(connection_);
    rowsAffected_ = batch.result(batch.statementsDone() - 1).rows;
    if (!reflected.empty()) readBack(batch, reflected);
  }

  std::int64_t rowsAffected() const { return rowsAffected_; }
  // {"dwbookmark":"...", "reflectionlines":[...]} of each inserted or edited line sent so far.
  std::vector<std::string> takeReflections() { return std::move(reflections_); }

 private:
  std::string where() const { return "Linha " + std::to_string(number_) + ": "; }

  void needKeys() const {
    if (keys_.empty()) refuse(where() + "nenhum campo chave (Primary) para localizar o registro");
  }

  // A line whose row is read back once its request ran.
  struct Reflected {
    int statement;                  // in the request
    json values;                    // by field, after the operation
    std::vector<db::Variant> keys;  // the row's (a generated one filled in once it ran)
    std::vector<db::Variant> sent;
    std::vector<bool> compared;
  };

  // The key's text, to tell rows apart.
  std::string keyText(const std::vector<db::Variant>& key) const {
    std::string out;
    for (std::size_t n = 0; n < keys_.size(); ++n) out += reflectionText(fields_[keys_[n]], key[n]) + "|";
    return out;
  }

  // Before a line's statement joins the request: the rows it touches, by their keys.
  void touching(const std::vector<const std::vector<db::Variant>*>& keys) {
    if (!reflect_) return;
    for (const auto* key : keys)
      if (touched_.count(keyText(*key))) {
        flush();
        break;
      }
    for (const auto* key : keys) touched_.insert(keyText(*key));
  }

  // The line's statement is complete in the request: sent now when the request is full.
  void added() {
    if (pending_.statementCount() >= kStatementsPerRequest || pending_.size() >= kBytesPerRequest) flush();
  }

  void reflectLater(const json& values, std::vector<db::Variant> keys, std::vector<db::Variant> sent,
                    std::vector<bool> compared) {
    reflected_.push_back(
        {pending_.statementCount() - 1, values, std::move(keys), std::move(sent), std::move(compared)});
  }

  void insert(const json& values) {
    if (values.size() != fields_.size() + 1) refuse(where() + "número de valores diferente do de campos");
    std::vector<db::Variant> sent(fields_.size());
    std::string columns;
    std::vector<std::size_t> written;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].bookmark) continue;
      sent[i] = valueOf(fields_[i], values[i + 1], number_);
      if (fields_[i].readOnly) continue;
      if (!columns.empty()) columns += ", ";
      columns += db::quoteIdentifier(fields_[i].column);
      written.push_back(i);
    }
    if (columns.empty()) refuse(where() + "nenhum campo a gravar");
    std::vector<db::Variant> keys;
    bool generated = false;
    for (const std::size_t k : keys_) {
      keys.push_back(sent[k]);
      generated = generated || (fields_[k].autoIncrement && (sent[k].isNull() || sent[k].toInt64() == 0));
    }
    if (!generated) touching({&keys});
    pending_.statement("INSERT INTO ") << table_ << " (" << columns << ") VALUES (";
    for (std::size_t n = 0; n < written.size(); ++n) {
      if (n) pending_ << ", ";
      pending_.value(sent[written[n]]);
    }
    pending_ << ")";
    if (reflect_) {
      if (keys_.empty()) {
        flush();
        refuse(where() + "nenhum campo chave (Primary) para localizar o registro");
      }
      reflectLater(values, std::move(keys), std::move(sent), std::vector<bool>(fields_.size(), true));
    }
    added();
  }

  void update(const json& values, const json& line) {
    needKeys();
    const json empty = json::array();
    const json& oldKeys = line.size() > 1 ? line[1] : empty;
    const json& changes = line.size() > 2 ? line[2] : empty;
    if (!oldKeys.is_array() || !changes.is_array() || oldKeys.size() != keys_.size() ||
        values.size() != changes.size() + 1)
      refuse(where() + "chaves ou campos alterados não conferem");
    std::vector<db::Variant> sent(fields_.size());
    std::vector<bool> changed(fields_.size(), false);
    std::vector<std::size_t> set;
    for (std::size_t c = 0; c < changes.size(); ++c) {
      const std::string name = changes[c].is_string() ? changes[c].get<std::string>() : std::string();
      std::size_t i = 0;
      while (i < fields_.size() && !core::iequals(fields_[i].name, name)) ++i;
      if (i == fields_.size()) refuse(where() + "campo alterado \"" + name + "\" não está entre os campos");
      if (fields_[i].bookmark) continue;
      sent[i] = valueOf(fields_[i], values[c + 1], number_);
      changed[i] = true;
      set.push_back(i);
    }
    std::vector<db::Variant> keys, oldValues;
    for (std::size_t n = 0; n < keys_.size(); ++n) {
      const std::string text = oldKeys[n].is_string() ? oldKeys[n].get<std::string>() : std::string();
      const std::size_t bar = text.find('|');
      if (bar == std::string::npos) refuse(where() + "chave antiga inválida");
      WireValue old;
      old.text = text.substr(bar + 1);
      if (old.text == "null") old.kind = WireValue::Null;
      const db::Variant value = packValue(text.substr(0, bar), old);
      oldValues.push_back(value);
      keys.push_back(changed[keys_[n]] ? sent[keys_[n]] : value);
    }
    if (set.empty()) return;  // nothing but the bookmark changed
    touching({&oldValues, &keys});
    pending_.statement("UPDATE ") << table_ << " SET ";
    for (std::size_t n = 0; n < set.size(); ++n) {
      pending_ << (n ? ", " : "") << db::quoteIdentifier(fields_[set[n]].column) << " = ";
      pending_.value(sent[set[n]]);
    }
    whereKeys(oldValues);
    if (reflect_)
      reflectLater(byField(values, changes), std::move(keys), std::move(sent), std::move(changed));
    added();
  }

  // An edit's values by field: the changed ones, null elsewhere (the bookmark travels as a changed
  // field; its value comes after the others).
  json byField(const json& values, const json& changes) const {
    json out = json::array({values[0]});
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      json item = nullptr;
      for (std::size_t c = 0; c < changes.size(); ++c)
        if (changes[c].is_string() && core::iequals(changes[c].get<std::string>(), fields_[i].name))
          item = values[c + 1];
      out.push_back(item);
    }
    return out;
  }

  void erase(const json& values) {
    needKeys();
    if (values.size() != fields_.size() + 1) refuse(where() + "número de valores diferente do de campos");
    std::vector<db::Variant> keys;
    for (std::size_t n = 0; n < keys_.size(); ++n)
      keys.push_back(valueOf(fields_[keys_[n]], values[keys_[n] + 1], number_));
    touching({&keys});
    pending_.statement("DELETE FROM ") << table_;
    whereKeys(keys);
    added();
  }

  void exec(const json& values) {
    if (values.size() < 2 || !values[1].is_string()) refuse(where() + "SQL ausente");
    const auto sql = core::base64Decode(values[1].get<std::string>());
    std::optional<std::string> list = std::string();
    if (values.size() > 2 && values[2].is_string()) list = core::base64Decode(values[2].get<std::string>());
    if (!sql || !list) refuse(where() + "valor codificado inválido");
    // The client's own SQL never shares a request: it runs alone, after the lines before it.
    flush();
    db::Query query(connection_);
    query.setSQL(*sql);
    for (const WireParam& p : readParamList(*list))
      if (db::Param* param = query.findParam(p.name)) param->setValue(packValue(p.value.valueType, p.value));
    rowsAffected_ = query.execSQL();
  }

  // The rows of the request's reflected lines, all in one query (a generated key taken from its
  // statement), each line's reflection made from its row. A line whose key finds no row of that
  // query as it was sent (a collation that folds case or blanks) reads its own.
  void readBack(const db::Batch& batch, std::vector<Reflected>& lines) {
    std::string condition;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      Reflected& r = lines[l];
      const std::int64_t id = batch.result(r.statement).insertId;
      for (std::size_t n = 0; n < keys_.size(); ++n)
        if (fields_[keys_[n]].autoIncrement && id != 0 && (r.keys[n].isNull() || r.keys[n].toInt64() == 0))
          r.keys[n] = db::Variant(id);
      condition += l ? " OR (" : "(";
      for (std::size_t n = 0; n < keys_.size(); ++n)
        condition += (n ? " AND " : "") + db::quoteIdentifier(fields_[keys_[n]].column) + " = :k" +
                     std::to_string(l) + "_" + std::to_string(n);
      condition += ")";
    }
    db::Query query(connection_);
    query.setSQL("SELECT " + columns_ + " FROM " + table_ + " WHERE " + condition);
    for (std::size_t l = 0; l < lines.size(); ++l)
      for (std::size_t n = 0; n < keys_.size(); ++n)
        query.paramByName("k" + std::to_string(l) + "_" + std::to_string(n)).setValue(lines[l].keys[n]);
    query.setReadOnly(true);
    query.open();
    std::map<std::string, std::vector<db::Variant>> rows;
    for (query.first(); !query.eof(); query.next()) {
      std::vector<db::Variant> row, key;
      for (int c = 0; c < query.fieldCount(); ++c) row.push_back(query.field(c).value());
      for (const std::size_t k : keys_) key.push_back(row[static_cast<std::size_t>(columnOf_[k])]);
      rows.emplace(keyText(key), std::move(row));
    }
    query.close();
    for (const Reflected& r : lines) {
      const auto found = rows.find(keyText(r.keys));
      reflections_.push_back(found != rows.end() ? reflection(found->second, r) : reflection(r));
    }
  }

  // A line's row read alone.
  std::string reflection(const Reflected& r) {
    std::string whereKeys;
    for (std::size_t n = 0; n < keys_.size(); ++n)
      whereKeys +=
          (n ? " AND " : "") + db::quoteIdentifier(fields_[keys_[n]].column) + " = :k" + std::to_string(n);
    db::Query query(connection_);
    query.setSQL("SELECT " + columns_ + " FROM " + table_ + " WHERE " + whereKeys);
    for (std::size_t n = 0; n < r.keys.size(); ++n)
      query.paramByName("k" + std::to_string(n)).setValue(r.keys[n]);
    query.setReadOnly(true);
    query.open();
    if (query.eof()) refuse("Record not found to update...");
    std::vector<db::Variant> row;
    for (int c = 0; c < query.fieldCount(); ++c) row.push_back(query.field(c).value());
    return reflection(row, r);
  }

  // The row as the database holds it now, against what the client sent: the fields that differ.
  std::string reflection(const std::vector<db::Variant>& row, const Reflected& r) const {
    std::string lines;
    std::string bookmark;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].bookmark) {
        if (r.values[i + 1].is_string()) {
          auto decoded = core::base64Decode(r.values[i + 1].get<std::string>());
          bookmark = decoded ? *decoded : std::string();
        }
        continue;
      }
      const std::string now = reflectionText(fields_[i], row[static_cast<std::size_t>(columnOf_[i])]);
      if (!r.compared[i] || now == reflectionText(fields_[i], r.sent[i])) continue;
      if (!lines.empty()) lines += ", ";
      std::string name;
      appendJsonString(name, fields_[i].name);
      std::string text;
      appendJsonString(text, now);
      lines += "{" + name + ":" + text + "}";
    }
    std::string mark;
    appendJsonString(mark, bookmark);
    return R"({"dwbookmark":)" + mark + R"(, "reflectionlines":[)" + lines + "]}";
  }

  // " WHERE k1 = v1 AND k2 = v2" for the key fields, to the statement under way.
  void whereKeys(const std::vector<db::Variant>& values) {
    for (std::size_t n = 0; n < keys_.size(); ++n) {
      pending_ << (n ? " AND " : " WHERE ") << db::quoteIdentifier(fields_[keys_[n]].column) << " = ";
      pending_.value(values[n]);
    }
  }

  db::Connection& connection_;
  std::string table_;
  std::vector<MassiveField> fields_;
  std::vector<std::size_t> keys_;
  std::vector<int> columnOf_;  // a field's column in the reading of rows (-1: the bookmark)
  std::string columns_;        // the fields' columns, for the reading of rows
  bool reflect_;
  db::Batch pending_;
  std::vector<Reflected> reflected_;  // the request's lines to read back
  std::set<std::string> touched_;     // keys of the request's rows, while they are read back
  std::vector<std::string> reflections_;
  std::int64_t rowsAffected_ = 0;
  int number_ = 0;
};

// Follows nlohmann's parser callback through a document and tells when a value just read is one
// of the lines (the items of "MassiveValue"[1]["lines"]).
class LineFinder {
 public:
  bool isLine(int depth, json::parse_event_t event, const json& parsed) {
    using Event = json::parse_event_t;
    if (event == Event::key && depth == 1) {
      inMassive_ = parsed == "MassiveValue";
      massiveKeys_ += inMassive_ ? 1 : 0;
      element_ = -1;
      inLines_ = false;
    } else if (depth == 2 && inMassive_ &&
               (event == Event::object_start || event == Event::array_start || event == Event::value)) {
      ++element_;
      inLines_ = false;
    } else if (event == Event::key && depth == 3 && inMassive_ && element_ == 1) {
      inLines_ = parsed == "lines";
      linesKeys_ += inLines_ ? 1 : 0;
    }
    return depth == 4 && inLines_ &&
           (event == Event::array_end || event == Event::object_end || event == Event::value);
  }
  // A repeated "MassiveValue" or "lines" key would leave which lines count to the parser.
  bool unambiguous() const { return massiveKeys_ <= 1 && linesKeys_ <= 1; }

 private:
  bool inMassive_ = false;
  bool inLines_ = false;
  int element_ = -1;
  int massiveKeys_ = 0;
  int linesKeys_ = 0;
};

}  // namespace

MassiveResult applyMassive(db::Connection& connection, std::string_view document) {
  // Read twice: first the header alone, then line by line as each is applied, so that a save of
  // many lines never holds them all as a tree (several times the size of their text).
  LineFinder headerFinder;
  const json massive = parseJsonInput(document, [&](int depth, json::parse_event_t event, json& parsed) {
    return !headerFinder.isLine(depth, event, parsed);
  });
  if (!massive.is_object() || textOf(massive, "ObjectType") != "toMassive" || !headerFinder.unambiguous())
    refuse("Documento Massive inválido");
  const auto value = massive.find("MassiveValue");
  if (value == massive.end() || !value->is_array() || value->size() != 2 || !(*value)[0].is_object() ||
      !(*value)[1].is_object())
    refuse("Documento Massive inválido");
  // Looked up with find: a missing member must be a refusal, not a read past the object.
  const auto header = (*value)[0].find("fields");
  const auto lines = (*value)[1].find("lines");
  if (header == (*value)[0].end() || !header->is_array() || lines == (*value)[1].end() || !lines->is_array())
    refuse("Documento Massive inválido");

  std::vector<MassiveField> fields;
  for (const json& item : *header) {
    if (!item.is_object()) refuse("Documento Massive inválido");
    MassiveField field;
    field.name = textOf(item, "Field");
    field.type = textOf(item, "Type");
    field.primary = textOf(item, "Primary") == "S";
    field.readOnly = textOf(item, "ReadOnly") == "S";
    field.bookmark = core::iequals(field.name, "DWFIELDBOOKMARK");
    fields.push_back(std::move(field));
  }
  MassiveResult result;
  result.reflect = textOf(massive, "reflectionchanges") == "true";
  result.myCompTag = textOf(massive, "mycomptag");
  const std::string table = resolveTable(connection, textOf(massive, "TableName"), fields);
  Applier applier(connection, table, std::move(fields), result.reflect);
  int number = 0;
  LineFinder lineFinder;
  try {
    parseJsonInput(document, [&](int depth, json::parse_event_t event, json& parsed) {
      if (!lineFinder.isLine(depth, event, parsed)) return true;
      applier.line(parsed, ++number);
      return false;  // applied: dropped from the tree
    });
    applier.flush();
  } catch (...) {
    // The lines before a refused one run first: an error of theirs is the one to report.
    applier.flush();
    throw;
  }
  result.rowsAffected = applier.rowsAffected();
  result.reflections = applier.takeReflections();
  return result;
}

}  // namespace rest
