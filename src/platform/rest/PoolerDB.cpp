/*
 * Dispatches a remote-dataset method call by name to a handler that runs SQL on one connection and
 * writes the answer into the call's typed parameters. kMethods pairs each method name with its
 * parameter declarations and, where the method is answered, a handler. findMethod looks names up
 * without regard to case, and poolerMethodParams and poolerMethodTable expose the declarations
 * through that same lookup. PoolerDB::run clears Error and MessageError, wraps the connection,
 * parameters and flags in a Call, and turns any std::exception into Error true with a Base64
 * message. ApplyUpdates, ApplyUpdates_MassiveCache and OpenDatasets run inside inTransaction, so a
 * failure rolls back what they already did.
 */
#include "platform/rest/PoolerDB.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "platform/core/Base64.h"
#include "platform/core/Text.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rest/JsonInput.h"
#include "platform/rest/Massive.h"
#include "platform/rest/PoolerValues.h"
#include "platform/rest/WireRequest.h"

namespace rest {

namespace {

using nlohmann::json;

// These are the declarations for ExecuteCommandJSON and ExecuteCommandPureJSON. Their order and
// directions are what poolerMethodParams returns, and poolerMethodTable builds each request's
// table from them.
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
// GetTableNames, GetFieldNames and GetKeyFieldNames share this set. GetTableNames declares
// TableName but never reads it.
const std::vector<ParamDef> kTable = {
    {"Pooler", ovString, pdIn, true},          {"Method_Prefix", ovString, pdIn, true},
    {"TableName", ovString, pdIn, true},       {"Error", ovBoolean, pdInOut},
    {"MessageError", ovString, pdInOut, true}, {"Result", ovString, pdOut, true}};
// Result is a large integer here rather than text because it carries the connection's last insert
// id.
const std::vector<ParamDef> kInsert = {
    {"Pooler", ovString, pdIn, true}, {"Method_Prefix", ovString, pdIn, true},
    {"SQL", ovString, pdIn, true},    {"Params", ovString, pdIn, true},
    {"Error", ovBoolean, pdInOut},    {"MessageError", ovString, pdInOut, true},
    {"Result", ovLargeint, pdOut}};
// Every method declared with this set has a null handler. Its request still parses, and run then
// answers it as not supported.
const std::vector<ParamDef> kOther = {{"Pooler", ovString, pdIn, true},
                                      {"Method_Prefix", ovString, pdIn, true},
                                      {"Error", ovBoolean, pdInOut},
                                      {"MessageError", ovString, pdInOut, true},
                                      {"Result", ovString, pdOut, true}};
// Massive carries the change document. SQL and Params are read only when the document asks for no
// reflection.
const std::vector<ParamDef> kApply = {
    {"Massive", ovString, pdIn, true},         {"Pooler", ovString, pdIn, true},
    {"Method_Prefix", ovString, pdIn, true},   {"SQL", ovString, pdIn, true},
    {"Params", ovString, pdIn, true},          {"Error", ovBoolean, pdInOut},
    {"MessageError", ovString, pdInOut, true}, {"Result", ovString, pdOut, true},
    {"RowsAffected", ovInteger, pdOut}};
const std::vector<ParamDef> kMassiveCache = {
    {"MassiveCache", ovString, pdIn, true},    {"Pooler", ovString, pdIn, true},
    {"Method_Prefix", ovString, pdIn, true},   {"Error", ovBoolean, pdInOut},
    {"MessageError", ovString, pdInOut, true}, {"Result", ovString, pdOut, true}};
const std::vector<ParamDef> kOpen = {
    {"LinesDataset", ovString, pdIn, true},    {"Pooler", ovString, pdIn, true},
    {"Method_Prefix", ovString, pdIn, true},   {"Error", ovBoolean, pdInOut},
    {"MessageError", ovString, pdInOut, true}, {"BinaryRequest", ovBoolean, pdIn},
    {"Result", ovString, pdOut, true}};

// Returns text as a JSON string literal, quotes included. It is used to splice names and messages
// into hand-built JSON.
std::string quote(const std::string& text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

// The pack's binary dataset streams are not documented: a dataset asked in that form is refused.
constexpr const char* kBinaryDataset = "Dataset binário (BinaryRequest) não suportado por este servidor";

// The pack's answer object that carries a text of its own: {"ObjectType":"toObject", ...,
// "TAGJSON":"<Base64 of the text>"}.
std::string tagObject(const std::string& text) {
  // The text travels as Base64, so quotes or brackets inside it cannot break the surrounding JSON.
  // TAGJSON is always a string, never a nested object.
  return R"({"ObjectType":"toObject", "Direction":"odINOUT", "Encoded":"true", "ValueType":"ovString", "TAGJSON":")" +
         core::base64Encode(text) + "\"}";
}

// Binds the request's parameter list by name; names the statement lacks are skipped.
void bindParams(db::Query& query, const std::string& text) {
  // packValue converts each value by its declared valueType, so a value that does not fit its type
  // throws and fails the whole call.
  for (const WireParam& p : readParamList(text))
    if (db::Param* param = query.findParam(p.name)) param->setValue(packValue(p.value.valueType, p.value));
}

// One name a line, each ended by CR LF: the text of a string list, which the clients assign to
// their lists' Text.
std::string namesText(db::Query& query, int column) {
  std::string out;
  // first() rewinds, so the whole result is read wherever the cursor was. Every name, the last
  // included, ends in CR LF. For example, tables a and b give "a\r\nb\r\n", and an empty result
  // gives an empty string.
  for (query.first(); !query.eof(); query.next()) out += query.field(column).asString() + "\r\n";
  return out;
}

// Runs `work` in one transaction (unless the caller's is open): committed when it ends, rolled
// back on the first error, which goes on.
template <typename Work>
void inTransaction(db::Connection& connection, Work&& work) {
  // own records whether this call started the transaction. Inside a caller's open transaction,
  // commit and rollback are left to the caller, and the error still reaches it through the
  // rethrow.
  const bool own = !connection.inTransaction();
  if (own) connection.startTransaction();
  try {
    work();
    if (own) connection.commit();
  } catch (...) {
    // inTransaction() is checked again because the failure itself may already have ended the
    // transaction.
    if (own && connection.inTransaction()) {
      try {
        connection.rollback();
      } catch (const std::exception&) {
        // a lost session has rolled back by itself
      }
    }
    // Rethrowing keeps the original error for run to report. A failing rollback is swallowed so
    // that it cannot replace that error.
    throw;
  }
}

// One method call: what every handler reads and writes.
struct Call {
  // A Call lives for one handler invocation inside run. It borrows the module's connection and the
  // request's parameters by reference.
  db::Connection& connection;
  Params& params;
  // encodeStrings selects Base64 for plain text cells in packDatasetObject. binary marks the
  // binary transport, under which single dataset answers are refused.
  bool encodeStrings;
  bool binary;

