/*
 * Wraps the data layer's query and script objects for one-shot use, and copies field values
 * between datasets. CriaQuery and RunScript rethrow any failure as std::runtime_error prefixed
 * with their own name. NewGuid and the copy routines instead catch the failure and leave its
 * message in this thread's UtilLastError. The copy routines read only the source's current record
 * and write into the destination's fields, leaving the post to the caller.
 */
#include "util/UtilQv.h"

#include <algorithm>
#include <stdexcept>

#include "platform/db/Script.h"
#include "util/UtilQv_Unicode.h"
#include "util/exSQL.h"

thread_local std::string UtilLastError;

namespace {

const char kOrigemVazia[] = "Tabela origem está vazia.";

// A closed dataset counts as empty, so both copy routines refuse it with the same message.
bool hasCurrentRecord(const db::DataSet& dataSet) { return dataSet.active() && !dataSet.isEmpty(); }

}  // namespace

std::unique_ptr<db::Query> CriaQuery(const std::string& sql, db::Connection& connection) {
  auto query = std::make_unique<db::Query>(connection);
  try {
    query->setRequiredFields(false);
    query->setFieldsReadOnly(false);
    query->close();
    query->clearSQL();
    query->addSQL(sql);
    OpenDataSet(*query);
    return query;
  } catch (const std::exception& e) {
    // On failure the query is closed and destroyed here, so the caller never receives a
    // half-opened query.
    query->close();
    query.reset();
    throw std::runtime_error(std::string("CriaQuery(): ") + e.what());
  }
}

std::int32_t RunScript(const std::string& sql, db::Connection& connection) {
  try {
    db::Script script(connection);
    script.clearSQL();
    script.addSQL(sql);
    script.execute();
    return static_cast<std::int32_t>(script.rowsAffected());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("RunScript(): ") + e.what());
  }
}

std::string NewGuid(db::Connection& connection) {
  UtilLastError.clear();
  try {
    db::Query query(connection);
    // The server generates the UUID, and Upper() makes its hex digits upper case.
    query.setSQL("Select Upper(UUID()) As `GUID`");
    OpenDataSet(query);
    return query.fieldByName("GUID").asString();
  } catch (const std::exception& e) {
    UtilLastError = e.what();
    return std::string();
  }
}

void SetDataSetFilter(db::DataSet& dataSet, const std::string& filter) {
  if (!dataSet.active()) return;
  // Turning filtering off before replacing the text and on again afterwards makes the new text
  // take effect, even when filtering was already on.
  dataSet.setFiltered(false);
  dataSet.setFilter(filter);
  dataSet.setFiltered(true);
}

std::int32_t CopyMatchingFields(db::DataSet& source, db::DataSet& destination) {
  UtilLastError.clear();
  if (!hasCurrentRecord(source)) {
    UtilLastError = kOrigemVazia;
    return 0;
  }
  std::int32_t count = 0;
  for (db::Field* target : destination.fields()) {
    try {
      // count also rises for destination fields the source lacks, since only a thrown error skips
      // the increment.
      if (const db::Field* from = source.findField(target->name())) target->setValue(from->value());
      ++count;
    } catch (const std::exception& e) {
      UtilLastError = e.what();
    }
  }
  return count;
}

std::int32_t CopyMatchingFieldsExcept(db::DataSet& source, db::DataSet& destination,
                                      const std::vector<std::string>& skip) {
  UtilLastError.clear();
  if (!hasCurrentRecord(source)) {
    UtilLastError = kOrigemVazia;
    return 0;
  }
  std::vector<std::string> skipped;
  // The skip names and the source names are lower-cased once; each destination field is then
  // matched by linear search against these lists.
  for (const auto& name : skip) skipped.push_back(LowerCaseText(name));
  // Each name folded once: the replication copies every row this way.
  std::vector<std::string> sourceNames;
  for (int i = 0; i < source.fieldCount(); ++i) sourceNames.push_back(LowerCaseText(source.field(i).name()));
  std::int32_t count = 0;
  for (db::Field* target : destination.fields()) {
    try {
      const std::string name = LowerCaseText(target->name());
      if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
      const auto found = std::find(sourceNames.begin(), sourceNames.end(), name);
      if (found == sourceNames.end()) continue;
      // The distance from begin is the source field's index, which is valid because sourceNames
      // was filled in field order.
      target->setValue(source.field(static_cast<int>(found - sourceNames.begin())).value());
      ++count;
    } catch (const std::exception& e) {
      UtilLastError = e.what();
    }
  }
  return count;
}
