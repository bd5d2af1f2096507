#include "platform/db/Query.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/core/Text.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Internal.h"
#include "platform/db/Literals.h"
#include "platform/db/RowStore.h"
#include "platform/db/Session.h"

namespace db {
namespace {

using Decode = RowStore::Decode;

struct ColumnSpec {
  FieldType type;
  Decode decode;
  int size;
};

bool isBinary(const MYSQL_FIELD& f) { return f.charsetnr == 63; }

int characters(const MYSQL_FIELD& f) {
  const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(f.charsetnr);
  const unsigned int perChar = cs && cs->char_maxlen ? cs->char_maxlen : 1;
  return static_cast<int>(f.length / perChar);
}

// Server column types -> field types. This is the one place the mapping is decided:
//   TINYINT(1), BIT(1)                 ftBoolean   (the ERP's flags)
//   TINYINT                            ftShortint  (UNSIGNED: ftSmallint, to hold 0..255)
//   SMALLINT, YEAR                     ftSmallint  (UNSIGNED: ftInteger)
//   MEDIUMINT, INT                     ftInteger   (INT UNSIGNED: ftLargeint)
//   BIGINT (signed or not), BIT(n > 1) ftLargeint
//   DECIMAL, NUMERIC, DOUBLE, FLOAT    ftFloat     (no BCD: decimals arrive as doubles)
//   CHAR, VARCHAR, ENUM, SET           ftString    (size in characters)
//   BINARY / VARBINARY                 ftBytes / ftVarBytes
//   TINYTEXT .. LONGTEXT, JSON         ftMemo
//   TINYBLOB .. LONGBLOB, GEOMETRY     ftBlob
//   DATE, TIME, DATETIME               ftDate, ftTime, ftDateTime
//   TIMESTAMP                          ftDateTime  (read in the session's time zone as civil time, just
//                                                   like DATETIME; every helper treats both the same)
//   NULL (a bare SELECT NULL)          ftString
// Zero dates ('0000-00-00') read as null.
ColumnSpec columnSpec(const MYSQL_FIELD& f) {
  const bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      if (f.length == 1) return {ftBoolean, Decode::Bool, 0};
      return {isUnsigned ? ftSmallint : ftShortint, Decode::Int, 0};
    case MYSQL_TYPE_BIT:
      if (f.length == 1) return {ftBoolean, Decode::BitBool, 0};
      return {ftLargeint, Decode::BitInt, 0};
    case MYSQL_TYPE_SHORT:
      return {isUnsigned ? ftInteger : ftSmallint, Decode::Int, 0};
    case MYSQL_TYPE_YEAR:
      return {ftSmallint, Decode::Int, 0};
    case MYSQL_TYPE_INT24:
      return {ftInteger, Decode::Int, 0};
    case MYSQL_TYPE_LONG:
      return {isUnsigned ? ftLargeint : ftInteger, Decode::Int, 0};
    case MYSQL_TYPE_LONGLONG:
      return {ftLargeint, Decode::Int, 0};
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return {ftFloat, Decode::Double, 0};
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return {ftDate, Decode::Date, 0};
    case MYSQL_TYPE_TIME:
      return {ftTime, Decode::Time, 0};
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return {ftDateTime, Decode::DateTime, 0};
    case MYSQL_TYPE_STRING:
      if (isBinary(f) && !(f.flags & (ENUM_FLAG | SET_FLAG)))
        return {ftBytes, Decode::Bytes, static_cast<int>(f.length)};
      return {ftString, Decode::Text, characters(f)};
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      if (isBinary(f)) return {ftVarBytes, Decode::Bytes, static_cast<int>(f.length)};
      return {ftString, Decode::Text, characters(f)};
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
      return {ftString, Decode::Text, characters(f)};
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      if (isBinary(f)) return {ftBlob, Decode::Bytes, 0};
      return {ftMemo, Decode::Text, 0};
    case MYSQL_TYPE_JSON:
      return {ftMemo, Decode::Text, 0};
    case MYSQL_TYPE_GEOMETRY:
      return {ftBlob, Decode::Bytes, 0};
    case MYSQL_TYPE_NULL:
      return {ftString, Decode::Text, 0};
    default:
      return {ftString, Decode::Text, characters(f)};
  }
}

std::string text(const char* s, unsigned int length) { return s ? std::string(s, length) : std::string(); }

struct ResultDeleter {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

template <class T>
T* findByName(std::vector<T>& items, const std::string& name) {
  for (auto& item : items)
    if (sql::sameName(item.name(), name)) return &item;
  return nullptr;
}

}  // namespace

namespace internal {

std::string literal(Session& session, const Variant& v, FieldType type) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (v.type()) {
    case VariantType::Null:
      return "NULL";
    case VariantType::Bool:
      return v.toBool() ? "1" : "0";
    case VariantType::Int32:
    case VariantType::Int64:
      return std::to_string(v.toInt64());
    case VariantType::Double:
      return internal::formatDoubleSql(v.toDouble());
    case VariantType::Text:
      return "'" + session.escape(v.toString()) + "'";
    case VariantType::DateTime: {
      const core::DateTime d = v.toDateTime();
      if (type == ftDate) return "'" + internal::sqlDateText(d) + "'";
      if (type == ftTime) return "'" + internal::sqlTimeText(d) + "'";
      return "'" + internal::sqlDateTimeText(d) + "'";
    }
    case VariantType::Bytes: {
      const std::string bytes = v.toBytes();
      std::string out = "X'";
      out.reserve(bytes.size() * 2 + 3);
      for (const unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      return out + "'";
    }
  }
  return "NULL";
}

}  // namespace internal

using internal::literal;

Query::Query(Connection& connection) : connection_(connection) {}
Query::~Query() = default;

void Query::setSQL(const std::string& textValue) {
  close();
  sql_ = textValue;
  pieces_ = sql::parse(sql_);
  std::vector<Param> params;
  for (const auto& name : sql::paramNames(pieces_)) {
    params.emplace_back(name);
    if (const Param* old = findParam(name)) params.back().setValue(old->value(), old->dataType());
  }
  std::vector<Macro> macros;
  for (const auto& name : sql::macroNames(pieces_)) {
    macros.emplace_back(name);
    if (const Macro* old = findMacro(name)) macros.back().setValue(old->value());
  }
  params_ = std::move(params);
  macros_ = std::move(macros);
}

void Query::addSQL(const std::string& line) { setSQL(sql_.empty() ? line : sql_ + "\n" + line); }

Param* Query::findParam(const std::string& name) { return findByName(params_, name); }
Macro* Query::findMacro(const std::string& name) { return findByName(macros_, name); }

Param& Query::paramByName(const std::string& name) {
  if (Param* p = findParam(name)) return *p;
  throw DbError("Parameter '" + name + "' not found");
}

Macro& Query::macroByName(const std::string& name) {
  if (Macro* m = findMacro(name)) return *m;
  throw DbError("Macro '" + name + "' not found");
}

std::string Query::expandedSQL() {
  Session& session = connection_.session();
  std::string out;
  out.reserve(sql_.size() + 16);
  // A composed request may hold thousands of parameters: each is found by its name once.
  std::unordered_map<std::string, const Param*> byName;
  for (const auto& param : params_) byName.emplace(sql::foldedName(param.name()), &param);
  for (const auto& piece : pieces_) {
    switch (piece.kind) {
      case sql::Piece::Kind::Text:
        out += piece.text;
        break;
      case sql::Piece::Kind::Param: {
        const auto found = byName.find(sql::foldedName(piece.text));
        if (found == byName.end()) throw DbError("Parameter '" + piece.text + "' not found");
        const Param& param = *found->second;
        out += literal(session, param.value(), param.dataType());
      } break;
      case sql::Piece::Kind::Macro:
        out += macroByName(piece.text).value();
        break;
    }
  }
  return out;
}

std::int64_t Query::execSQL() {
  const std::string statement = expandedSQL();
  Session& session = connection_.session();
  statementsDone_ = 0;
  try {
    session.send(statement);
    rowsAffected_ = session.finish();
    statementsDone_ = session.statementsDone();
  } catch (const DbError& e) {
    statementsDone_ = session.statementsDone();
    connection_.fail(e);
  }
  return rowsAffected_;
}

void Query::doOpen() {
  const std::string statement = expandedSQL();
  Session& session = connection_.session();
  try {
    session.send(statement);
    std::unique_ptr<MYSQL_RES, ResultDeleter> result(session.useResult());
    if (!result) {
      session.finish();
      throw DbError("Query does not return rows");
    }
    const unsigned int n = mysql_num_fields(result.get());
    const MYSQL_FIELD* columns = mysql_fetch_fields(result.get());

    std::vector<ColumnSpec> specs;
    std::vector<std::string> names;
    for (unsigned int i = 0; i < n; ++i) {
      specs.push_back(columnSpec(columns[i]));
      // A repeated column name gets a suffix, so fieldByName finds each one.
      std::string name = text(columns[i].name, columns[i].name_length);
      const std::string base = name;
      for (int k = 1; std::any_of(names.begin(), names.end(),
                                  [&](const std::string& x) { return sql::sameName(x, name); });
           ++k)
        name = base + "_" + std::to_string(k);
      names.push_back(name);
    }
    bool sameLayout = fieldCount() == static_cast<int>(n);
    for (unsigned int i = 0; sameLayout && i < n; ++i)
      sameLayout = field(static_cast<int>(i)).name() == names[i] &&
                   field(static_cast<int>(i)).dataType() == specs[i].type &&
                   field(static_cast<int>(i)).size() == specs[i].size;
    if (!sameLayout) {
      clearFields();
      for (unsigned int i = 0; i < n; ++i) addFieldDef(names[i], specs[i].type, specs[i].size);
    }
    std::vector<FieldType> types;
    std::vector<Decode> decodes;
    for (unsigned int i = 0; i < n; ++i) {
      const MYSQL_FIELD& c = columns[i];
      FieldOrigin origin;
      origin.database = text(c.db, c.db_length);
      origin.table = text(c.table, c.table_length);
      origin.orgTable = text(c.org_table, c.org_table_length);
      origin.orgName = text(c.org_name, c.org_name_length);
      origin.primaryKey = (c.flags & PRI_KEY_FLAG) != 0;
      origin.autoIncrement = (c.flags & AUTO_INCREMENT_FLAG) != 0;
      origin.notNull = (c.flags & NOT_NULL_FLAG) != 0;
      origin.hasDefault = (c.flags & NO_DEFAULT_VALUE_FLAG) == 0;
      field(static_cast<int>(i)).setOrigin(std::move(origin));
      types.push_back(specs[i].type);
      decodes.push_back(specs[i].decode);
    }
    rows().reset(std::move(types), std::move(decodes));
    while (MYSQL_ROW row = mysql_fetch_row(result.get()))
      rows().appendRaw(row, mysql_fetch_lengths(result.get()));
    if (mysql_errno(session.handle()) != 0) throw session.error();
    result.reset();
    session.finish(true);  // results after the first (a CALL) are dropped
  } catch (const DbError& e) {
    connection_.fail(e);
  }
  rowsAffected_ = 0;
  resolveTarget();
}

void Query::resolveTarget() {
  targetName_.clear();
  targetFields_.clear();
  keyFields_.clear();
  autoIncField_ = -1;
  std::string wanted = updatingTable_;
  if (wanted.empty())
    if (const auto ref = sql::firstTable(expandedSQL())) wanted = ref->alias;
  auto belongs = [&](const Field& f, const std::string& name) {
    return !f.origin().orgTable.empty() &&
           (sql::sameName(f.origin().table, name) || sql::sameName(f.origin().orgTable, name));
  };
  std::string alias;
  for (const Field* f : fields())
    if (!wanted.empty() && belongs(*f, wanted)) {
      alias = f->origin().table;
      break;
    }
  if (alias.empty())
    for (const Field* f : fields())
      if (!f->origin().orgTable.empty()) {
        alias = f->origin().table;
        break;
      }
  for (Field* f : fields()) {
    const bool mine = !alias.empty() && !f->origin().orgTable.empty() && f->origin().table == alias;
    f->setReadOnly(fieldsReadOnly_ && !mine);
    f->setRequired(requiredFields_ && mine && f->origin().notNull && !f->origin().hasDefault &&
                   !f->origin().autoIncrement);
    if (!mine) continue;
    if (targetName_.empty()) {
      targetName_ =
          f->origin().database.empty() ? std::string() : quoteIdentifier(f->origin().database) + ".";
      targetName_ += quoteIdentifier(f->origin().orgTable);
    }
    targetFields_.push_back(f->index());
  }
}

const Query::TableColumn* Query::tableColumn(const Field& field) const {
  for (const auto& c : tableColumns_)
    if (sql::sameName(c.name, field.origin().orgName)) return &c;
  return nullptr;
}

void Query::beforeModify() {
  if (targetName_.empty()) return;  // refused at post with its own message
  if (describedTable_ != targetName_) {
    std::vector<TableColumn> columns;
    Query describe(connection_);
    describe.setSQL("SHOW COLUMNS FROM " + targetName_);
    describe.open();
    for (describe.first(); !describe.eof(); describe.next()) {
      TableColumn c;
      c.name = describe.fieldByName("Field").asString();
      const std::string extra = core::lowerAscii(describe.fieldByName("Extra").asString());
      c.key = describe.fieldByName("Key").asString() == "PRI";
      c.autoIncrement = extra.find("auto_increment") != std::string::npos;
      c.generated = extra.find("generated") != std::string::npos;
      c.required = describe.fieldByName("Null").asString() == "NO" &&
                   describe.fieldByName("Default").isNull() && !c.autoIncrement && !c.generated;
      columns.push_back(std::move(c));
    }
    tableColumns_ = std::move(columns);
    describedTable_ = targetName_;
  }
  keyFields_.clear();
  autoIncField_ = -1;
  std::vector<int> writable;
  for (const int i : targetFields_) {
    Field& f = field(i);
    const TableColumn* c = tableColumn(f);
    if (!c || c->generated) continue;  // computed by the server: never written
    writable.push_back(i);
    if (c->key) keyFields_.push_back(i);
    if (c->autoIncrement) autoIncField_ = i;
    f.setRequired(requiredFields_ && c->required);
  }
  targetFields_ = std::move(writable);
}

std::string Query::whereKey(const std::vector<Variant>& before) {
  if (targetName_.empty()) throw DbError("The query has no table to write the record to");
  if (keyFields_.empty()) throw DbError("The result of the query holds no primary key of " + targetName_);
  Session& session = connection_.session();
  std::string where;
  for (const int k : keyFields_) {
    if (!where.empty()) where += " AND ";
    const Field& f = field(k);
    where += quoteIdentifier(f.origin().orgName);
    where += before[static_cast<std::size_t>(k)].isNull()
                 ? " IS NULL"
                 : " = " + literal(session, before[static_cast<std::size_t>(k)], f.dataType());
  }
  return where;
}

void Query::writeBack(const std::vector<Variant>& before, std::vector<Variant>& after,
                      const std::vector<bool>& assigned) {
  const bool inserting = before.empty();
  if (targetName_.empty()) throw DbError("The query has no table to write the record to");
  Session& session = connection_.session();
  std::string statement;
  if (inserting) {
    std::string columns, values;
    for (const int i : targetFields_) {
      if (!assigned[static_cast<std::size_t>(i)]) continue;
      if (!columns.empty()) columns += ", ", values += ", ";
      columns += quoteIdentifier(field(i).origin().orgName);
      values += literal(session, after[static_cast<std::size_t>(i)], field(i).dataType());
    }
    statement = "INSERT INTO " + targetName_ + " (" + columns + ") VALUES (" + values + ")";
  } else {
    std::string sets;
    for (const int i : targetFields_) {
      if (!assigned[static_cast<std::size_t>(i)]) continue;
      if (!sets.empty()) sets += ", ";
      sets += quoteIdentifier(field(i).origin().orgName) + " = " +
              literal(session, after[static_cast<std::size_t>(i)], field(i).dataType());
    }
    if (sets.empty()) return;
    statement = "UPDATE " + targetName_ + " SET " + sets + " WHERE " + whereKey(before);
  }
  try {
    session.send(statement);
    session.finish();
    if (!inserting) {
      const std::int64_t matched = session.matchedRows();
      if (matched != 1) throw DbError("Update failed. Found " + std::to_string(matched) + " records");
    } else if (autoIncField_ >= 0) {
      const std::size_t i = static_cast<std::size_t>(autoIncField_);
      const my_ulonglong id = mysql_insert_id(session.handle());
      if (id != 0 && (after[i].isNull() || !assigned[i]))
        after[i] = Field::coerce(field(autoIncField_).dataType(), Variant(static_cast<std::int64_t>(id)));
    }
  } catch (const DbError& e) {
    connection_.fail(e);
  }
}

void Query::writeDelete(const std::vector<Variant>& before) {
  const std::string statement = "DELETE FROM " + targetName_ + " WHERE " + whereKey(before);
  Session& session = connection_.session();
  try {
    session.send(statement);
    const std::int64_t n = session.finish();
    if (n != 1) throw DbError("Delete failed. Found " + std::to_string(n) + " records");
  } catch (const DbError& e) {
    connection_.fail(e);
  }
}

}  // namespace db