  // A missing parameter reads as empty text rather than raising an error.
  std::string text(const char* name) const {
    const Param* param = params.find(name);
    return param ? param->asString() : std::string();
  }
  std::string dataset(const std::string& sql, const std::string& list) const {
    // The check runs before the database is touched. Otherwise the SQL is opened read-only with
    // the list bound, and every row is packed together with the field headers.
    if (binary) throw std::invalid_argument(kBinaryDataset);
    db::Query query(connection);
    query.setSQL(sql);
    bindParams(query, list);
    query.setReadOnly(true);
    query.open();
    std::string out = packDatasetObject(query, encodeStrings);
    // Closing releases the result set; the packed text already holds every row.
    query.close();
    return out;
  }
};

// Both alike: the clients send ExecuteCommandPureJSON when the SQL has no parameters.
void executeCommand(const Call& call) {
  Params& params = call.params;
  // With Execute true, the SQL runs as a command and Result becomes the tagged COMMANDOK object.
  // Otherwise the SQL is opened as a dataset and RowsAffected is set to zero.
  if (params.byName("Execute").asBoolean()) {
    db::Query query(call.connection);
    query.setSQL(call.text("SQL"));
    bindParams(query, call.text("Params"));
    // execSQL's count is cast to 32 bits to match the ovInteger declaration of RowsAffected.
    params.byName("RowsAffected").setAsInteger(static_cast<std::int32_t>(query.execSQL()));
    params.byName("Result").setAsString(tagObject("COMMANDOK"));
    return;
  }
  params.byName("Result").setAsString(call.dataset(call.text("SQL"), call.text("Params")));
  params.byName("RowsAffected").setAsInteger(0);
}

void applyUpdates(const Call& call) {
  Params& params = call.params;
  MassiveResult applied;
  // All statements of the Massive document run in one transaction. A failure in any of them rolls
  // back the rest and propagates to run before any OUT value is written.
  inTransaction(call.connection, [&] { applied = applyMassive(call.connection, call.text("Massive")); });
  params.byName("RowsAffected").setAsInteger(static_cast<std::int32_t>(applied.rowsAffected));
  // When the document asks for reflection, Result is a tagged JSON array of the reflected rows.
  // Otherwise, if SQL is given, the dataset is opened again after the commit. With neither, Result
  // is not written.
  if (applied.reflect) {
    std::string list;
    // Reflections r1 and r2 give the list "r1, r2"; no separator goes before the first one.
    for (const std::string& r : applied.reflections) list += (list.empty() ? "" : ", ") + r;
    params.byName("Result").setAsString(tagObject("[" + list + "]"));
  } else if (!call.text("SQL").empty()) {
    params.byName("Result").setAsString(call.dataset(call.text("SQL"), call.text("Params")));
  }
}

void applyMassiveCache(const Call& call) {
  // The cache must be a JSON array of Massive documents. Each element is re-serialised with dump()
  // and applied as if sent alone, all inside one transaction.
  const json cache = parseJsonInput(call.text("MassiveCache"));
  if (!cache.is_array()) throw std::invalid_argument("Cache Massive inválido");
  std::string list;
  inTransaction(call.connection, [&] {
    for (const json& document : cache) {
      const MassiveResult applied = applyMassive(call.connection, document.dump());
      // The last character of each reflection, its closing brace, is replaced by a "mycomptag"
      // pair carrying the document's tag and a new brace. For example, {"id":1} with tag t becomes
      // {"id":1, "mycomptag":"t"}.
      for (const std::string& r : applied.reflections)
        list += (list.empty() ? "" : ", ") + r.substr(0, r.size() - 1) + R"(, "mycomptag":)" +
                quote(applied.myCompTag) + "}";
    }
  });
  // Unlike ApplyUpdates, the array is returned bare and not wrapped by tagObject.
  call.params.byName("Result").setAsString("[" + list + "]");
}

void openDatasets(const Call& call) {
  Params& params = call.params;
  // LinesDataset is a JSON array of objects. Each object holds Base64 SQL and PARAMS, plus an
  // optional BinaryRequest flag.
  const json list = parseJsonInput(params.byName("LinesDataset").asString());
  if (!list.is_array()) throw std::invalid_argument("Lista de datasets inválida");
  std::string out;
  try {
    inTransaction(call.connection, [&] {
      for (const json& item : list) {
        if (!item.is_object()) throw std::invalid_argument("Lista de datasets inválida");
        // A missing or non-string key gives empty text, so an item without PARAMS binds nothing.
        // Malformed Base64 throws.
        const auto decoded = [&item](const char* key) {
          const auto it = item.find(key);
          if (it == item.end() || !it->is_string()) return std::string();
          auto text = core::base64Decode(it->get<std::string>());
          if (!text) throw std::invalid_argument("Valor codificado inválido");
          return *text;
        };
        // A BinaryRequest of true on any item refuses the whole list.
        const auto binary = item.find("BinaryRequest");
        if (binary != item.end() && binary->is_boolean() && binary->get<bool>())
          throw std::invalid_argument(kBinaryDataset);
        // Each item's packed dataset is appended to out. One failing item therefore discards all
        // of the output and rolls back the transaction.
        db::Query query(call.connection);
        query.setSQL(decoded("SQL"));
        bindParams(query, decoded("PARAMS"));
        query.setReadOnly(true);
        query.open();
        out += (out.empty() ? "" : ", ") + packDatasetObject(query, call.encodeStrings);
      }
    });
  } catch (const std::exception& e) {
    // Even on error, Result gets a tagged array with a single STATUS NOK entry carrying the
    // message. The rethrow then lets run set Error and MessageError too.
    params.byName("Result").setAsString(
        tagObject(R"([{"STATUS":"NOK","MENSSAGE":)" + quote(e.what()) + "}]"));
    throw;
  }
  // The binary transport carries the list as bytes, quotes included.
  params.byName("Result").setAsString(call.binary ? "\"" + core::base64Encode("[" + out + "]") + "\""
                                                  : tagObject("[" + out + "]"));
}

void insertReturningId(const Call& call) {
  // This runs without inTransaction. Result takes the connection's lastInsertId right after
  // execSQL, and no other statement runs in between on this connection.
  db::Query query(call.connection);
  query.setSQL(call.text("SQL"));
  bindParams(query, call.text("Params"));
  query.execSQL();
  call.params.byName("Result").setAsLargeInt(call.connection.lastInsertId());
}

// DATABASE() limits the list to the connection's current schema, and the names come sorted.
void tableNames(const Call& call) {
  db::Query query(call.connection);
  query.setSQL(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() ORDER BY "
      "TABLE_NAME");
  query.open();
  call.params.byName("Result").setAsString(namesText(query, 0));
}

void fieldNames(const Call& call, bool keysOnly) {
  db::Query query(call.connection);
  // The key filter is a fixed string, while the table name is bound through :Tabela rather than
  // spliced into the SQL. Columns come in their table order.
  query.setSQL(
      std::string("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                  "AND TABLE_NAME = :Tabela") +
      (keysOnly ? " AND COLUMN_KEY = 'PRI'" : "") + " ORDER BY ORDINAL_POSITION");
  // A missing TableName binds empty text, which matches no table and gives an empty Result.
  query.paramByName("Tabela").setAsString(call.text("TableName"));
  query.open();
  call.params.byName("Result").setAsString(namesText(query, 0));
}

// The pack's methods; those without a handler are declared (their parameters are read) but
// answered as not supported.
struct Method {
  // A null handler keeps the method declared but makes run answer it as not supported.
  const char* name;
  const std::vector<ParamDef>* params;
  void (*handler)(const Call&);
};
// Order matters to poolerMethodTable, which indexes its tables by position in this array.
const Method kMethods[] = {{"GetPoolerList", &kOther, nullptr},
                           {"EchoPooler", &kOther, nullptr},
                           {"ExecuteCommandJSON", &kExecute, executeCommand},
                           {"ExecuteCommandPureJSON", &kExecute, executeCommand},
                           {"GetTableNames", &kTable, tableNames},
                           {"GetFieldNames", &kTable, [](const Call& call) { fieldNames(call, false); }},
                           {"GetKeyFieldNames", &kTable, [](const Call& call) { fieldNames(call, true); }},
                           {"InsertMySQLReturnID", &kInsert, insertReturningId},
                           {"GetServerEventsList", &kOther, nullptr},
                           {"OpenDatasets", &kOpen, openDatasets},
                           {"ApplyUpdates", &kApply, applyUpdates},
                           {"ApplyUpdatesTB", &kOther, nullptr},
                           {"ApplyUpdates_MassiveCache", &kMassiveCache, applyMassiveCache},
                           {"ApplyUpdates_MassiveCacheTB", &kOther, nullptr},
                           {"ProcessMassiveSQLCache", &kOther, nullptr},
                           {"ExecuteCommandJSONTB", &kOther, nullptr},
                           {"GETEVENTS", &kOther, nullptr}};

// A linear case-insensitive scan that returns the first match, or null when nothing matches.
const Method* findMethod(std::string_view name) {
  for (const Method& m : kMethods)
    if (core::iequals(m.name, name)) return &m;
  return nullptr;
}

}  // namespace

const std::vector<ParamDef>* poolerMethodParams(std::string_view method) {
  const Method* m = findMethod(method);
  return m ? m->params : nullptr;
}

// The tables are built on the first call. A function-local static is initialised exactly once,
// even with concurrent first calls.
const ParamTable* poolerMethodTable(std::string_view method) {
  // One table per method of kMethods, in its order.
  static const std::vector<ParamTable> tables = [] {
    std::vector<ParamTable> out;
    for (const Method& m : kMethods) out.emplace_back(*m.params, false);
    return out;
  }();
  const Method* m = findMethod(method);
  // The pointer difference m - kMethods is the method's index. For example, OpenDatasets sits at
  // position 9 and gets tables[9].
  return m ? &tables[static_cast<std::size_t>(m - kMethods)] : nullptr;
}

void PoolerDB::run(std::string_view method, Params& params, bool encodeStrings, bool binary) {
  // Error and MessageError are reset first, so a reused parameter set never carries an earlier
  // failure.
  Param& error = params.byName("Error");
  Param& message = params.byName("MessageError");
  error.setAsBoolean(false);
  message.setAsString("");
  // The clients decode the message twice.
  const auto fail = [&](const std::string& text) {
    error.setAsBoolean(true);
    message.setAsString(core::base64Encode(text));
  };
  // An inactive pooler fails before touching the connection, and beforeConnect is not called.
  if (!active_) return fail(offMessage_);
  try {
    // The hook runs only while the connection reports not connected. It sits inside the try, so
    // its exceptions become the call's error.
    if (!connection_.connected() && beforeConnect_) beforeConnect_();
    const Method* m = findMethod(method);
    // An unknown name and a declared method without a handler get the same not-supported message.
    if (!m || !m->handler) return fail("Método " + std::string(method) + " não suportado por este servidor");
    m->handler(Call{connection_, params, encodeStrings, binary});
  } catch (const std::exception& e) {
    // Any std::exception from a handler becomes the Base64 message, including the error that ended
    // a transaction.
    fail(e.what());
  }
}

}  // namespace rest
