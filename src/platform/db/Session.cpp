#include "platform/db/Session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/core/StopRequest.h"
#include "platform/core/Text.h"
#include "platform/db/HostLookup.h"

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

using Clock = std::chrono::steady_clock;

// The end of the connect under way on this thread (the library connects on the caller's thread):
// every wait of the session being connected ends by then.
thread_local std::optional<Clock::time_point> connectDeadline;

// Whether a stop of the program ends the connect under way on this thread.
thread_local bool connectEndsAtStop = false;

struct ConnectDeadline {
  ConnectDeadline(std::optional<Clock::time_point> deadline, bool endsAtStop)
      : previous(connectDeadline), previousEndsAtStop(connectEndsAtStop) {
    connectDeadline = deadline;
    connectEndsAtStop = endsAtStop;
  }
  ~ConnectDeadline() {
    connectDeadline = previous;
    connectEndsAtStop = previousEndsAtStop;
  }
  std::optional<Clock::time_point> previous;
  bool previousEndsAtStop;
};

// How often a wait that a stop ends looks at the stop request.
constexpr std::chrono::milliseconds kStopLook{100};

int millisecondsUntil(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
}

// The library's wait on a session's socket: ready, the time-out, the connect's deadline or (for an
// interruptible session) the interruption, whichever comes first. >0 ready, 0 time-out, <0 failed
// (as the library expects).
int waitSocket(my_socket socket, my_bool forRead, int timeoutMs, bool interruptible) {
  if (interruptible && interrupted.load()) return -1;
  std::optional<Clock::time_point> end = connectDeadline;
  if (timeoutMs >= 0) {
    const auto own = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!end || own < *end) end = own;
  }
  pollfd fds[2] = {{socket, static_cast<short>(forRead ? POLLIN : POLLOUT), 0}, {interruptFd(), POLLIN, 0}};
  const nfds_t count = interruptible && interruptFd() >= 0 ? 2 : 1;
  const bool endsAtStop = connectEndsAtStop;
  const auto stopped = [endsAtStop] { return endsAtStop && core::stopRequested(); };
  int n;
  // A signal that lands on this thread is no reason to give the session up; a stop that ends the
  // connect is looked at a few times a second.
  for (;;) {
    if (stopped()) {
      errno = EINTR;
      return -1;
    }
    int slice = end ? millisecondsUntil(*end) : -1;
    const bool sliced = endsAtStop && (slice < 0 || slice > kStopLook.count());
    if (sliced) slice = static_cast<int>(kStopLook.count());
    n = ::poll(fds, count, slice);
    if (n < 0 && errno == EINTR && !(interruptible && interrupted.load())) continue;
    if (n == 0 && sliced) continue;
    break;
  }
  if (n == 0) {
    errno = ETIMEDOUT;
    return 0;
  }
  if (n < 0) return -1;
  if (count == 2 && (fds[1].revents != 0 || interrupted.load())) {
    errno = EINTR;
    return -1;
  }
  // A connect that failed (refused, unreachable) reports its error here: the library would report
  // the connect's EINPROGRESS instead, as it leaves errno alone when it reads the socket's error.
  if (!forRead && (fds[0].revents & POLLERR) != 0) {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
      errno = error;
      return -1;
    }
  }
  return 1;
}

extern "C" int waitBounded(my_socket socket, my_bool forRead, int timeoutMs) {
  return waitSocket(socket, forRead, timeoutMs, false);
}

extern "C" int waitInterruptible(my_socket socket, my_bool forRead, int timeoutMs) {
  return waitSocket(socket, forRead, timeoutMs, true);
}

// A connect that failed this way on one address leaves the next address worth a try.
bool addressUnanswered(int code) {
  return code == 2002 || code == 2003 || code == 2013;  // no connection, no answer, no greeting
}

