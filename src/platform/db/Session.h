#pragma once
// One physical session to the server, over libmariadb. Internal to the data layer: Connection and
// ConnectionPool own sessions; Query and Script use them through Connection::session().

#include <mysql.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Batch.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

namespace db {

class Session {
 public:
  // Logs in with the settings (TCP unless a socket is given; utf8mb4; compression and time-outs as
  // set, the connect time-out bounding all of it) and applies what every session must have
  // (sessionSetupSql()). Throws DbError.
  explicit Session(const ConnectionSettings& settings);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  MYSQL* handle() { return mysql_; }
  const ConnectionSettings& settings() const { return settings_; }
  std::chrono::steady_clock::time_point created() const { return created_; }
  // Set once an error said the session is gone; such a session is never reused.
  bool broken() const { return broken_; }

  // Sends one statement; the caller then reads its result (useResult) or calls finish().
  void send(std::string_view sql);
  // The result of the statement just sent, to be read row by row (nullptr when it returns none).
  MYSQL_RES* useResult();
  // Reads and drops whatever results remain; returns the rows affected by the statement (0 when
  // the caller already read its first result through useResult()). With results, what each
  // statement read here did is appended to it as it completes.
  std::int64_t finish(bool firstResultRead = false, std::vector<StatementResult>* results = nullptr);
  // The statements of the request last sent that ran without error (all of them once finish()
  // returned; those before the failing one when send() or finish() threw).
  int statementsDone() const { return statementsDone_; }
  // send() + finish().
  std::int64_t exec(std::string_view sql) {
    send(sql);
    return finish();
  }
  // Lets the session take several statements in one request (`on`), or takes that back. Throws
  // DbError; a session whose statements could not be limited again is lost (never reused).
  void setMultiStatements(bool on);
  // "Rows matched" of the last UPDATE (its affected rows when the server gave no info).
  std::int64_t matchedRows();

  bool ping();
  // Whether the session may hold state from its last user: a transaction is open now, a statement
  // changed the session's state (variables, schema, temporary tables, prepared statements: the
  // server's state-change flag) or may have taken locks. A session that only ran plain statements
  // is clean and can be handed on without a reset.
  bool dirty() const { return dirty_ || (mysql_->server_status & SERVER_STATUS_IN_TRANS) != 0; }
  // Clears the session's state for its next user (one change-user exchange that also restores the
  // database, then the setup again); false when that failed. The session is clean afterwards.
  bool reset();
  // When the session last finished a command.
  std::chrono::steady_clock::time_point lastUsed() const { return lastUsed_; }

  // `text` escaped for a literal between single quotes in the session's character set.
  std::string escape(std::string_view text);

  // The session's last error as a DbError (marks the session broken when it is a loss).
  DbError error();

 private:
  ConnectionSettings settings_;
  MYSQL* mysql_ = nullptr;
  std::chrono::steady_clock::time_point created_;
  bool broken_ = false;
  bool dirty_ = false;
  int statementsDone_ = 0;
  std::chrono::steady_clock::time_point lastUsed_;

  void login(std::optional<std::chrono::steady_clock::time_point> deadline);
  // A handle logged in at `host` (a numeric address, or the name when a socket is used).
  MYSQL* open(const std::string& host, std::optional<std::chrono::steady_clock::time_point> deadline);
  void setup();
  void noteStatus();
};

// The registry of cancellable sessions (Cancel.cpp): a logged-in session that may be cancelled is
// noted until it closes.
void noteCancellable(const Session& session);
void forgetCancellable(const Session& session);
// What a cancelled statement throws.
DbError statementCancelled();

// Builds the layer's error for a code and message: a lost session's message is made to contain
// "Lost connection to MySQL server".
DbError makeDbError(int code, const char* sqlState, const std::string& message);

}  // namespace db
