#include "platform/db/Session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/Text.h"

namespace db {
namespace {

void initLibrary() {
  static std::once_flag once;
  // Before any thread makes a session; never ended, as pooled sessions may outlive main().
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Interruption: one event counter for the process, readable while the sessions are interrupted.
std::atomic<bool> interrupted{false};
std::mutex interruptMutex;

int interruptFd() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

// The library's wait on a session's socket, for interruptible sessions: the socket or the
// interruption, whichever comes first. >0 ready, 0 time-out, <0 failed (as the library expects).
extern "C" int waitInterruptible(my_socket socket, my_bool forRead, int timeoutMs) {
  if (interrupted.load()) return -1;
  pollfd fds[2] = {{socket, static_cast<short>(forRead ? POLLIN : POLLOUT), 0}, {interruptFd(), POLLIN, 0}};
  int n;
  // A signal that lands on this thread is no reason to give the session up.
  do n = ::poll(fds, interruptFd() >= 0 ? 2 : 1, timeoutMs < 0 ? -1 : timeoutMs);
  while (n < 0 && errno == EINTR && !interrupted.load());
  if (n <= 0) return n < 0 ? -1 : 0;
  if (fds[1].revents != 0 || interrupted.load()) {
    errno = EINTR;
    return -1;
  }
  return 1;
}

}  // namespace

void interruptSessions() {
  std::lock_guard lock(interruptMutex);
  if (interrupted.exchange(true)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(interruptFd(), &one, sizeof one);
}

void resumeSessions() {
  std::lock_guard lock(interruptMutex);
  if (!interrupted.exchange(false)) return;
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(interruptFd(), &count, sizeof count);
}

bool sessionsInterrupted() { return interrupted.load(); }

const char* sessionSetupSql() {
  return "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), "
         "',ONLY_FULL_GROUP_BY,', ',')), SESSION session_track_state_change = ON";
}

DbError makeDbError(int code, const char* sqlState, const std::string& message) {
  std::string text = message;
  if (DbError::isConnectionLostCode(code) &&
      text.find("Lost connection to MySQL server") == std::string::npos)
    text = "Lost connection to MySQL server: " + text;
  return DbError(code, sqlState && *sqlState ? sqlState : "HY000", text);
}

Session::Session(const ConnectionSettings& settings) : settings_(settings) {
  initLibrary();
  mysql_ = mysql_init(nullptr);
  if (!mysql_) throw DbError(2008, "HY000", "MySQL client ran out of memory");
  auto setTimeout = [this](mysql_option option, int seconds) {
    if (seconds <= 0) return;
    const unsigned int value = static_cast<unsigned int>(seconds);
    mysql_options(mysql_, option, &value);
  };
  setTimeout(MYSQL_OPT_CONNECT_TIMEOUT, settings.connectTimeout);
  setTimeout(MYSQL_OPT_READ_TIMEOUT, settings.readTimeout);
  setTimeout(MYSQL_OPT_WRITE_TIMEOUT, settings.writeTimeout);
  if (settings.compress) mysql_options(mysql_, MYSQL_OPT_COMPRESS, nullptr);
  if (settings.interruptible) mysql_optionsv(mysql_, MARIADB_OPT_IO_WAIT, waitInterruptible);
  mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // No LOAD DATA LOCAL: a server must never be able to ask for our files.
  const unsigned int noLocalInfile = 0;
  mysql_options(mysql_, MYSQL_OPT_LOCAL_INFILE, &noLocalInfile);
  // "localhost" means TCP as on the original platform, unless a socket is asked for.
  const unsigned int protocol = settings.socket.empty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
  mysql_options(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
  const char* db = settings.database.empty() ? nullptr : settings.database.c_str();
  const char* socket = settings.socket.empty() ? nullptr : settings.socket.c_str();
  if (!mysql_real_connect(mysql_, settings.server.c_str(), settings.user.c_str(), settings.password.c_str(),
                          db, static_cast<unsigned int>(settings.port), socket,
                          CLIENT_MULTI_RESULTS | (settings.multiStatements ? CLIENT_MULTI_STATEMENTS : 0))) {
    const DbError e =
        makeDbError(static_cast<int>(mysql_errno(mysql_)), mysql_sqlstate(mysql_), mysql_error(mysql_));
    mysql_close(mysql_);
    mysql_ = nullptr;
    throw e;
  }
  created_ = std::chrono::steady_clock::now();
  try {
    setup();
  } catch (...) {
    mysql_close(mysql_);
    mysql_ = nullptr;
    throw;
  }
}

void Session::setup() {
  exec(sessionSetupSql());
  dirty_ = false;
}

void Session::noteStatus() {
  lastUsed_ = std::chrono::steady_clock::now();
  // A transaction that ended (COMMIT, ROLLBACK) leaves nothing behind: dirty() looks at it when asked.
  if (mysql_->server_status & SERVER_SESSION_STATE_CHANGED) dirty_ = true;
}

namespace {

// Locks (LOCK TABLES, GET_LOCK, ... FOR UPDATE) and handler cursors are not all reported by the
// state-change flag: a statement that may take one marks its session dirty by its text.
bool mayHoldLocks(std::string_view sql) {
  static constexpr std::string_view kWords[] = {"LOCK", "HANDLER"};
  for (const std::string_view word : kWords)
    if (core::icontains(sql, word)) return true;
  return false;
}

}  // namespace

Session::~Session() {
  if (mysql_) mysql_close(mysql_);
}

DbError Session::error() {
  const int code = static_cast<int>(mysql_errno(mysql_));
  if (code == 0) return DbError(2000, "HY000", "Unknown MySQL error");
  if (DbError::isConnectionLostCode(code)) broken_ = true;
  return makeDbError(code, mysql_sqlstate(mysql_), mysql_error(mysql_));
}

void Session::send(std::string_view sql) {
  if (broken_) throw makeDbError(2006, "HY000", "MySQL server has gone away");
  if (mayHoldLocks(sql)) dirty_ = true;
  statementsDone_ = 0;
  const int failed = mysql_real_query(mysql_, sql.data(), static_cast<unsigned long>(sql.size()));
  noteStatus();
  if (failed != 0) throw error();
}

MYSQL_RES* Session::useResult() {
  MYSQL_RES* result = mysql_use_result(mysql_);
  if (!result && mysql_field_count(mysql_) != 0) throw error();
  return result;
}

std::int64_t Session::finish(bool firstResultRead) {
  std::int64_t affected = 0;
  bool first = true;
  if (firstResultRead) {
    first = false;
    ++statementsDone_;
    const int next = mysql_next_result(mysql_);
    if (next > 0) throw error();
    if (next < 0) return 0;
  }
  for (;;) {
    if (MYSQL_RES* result = mysql_use_result(mysql_)) {
      std::int64_t rows = 0;
      while (mysql_fetch_row(result)) ++rows;
      if (first) affected = rows;
      const bool failed = mysql_errno(mysql_) != 0;
      mysql_free_result(result);
      if (failed) throw error();
    } else if (mysql_field_count(mysql_) != 0) {
      throw error();
    } else if (first) {
      const my_ulonglong n = mysql_affected_rows(mysql_);
      affected = n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<std::int64_t>(n);
    }
    first = false;
    ++statementsDone_;
    noteStatus();
    const int next = mysql_next_result(mysql_);
    if (next > 0) throw error();
    if (next < 0) break;
  }
  noteStatus();
  return affected;
}

std::int64_t Session::matchedRows() {
  // "Rows matched: 1  Changed: 0  Warnings: 0"
  if (const char* info = mysql_info(mysql_)) {
    if (const char* p = std::strstr(info, "matched:")) return std::strtoll(p + 8, nullptr, 10);
  }
  return static_cast<std::int64_t>(mysql_affected_rows(mysql_));
}

bool Session::ping() {
  if (broken_) return false;
  if (mysql_ping(mysql_) == 0) {
    lastUsed_ = std::chrono::steady_clock::now();
    return true;
  }
  broken_ = true;
  return false;
}

bool Session::reset() {
  if (broken_) return false;
  // Change-user ends transactions, locks, temporary tables and variables like a reset, and puts
  // the session back on its database (a USE by the last user must not carry over) in one exchange.
  const char* db = settings_.database.empty() ? nullptr : settings_.database.c_str();
  if (mysql_change_user(mysql_, settings_.user.c_str(), settings_.password.c_str(), db) != 0)
    return broken_ = true, false;
  try {
    setup();
  } catch (const DbError&) {
    return broken_ = true, false;
  }
  return true;
}

std::string Session::escape(std::string_view text) {
  std::string out(text.size() * 2 + 1, '\0');
  const unsigned long n =
      mysql_real_escape_string(mysql_, out.data(), text.data(), static_cast<unsigned long>(text.size()));
  out.resize(n);
  return out;
}

}  // namespace db