// The address and port tried, as an administrator writes them ("[::1]:3306" for IPv6).
std::string addressAndPort(const std::string& address, int port) {
  const bool ipv6 = address.find(':') != std::string::npos;
  return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// The library's message names the address it was given: the administrator reads the server's name
// he configured instead, and for a server that was not reached also the address and port tried.
DbError namingServer(const DbError& error, const std::string& address, const std::string& server,
                     std::optional<int> port = std::nullopt) {
  std::string text = error.what();
  std::string named = "'" + server + "'";
  if (port) {
    const std::string tried = addressAndPort(address, *port);
    named = address == server ? "'" + tried + "'" : named + " (" + tried + ")";
  }
  const std::string quoted = "'" + address + "'";
  if (const auto at = text.find(quoted); at != std::string::npos)
    text.replace(at, quoted.size(), named);
  else if (port)
    text += " (" + named + ")";
  return DbError(error.code(), error.sqlState(), text);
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
  std::optional<Clock::time_point> deadline;
  if (settings.connectTimeout > 0) deadline = Clock::now() + std::chrono::seconds(settings.connectTimeout);
  const ConnectDeadline bound(deadline, settings.connectEndsAtStop);
  login(deadline);
  created_ = Clock::now();
  try {
    setup();
  } catch (...) {
    mysql_close(mysql_);
    mysql_ = nullptr;
    throw;
  }
  if (settings.cancellable) noteCancellable(*this);
}

void Session::login(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!settings_.socket.empty()) {
    mysql_ = open(settings_.server, deadline);
    return;
  }
  // The library would take 0 as 3306 and a larger number cut to 16 bits: another server's port.
  if (settings_.port < 1 || settings_.port > 65535)
    throw DbError("porta " + std::to_string(settings_.port) + " fora do intervalo 1-65535");
  // Each address the name resolves to, in turn (a name such as "localhost" may give an IPv6 and an
  // IPv4 address, and only one may answer); each gets an equal share of the time still left, so
  // one that never answers leaves time for the next.
  const std::vector<std::string> addresses =
      internal::lookUpHost(settings_.server, settings_.port, deadline, [this] {
        return (settings_.interruptible && interrupted.load()) ||
               (settings_.connectEndsAtStop && core::stopRequested());
      });
  std::optional<DbError> failure;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    std::optional<Clock::time_point> share = deadline;
    if (deadline) {
      const Clock::time_point now = Clock::now();
      if (failure && now >= *deadline) break;
      share = now + (*deadline - now) / static_cast<int>(addresses.size() - i);
    }
    try {
      const ConnectDeadline bound(share, settings_.connectEndsAtStop);
      mysql_ = open(addresses[i], share);
      return;
    } catch (const DbError& e) {
      if (!addressUnanswered(e.code())) throw namingServer(e, addresses[i], settings_.server);
      failure = namingServer(e, addresses[i], settings_.server, settings_.port);
    }
  }
  throw *failure;
}

MYSQL* Session::open(const std::string& host, std::optional<std::chrono::steady_clock::time_point> deadline) {
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) throw DbError(2008, "HY000", "MySQL client ran out of memory");
  auto setTimeout = [mysql](mysql_option option, int seconds) {
    if (seconds <= 0) return;
    const unsigned int value = static_cast<unsigned int>(seconds);
    mysql_options(mysql, option, &value);
  };
  // The library's own bound, in whole seconds; the deadline (in waitSocket) holds to the millisecond.
  int connectSeconds = settings_.connectTimeout;
  if (deadline) connectSeconds = std::max(1, (millisecondsUntil(*deadline) + 999) / 1000);
  setTimeout(MYSQL_OPT_CONNECT_TIMEOUT, connectSeconds);
  setTimeout(MYSQL_OPT_READ_TIMEOUT, settings_.readTimeout);
  setTimeout(MYSQL_OPT_WRITE_TIMEOUT, settings_.writeTimeout);
  if (settings_.compress) mysql_options(mysql, MYSQL_OPT_COMPRESS, nullptr);
  mysql_optionsv(mysql, MARIADB_OPT_IO_WAIT, settings_.interruptible ? waitInterruptible : waitBounded);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // No LOAD DATA LOCAL: a server must never be able to ask for our files.
  const unsigned int noLocalInfile = 0;
  mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &noLocalInfile);
  // "localhost" means TCP as on the original platform, unless a socket is asked for.
  const unsigned int protocol = settings_.socket.empty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
  mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  const char* db = settings_.database.empty() ? nullptr : settings_.database.c_str();
  const char* socket = settings_.socket.empty() ? nullptr : settings_.socket.c_str();
  if (!mysql_real_connect(mysql, host.c_str(), settings_.user.c_str(), settings_.password.c_str(), db,
                          static_cast<unsigned int>(settings_.port), socket,
                          CLIENT_MULTI_RESULTS | (settings_.multiStatements ? CLIENT_MULTI_STATEMENTS : 0))) {
    const DbError e =
        makeDbError(static_cast<int>(mysql_errno(mysql)), mysql_sqlstate(mysql), mysql_error(mysql));
    mysql_close(mysql);
    throw e;
  }
  return mysql;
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
  if (settings_.cancellable && mysql_) forgetCancellable(*this);
  if (mysql_) mysql_close(mysql_);
}

