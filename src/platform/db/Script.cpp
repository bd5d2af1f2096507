/*
 * Runs a text of several statements one by one on the connection's session, adding the affected
 * rows only of statements that return no result set; each DbError is passed to the connection's
 * fail().
 */
#include "platform/db/Script.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Session.h"
#include "platform/db/SqlText.h"

namespace db {

void Script::addSQL(const std::string& line) {
  if (!sql_.empty()) sql_ += '\n';
  sql_ += line;
}

void Script::execute() {
  rowsAffected_ = 0;
  for (const std::string& statement : sql::splitStatements(sql_)) {
    Session& session = connection_.session();
    try {
      session.send(statement);
      const bool returnsRows = mysql_field_count(session.handle()) != 0;
      const std::int64_t n = session.finish();
      if (!returnsRows) rowsAffected_ += n;
    } catch (const DbError& e) {
      connection_.fail(e);
    }
  }
}

}  // namespace db
