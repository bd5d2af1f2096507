#pragma once
// Several SQL statements in one text, run one after another.

#include <cstdint>
#include <string>

namespace db {

class Connection;

// The connection must outlive the script; one thread at a time. The text is split as
// sql::splitStatements does (DELIMITER lines, routine bodies kept whole) and no parameters or
// macros are read from it.
class Script {
 public:
  explicit Script(Connection& connection) : connection_(connection) {}
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  void setSQL(const std::string& text) { sql_ = text; }
  // Appends one line (a line break is put before it when the text is not empty).
  void addSQL(const std::string& line);
  void clearSQL() { sql_.clear(); }
  const std::string& sql() const { return sql_; }

  // Runs every statement in order, connecting first when needed; rows returned by a statement are
  // read and dropped. Stops at the first failing statement and throws its DbError; rowsAffected()
  // then counts the statements that ran.
  void execute();
  // Sum of the rows affected by the statements of the last execute() (SELECTs count nothing).
  std::int64_t rowsAffected() const { return rowsAffected_; }

 private:
  Connection& connection_;
  std::string sql_;
  std::int64_t rowsAffected_ = 0;
};

}  // namespace db