DbError Session::error() {
  const int code = static_cast<int>(mysql_errno(mysql_));
  if (code == 0) return DbError(2000, "HY000", "Unknown MySQL error");
  if (DbError::isConnectionLostCode(code)) broken_ = true;
  return makeDbError(code, mysql_sqlstate(mysql_), mysql_error(mysql_));
}

void Session::send(std::string_view sql) {
  // A request refused before it is sent ran nothing: no count of the one before may stand for it.
  statementsDone_ = 0;
  if (broken_) throw makeDbError(2006, "HY000", "MySQL server has gone away");
  if (settings_.cancellable && statementsCancelled()) throw statementCancelled();
  if (mayHoldLocks(sql)) dirty_ = true;
  const int failed = mysql_real_query(mysql_, sql.data(), static_cast<unsigned long>(sql.size()));
  noteStatus();
  if (failed != 0) throw error();
}

MYSQL_RES* Session::useResult() {
  MYSQL_RES* result = mysql_use_result(mysql_);
  if (!result && mysql_field_count(mysql_) != 0) throw error();
  return result;
}

namespace {

// "Rows matched: 1  Changed: 0  Warnings: 0" of an UPDATE; `otherwise` for any other statement.
std::int64_t matchedIn(const char* info, std::int64_t otherwise) {
  if (info) {
    if (const char* p = std::strstr(info, "matched:")) return std::strtoll(p + 8, nullptr, 10);
  }
  return otherwise;
}

}  // namespace

std::int64_t Session::finish(bool firstResultRead, std::vector<StatementResult>* results) {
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
    StatementResult done;
    if (MYSQL_RES* result = mysql_use_result(mysql_)) {
      while (mysql_fetch_row(result)) ++done.rows;
      const bool failed = mysql_errno(mysql_) != 0;
      mysql_free_result(result);
      if (failed) throw error();
      done.matched = done.rows;
    } else if (mysql_field_count(mysql_) != 0) {
      throw error();
    } else {
      const my_ulonglong n = mysql_affected_rows(mysql_);
      done.rows = n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<std::int64_t>(n);
      done.matched = matchedIn(mysql_info(mysql_), done.rows);
      done.insertId = static_cast<std::int64_t>(mysql_insert_id(mysql_));
    }
    if (first) affected = done.rows;
    if (results) results->push_back(done);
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

void Session::setMultiStatements(bool on) {
  if (broken_) throw makeDbError(2006, "HY000", "MySQL server has gone away");
  const int failed = mysql_set_server_option(
      mysql_, on ? MYSQL_OPTION_MULTI_STATEMENTS_ON : MYSQL_OPTION_MULTI_STATEMENTS_OFF);
  noteStatus();
  if (failed == 0) return;
  DbError e = error();
  if (on || e.isConnectionLost()) throw e;
  // Left taking several statements, the session must not reach its next user.
  broken_ = true;
  throw makeDbError(2013, "HY000", e.what());
}

std::int64_t Session::matchedRows() {
  return matchedIn(mysql_info(mysql_), static_cast<std::int64_t>(mysql_affected_rows(mysql_)));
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
