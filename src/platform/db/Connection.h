#pragma once
// A connection to a MariaDB/MySQL server, and the pool that keeps server sessions for reuse.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class Session;
class DbError;

// What a connection needs to reach its server. Time-outs are in seconds (0 = the library's default).
// The connect time-out bounds the whole connect: the name's lookup, every address it resolves to
// (tried in turn while time is left), the login and the session's setup. The read time-out bounds
// the wait for each answer packet, so it must exceed the longest statement.
struct ConnectionSettings {
  std::string server = "localhost";
  int port = 3306;
  std::string database;
  std::string user;
  std::string password;
  bool compress = true;
  int connectTimeout = 15;
  int readTimeout = 600;
  int writeTimeout = 60;
  // A local socket to use instead of TCP when the server is "localhost" (empty: TCP).
  std::string socket;
  // Several statements separated by ";" may go in one request (one round trip to a distant
  // server). Only for statements the program composes itself, with every value a parameter.
  bool multiStatements = false;
  // The session's waits on its socket (connect, login, each read and write) end at once when
  // interruptSessions() is called, for a server far away that may stall.
  bool interruptible = false;
  // The statements of the session may be cancelled on the server by cancelStatements(), so that a
  // stop never waits for a long statement.
  bool cancellable = false;
  // A request to stop the program (core/StopRequest.h) ends the connect under way at once (its
  // lookup, login and setup fail with the wait cut short), for a connection whose connect blocks
  // the user-interface thread while nothing of its work has begun. Its statements are not touched.
  bool connectEndsAtStop = false;

  bool operator==(const ConnectionSettings&) const = default;
};

class ConnectionPool;

// Ending the waits of interruptible sessions (see ConnectionSettings::interruptible), so that a
// stop never waits for a stalled server: from interruptSessions() until resumeSessions(), every
// wait of such a session on its socket, the ones under way included, fails at once, and the
// operation throws a DbError whose isConnectionLost() is true. An operation that needs no wait
// (its bytes already there) is not stopped. Other sessions are not touched. Thread-safe.
void interruptSessions();
void resumeSessions();
bool sessionsInterrupted();

// Cancelling the statements of cancellable sessions (see ConnectionSettings::cancellable): from
// cancelStatements() until allowStatements(), a statement such a session is given fails at once,
// and each call asks the server (KILL QUERY, on a short-lived session of its own with the same
// account) to end the statements such sessions run now. Either way the operation throws the
// server's DbError 1317 ("Query execution was interrupted") and the session stays usable. A
// statement whose request was still on its way may miss one call: whoever waits for the sessions
// calls again until they are done. Each call waits at most a few seconds for a server that does not
// answer (less once interruptSessions() was called). Other sessions are not touched. Thread-safe.
void cancelStatements();
void allowStatements();
bool statementsCancelled();

// What every session runs once it is logged in and again after each reset: the session's sql_mode
// without ONLY_FULL_GROUP_BY (the ERP's grouped queries rely on it; the rest of the mode stays)
// and the server's state-change flag on, which tells the pool whether a session needs a reset.
const char* sessionSetupSql();

// One logical connection: RAII (the destructor disconnects), no copies, one thread at a time.
// The session uses utf8mb4 and reads every result completely before returning, so jobs may pump
// events between records. Any operation that finds the session gone throws a DbError whose
// isConnectionLost() is true; the connection is then disconnected and the connection-lost handler
// (when set) runs before the throw.
// With pooling on, connect() takes a session from the pool and disconnect() gives it back (any
// open transaction rolled back; reset when it may hold state, see Session::dirty()).
class Connection {
 public:
  Connection();
  explicit Connection(ConnectionSettings settings);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Changing the settings of a connected connection disconnects it first.
  void setSettings(const ConnectionSettings& settings);
  const ConnectionSettings& settings() const { return settings_; }

