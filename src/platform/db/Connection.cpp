/*
 * Connection holds at most one Session, either logged in directly or taken from a ConnectionPool,
 * and tracks whether a transaction is open so that disconnect can roll it back before the session
 * is closed or given back. Errors reach callers through fail(), which drops a lost session and
 * runs the loss handler before rethrowing. ConnectionPool keeps one entry per distinct settings,
 * holding the idle sessions and a count of every session made for them and not yet closed. take
 * and giveBack change that count under one mutex, while pings, resets, logins and closing happen
 * outside it.
 */
#include "platform/db/Connection.h"

#include "platform/db/DbError.h"
#include "platform/db/Session.h"

namespace db {

// ---- Connection ----

Connection::Connection() = default;
Connection::Connection(ConnectionSettings settings) : settings_(std::move(settings)) {}
// Destruction disconnects, so an open transaction is rolled back and a pooled session goes back to
// its pool.
Connection::~Connection() { disconnect(); }

void Connection::setSettings(const ConnectionSettings& settings) {
  // Equal settings keep the live session; any change drops it, so the next connect uses the new
  // settings.
  if (settings == settings_) return;
  disconnect();
  settings_ = settings;
}

void Connection::setPooling(bool on) { setPool(on ? &ConnectionPool::instance() : nullptr); }

void Connection::setPool(ConnectionPool* pool) {
  // Switching pools disconnects first, so a session always goes back to the pool it came from.
  if (pool == pool_) return;
  disconnect();
  pool_ = pool;
}

void Connection::connect() {
  if (session_) return;
  try {
    session_ = pool_ ? pool_->take(settings_) : std::make_unique<Session>(settings_);
  } catch (const DbError& e) {
    // Only unreachable-server errors reach the handler; a refused login is rethrown without
    // calling it.
    if (onReach_ && e.isServerUnreachable()) onReach_(&e);
    throw;
  }
  // Reached only when a session was obtained: a fresh or reused session starts with no transaction
  // of this connection open.
  inTransaction_ = false;
  if (onReach_) onReach_(nullptr);
}

void Connection::disconnect() {
  if (!session_) return;
  // session_ is emptied first, so the connection reads as disconnected whatever follows; without a
  // pool the local unique_ptr closes the session on return.
  std::unique_ptr<Session> session = std::move(session_);
  if (inTransaction_ && !session->broken()) {
    try {
      session->exec("ROLLBACK");
    } catch (const DbError&) {
    }
  }
  inTransaction_ = false;
  if (pool_) pool_->giveBack(std::move(session));
}

Session& Connection::session() {
  connect();
  return *session_;
}

void Connection::dropLostSession() {
  std::unique_ptr<Session> session = std::move(session_);
  inTransaction_ = false;
  if (pool_) pool_->giveBack(std::move(session));  // the pool only counts it out: it is broken
  if (onLost_) onLost_();
}

void Connection::fail(const DbError& error) {
  // Only a connection-lost error drops the session; any other error leaves it connected and
  // usable.
  if (error.isConnectionLost() && session_) dropLostSession();
  throw error;
}

bool Connection::ping() {
  if (!session_) return false;
  if (session_->ping()) return true;
  dropLostSession();
  return false;
}

std::int64_t Connection::execute(const std::string& sql) {
  Session& s = session();
  try {
    // fail never returns, so no value is needed after the catch.
    return s.exec(sql);
  } catch (const DbError& e) {
    fail(e);
  }
}

std::int64_t Connection::lastInsertId() const {
  return session_ ? static_cast<std::int64_t>(mysql_insert_id(session_->handle())) : 0;
}

unsigned long Connection::threadId() const { return session_ ? mysql_thread_id(session_->handle()) : 0; }

std::string Connection::serverVersion() const {
  return session_ ? mysql_get_server_info(session_->handle()) : std::string();
}

void Connection::startTransaction() {
  execute("START TRANSACTION");
  // The flag changes only after the statement succeeded; a failed COMMIT leaves it set, so
  // disconnect still rolls back.
  inTransaction_ = true;
}

void Connection::commit() {
  execute("COMMIT");
  inTransaction_ = false;
}

void Connection::rollback() {
  execute("ROLLBACK");
  inTransaction_ = false;
}

// ---- ConnectionPool ----

struct ConnectionPool::Entry {
  ConnectionSettings settings;
  std::vector<std::unique_ptr<Session>> idle;
  int total = 0;  // idle and handed out
};

ConnectionPool::ConnectionPool(int minimumSize, std::chrono::milliseconds lifetime)
    : minimumSize_(minimumSize), lifetime_(lifetime) {}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool& ConnectionPool::instance() {
  // Never destroyed: connections of static objects may give their sessions back during exit.
  static ConnectionPool* pool = new ConnectionPool;
  return *pool;
}

// Caller must hold mutex_. Entries are never removed and sit behind unique_ptr, so a returned
// reference stays valid after later push_backs.
ConnectionPool::Entry& ConnectionPool::entryFor(const ConnectionSettings& settings) {
  for (auto& e : entries_)
    if (e->settings == settings) return *e;
  entries_.push_back(std::make_unique<Entry>());
  entries_.back()->settings = settings;
  return *entries_.back();
}

std::unique_ptr<Session> ConnectionPool::take(const ConnectionSettings& settings) {
  for (;;) {
    std::unique_ptr<Session> session;
    {
      std::lock_guard lock(mutex_);
      Entry& e = entryFor(settings);
      if (e.idle.empty()) break;
      session = std::move(e.idle.back());
      e.idle.pop_back();
    }
    // A session that sat idle may have died with the server (restart, wait_timeout): check it,
    // outside the lock. One in steady use is handed on as it is: a loss then fails that request.
    if (std::chrono::steady_clock::now() - session->lastUsed() < pingAfterIdle() || session->ping())
      return session;
    // The dead session leaves the count; it is closed when session goes out of scope at the end of
    // this pass, and the loop tries the next idle one.
    std::lock_guard lock(mutex_);
    --entryFor(settings).total;
  }
  // The login runs without the lock, and total rises only after it succeeded, so a failed login
  // leaves the count unchanged.
  auto session = std::make_unique<Session>(settings);
  std::lock_guard lock(mutex_);
  ++entryFor(settings).total;
  return session;
}

void ConnectionPool::giveBack(std::unique_ptr<Session> session) {
  // Only a session that may hold its last user's state pays for a reset.
  const bool usable = !session->broken() && (!session->dirty() || session->reset());
  // An old session closes only while more than minimumSize_ exist: with minimum 10 and total 11 it
  // closes and total becomes 10; with total 10 it goes back idle.
  const bool old = std::chrono::steady_clock::now() - session->created() > lifetime_;
  std::unique_lock lock(mutex_);
  Entry& e = entryFor(session->settings());
  if (usable && !(old && e.total > minimumSize_)) {
    e.idle.push_back(std::move(session));
    return;
  }
  --e.total;
  // The lock is released before the session is destroyed, so closing it does not block other
  // threads.
  lock.unlock();
  session.reset();
}

std::unique_ptr<Connection> ConnectionPool::acquire(const ConnectionSettings& settings) {
  auto connection = std::make_unique<Connection>(settings);
  connection->setPool(this);
  connection->connect();
  return connection;
}

void ConnectionPool::setPingAfterIdle(std::chrono::milliseconds idle) {
  std::lock_guard lock(mutex_);
  pingAfterIdle_ = idle;
}

std::chrono::milliseconds ConnectionPool::pingAfterIdle() const {
  std::lock_guard lock(mutex_);
  return pingAfterIdle_;
}

int ConnectionPool::idleCount(const ConnectionSettings& settings) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e->settings == settings) return static_cast<int>(e->idle.size());
  return 0;
}

void ConnectionPool::clear() {
  // Idle sessions are moved out under the lock and closed when doomed goes out of scope, after the
  // lock is released; handed-out sessions stay in total.
  std::vector<std::unique_ptr<Session>> doomed;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      e->total -= static_cast<int>(e->idle.size());
      for (auto& s : e->idle) doomed.push_back(std::move(s));
      e->idle.clear();
    }
  }
}

}  // namespace db
