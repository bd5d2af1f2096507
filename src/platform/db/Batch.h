#pragma once
// Several statements the program composes, sent to the server as one request (one round trip
// however far the server is), with their values as parameters and the transactions of their parts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Field.h"
#include "platform/db/Variant.h"

namespace db {

class Connection;

// What one statement of a request did.
struct StatementResult {
  // Rows affected, or rows returned by a statement that returns rows.
  std::int64_t rows = 0;
  // Rows an UPDATE found (changed or not); the same as rows for any other statement.
  std::int64_t matched = 0;
  // The auto-increment id an INSERT produced (0 when none).
  std::int64_t insertId = 0;
};

// The text of every statement is the program's own: each is started by statement() (or by
// begin() / commit(), statements of their own) and extended by <<; the text holds no ";" of its
// own. Every value from outside goes through value(): written at execute() as a literal escaped by
// the client library for the session's character set, so no value can change what the SQL does.
// One thread at a time; the batch may be run again.
//
// Transactions: begin() and commit() travel in the request like the other statements, and the
// connection's inTransaction() follows them as they run (a transaction may be begun in one batch
// and ended in another, or by Connection::commit). When a statement fails while a transaction is
// open, execute() rolls that transaction back before it throws, so the connection is never left
// inside a transaction a failure opened.
class Batch {
 public:
  // Starts the next statement with that text.
  Batch& statement(std::string_view text = {});
  // Appends program text to the current statement.
  Batch& operator<<(std::string_view text);
  // Appends a parameter holding the value; type is the column type it is meant for (a date-time
  // goes as a date alone for ftDate, a time alone for ftTime).
  Batch& value(const Variant& value, FieldType type = ftUnknown);
  // START TRANSACTION and COMMIT, each a statement.
  Batch& begin();
  Batch& commit();

  bool empty() const { return statements_.empty(); }
  int statementCount() const { return static_cast<int>(statements_.size()); }
  // About the bytes the request takes: its text and the values' own bytes.
  std::size_t size() const { return text_.size() + valueBytes_; }
  // The text with "?" where each value goes (for messages and tests).
  std::string text() const;

  // Sends the request, connecting first when needed, and reads every result; returns the rows of
  // the first statement. Several statements on a connection without
  // ConnectionSettings::multiStatements are allowed for this request alone (two more exchanges).
  // Throws DbError at the first statement that fails (those after it do not run), after rolling
  // back a transaction left open (see above); a lost session is let go as Connection does.
  std::int64_t execute(Connection& connection);
  // The statements of the last execute() that ran without error: all of them after a success,
  // those before the failing one after a failure (0 when nothing was sent).
  int statementsDone() const { return static_cast<int>(results_.size()); }
  // What statement i (from 0, below statementsDone()) of the last execute() did.
  const StatementResult& result(int i) const { return results_.at(static_cast<std::size_t>(i)); }

 private:
  enum class Kind : char { Plain, Begin, Commit };
  struct Slot {
    std::size_t offset;  // in text_
    Variant value;
    FieldType type;
  };
  // Whether a transaction is open after the first `done` statements ran, from `open` before them.
  bool openAfter(std::size_t done, bool open) const;

  std::string text_;
  std::vector<Slot> values_;
  std::vector<Kind> statements_;
  std::size_t valueBytes_ = 0;
  std::vector<StatementResult> results_;
};

}  // namespace db