  // Pooling through ConnectionPool::instance() (on) or none (off, the default); takes effect at the
  // next connect(). setPool chooses another pool (nullptr = none); the pool must outlive this.
  void setPooling(bool on);
  void setPool(ConnectionPool* pool);
  bool pooling() const { return pool_ != nullptr; }

  // Connects with the current settings (a no-op when connected). Throws DbError.
  void connect();
  void disconnect();
  bool connected() const { return session_ != nullptr; }
  // Asks the server whether the session is alive. A lost session is disconnected (and the handler
  // runs); the result is then false. Never throws.
  bool ping();

  // Runs one statement and returns the rows it affected (rows returned for a SELECT, whose rows are
  // discarded). Connects first when needed. Throws DbError.
  std::int64_t execute(const std::string& sql);
  // The auto-increment id produced by the last INSERT on this session.
  std::int64_t lastInsertId() const;
  // The server's id of this session (what KILL takes); 0 when disconnected.
  unsigned long threadId() const;
  std::string serverVersion() const;

  void startTransaction();
  void commit();
  void rollback();
  bool inTransaction() const { return inTransaction_; }

  // Called (on the thread that met the loss) when an operation finds the session lost.
  void setOnConnectionLost(std::function<void()> handler) { onLost_ = std::move(handler); }
  // Called (on the connecting thread) after each connect() that had to get a session: with null
  // when it got one, with the error when the server could not be reached (see
  // DbError::isServerUnreachable()); other failures (a refused login, a missing database) do not
  // call it. The error is thrown after the call.
  void setOnServerReach(std::function<void(const DbError* unreachable)> handler) {
    onReach_ = std::move(handler);
  }

  // For the data layer's own classes: the live session, connecting first when needed; and the one
  // way they rethrow a session's error, so that a loss disconnects and runs the handler.
  Session& session();
  [[noreturn]] void fail(const DbError& error);
  // For them too: a transaction begun or ended by statements they sent themselves.
  void noteTransaction(bool open) { inTransaction_ = open; }

 private:
  void dropLostSession();

  ConnectionSettings settings_;
  ConnectionPool* pool_ = nullptr;
  std::unique_ptr<Session> session_;
  bool inTransaction_ = false;
  std::function<void()> onLost_;
  std::function<void(const DbError*)> onReach_;
};

// Keeps server sessions per settings for reuse, so that a worker's connect/disconnect costs no new
// login. A session older than the lifetime is closed when given back, unless that would leave fewer
// than the minimum for its settings. A session that sat idle for a while is checked with a ping
// when handed out, so a server restart only costs a fresh login; one given back dirty is reset
// before it goes back in. A clean session in steady use costs no command of the pool's own.
// Thread-safe.
class ConnectionPool {
 public:
  explicit ConnectionPool(int minimumSize = 10,
                          std::chrono::milliseconds lifetime = std::chrono::milliseconds(30000));
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The process-wide pool used by Connection::setPooling(true).
  static ConnectionPool& instance();

  // A connected connection drawing on this pool; destroying (or disconnecting) it gives its session
  // back. Throws DbError when no session can be had.
  std::unique_ptr<Connection> acquire(const ConnectionSettings& settings);

  // A session handed out after sitting idle this long is pinged first (default 2 s); 0 pings
  // every time.
  void setPingAfterIdle(std::chrono::milliseconds idle);
  std::chrono::milliseconds pingAfterIdle() const;

  // Sessions now idle in the pool for these settings (for tests and diagnostics).
  int idleCount(const ConnectionSettings& settings) const;
  // Closes every idle session.
  void clear();

  // Used by Connection.
  std::unique_ptr<Session> take(const ConnectionSettings& settings);
  void giveBack(std::unique_ptr<Session> session);

 private:
  struct Entry;
  int minimumSize_;
  std::chrono::milliseconds lifetime_;
  std::chrono::milliseconds pingAfterIdle_{2000};
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
  Entry& entryFor(const ConnectionSettings& settings);
};

}  // namespace db
