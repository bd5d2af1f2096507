/*
 * Exercises db::Connection, db::Query and db::ConnectionPool against a scratch database. It covers
 * how a session is set up (utf8mb4, compression, a session sql_mode without ONLY_FULL_GROUP_BY),
 * how it ends (a kill, a read time-out, an interrupt or a cancel, each telling a lost session from
 * a failed statement), how a failed connect is reported and passed to the reach handler, and how a
 * pool hands sessions on reset and retires them. The scalar helper is the common way to read one
 * value back through a Query, and runAsRoot supplies a second, privileged session for kills.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "support/DbTestFixture.h"

namespace {

using testsupport::dbSettings;

// Opens the query and returns the first field of its current row as text; used wherever a single
// value is read back.
std::string scalar(db::Connection& c, const std::string& sql) {
  db::Query q(c);
  q.setSQL(sql);
  q.open();
  return q.field(0).asString();
}

class ConnectionTest : public testsupport::ScratchDatabaseTest {
 protected:
  ConnectionTest() : ScratchDatabaseTest("dbc") {}
};

TEST_F(ConnectionTest, SessionSpeaksUtf8mb4WithCompression) {
  db::ConnectionSettings settings = dbSettings(database());
  settings.compress = true;
  db::Connection c(settings);
  c.connect();
  EXPECT_EQ(scalar(c, "select @@character_set_client"), "utf8mb4");
  EXPECT_EQ(scalar(c, "select @@character_set_results"), "utf8mb4");
  db::Query q(c);
  q.setSQL("show session status like 'Compression'");
  q.open();
  // In SHOW STATUS output, field 0 is the variable's name and field 1 its value.
  EXPECT_EQ(q.field(1).asString(), "ON");
  EXPECT_EQ(scalar(c, "select database()"), database());
}

TEST_F(ConnectionTest, KilledFromASecondSessionIsReportedAsLost) {
  int lost = 0;
  // Counts every loss the connection reports, so the later ping can be checked to report a second
  // one.
  connection().setOnConnectionLost([&] { ++lost; });
  const unsigned long id = connection().threadId();
  ASSERT_NE(id, 0u);
  // The kill comes from a separate root session, as an administrator would send it.
  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(id) + ";"), 0);
  db::Query q(connection());
  q.setSQL("select 1");
  try {
    q.open();
    FAIL() << "the killed session still answered";
  } catch (const db::DbError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.code() << " " << e.what();
    EXPECT_NE(std::string(e.what()).find("Lost connection to MySQL server"), std::string::npos) << e.what();
  }
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(connection().connected());
  // The next use logs in again.
  EXPECT_EQ(scalar(connection(), "select 2"), "2");
  EXPECT_NE(connection().threadId(), id);

  // A ping finds a killed session too.
  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(connection().threadId()) + ";"), 0);
  // A ping on a killed session returns false and reports the loss through the same handler.
  EXPECT_FALSE(connection().ping());
  EXPECT_EQ(lost, 2);
}

TEST_F(ConnectionTest, ReadTimeOutEndsAHangingStatementAsLost) {
  db::ConnectionSettings settings = dbSettings(database());
  // One second of read time-out ends the five-second sleep as a loss, not as a statement error.
  settings.readTimeout = 1;
  db::Connection c(settings);
  try {
    c.execute("select sleep(5)");
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.code() << " " << e.what();
  }
}

// A stop ends the wait of an interruptible session as a loss; other sessions go on; once resumed,
// interruptible sessions work again.
TEST_F(ConnectionTest, InterruptEndsTheWaitsOfInterruptibleSessionsOnly) {
  db::ConnectionSettings settings = dbSettings(database());
  // Only sessions opened with interruptible set are reached by interruptSessions.
  settings.interruptible = true;
  db::Connection waiting(settings);
  waiting.connect();
  db::Connection other(dbSettings(database()));
  other.connect();
  std::atomic<bool> lost{false};
  std::thread t([&] {
    try {
      waiting.execute("select sleep(30)");
    } catch (const db::DbError& e) {
      lost = e.isConnectionLost();
    }
  });
  // Gives the thread time to get inside its 30-second sleep before the interrupt is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  db::interruptSessions();
  t.join();
  // Far less than the 30-second sleep, so the interrupt ended the wait itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(lost);
  EXPECT_FALSE(waiting.connected());
  // The non-interruptible session keeps working while the interrupt still holds.
  EXPECT_EQ(scalar(other, "select sleep(0.2) + 2"), "2");
  // After resumeSessions, an interruptible session can connect and query again.
  db::resumeSessions();
  db::Connection later(settings);
  EXPECT_EQ(scalar(later, "select 3"), "3");
}

// A stop cancels what a cancellable session runs on the server: the statement ends with the
// server's 1317 and is gone from the process list; while statements are cancelled a new one fails
// at once; other sessions go on; once allowed, the same session works again.
TEST_F(ConnectionTest, CancelEndsTheStatementsOfCancellableSessionsOnTheServer) {
  db::ConnectionSettings settings = dbSettings(database());
  settings.cancellable = true;
  db::Connection waiting(settings);
  waiting.connect();
  // The thread id is what the server's process list uses to identify this session.
  const std::string id = std::to_string(waiting.threadId());
  db::Connection other(dbSettings(database()));
  const std::string running = "select count(*) from information_schema.processlist where id = " + id +
                              " and info like 'select sleep%'";
  std::atomic<int> code{0};
  std::thread t([&] {
    try {
      waiting.execute("select sleep(60)");
      code = -1;
    } catch (const db::DbError& e) {
      code = e.code();
    }
  });
  // Polls for up to 400 times 50 ms, 20 seconds, until the server shows the sleep running, so the
  // cancel finds something to end.
  for (int i = 0; i < 400 && scalar(other, running) != "1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  // As a stop does: again until the statement is done.
  while (code == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    db::cancelStatements();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // 1317 is the server's query-interrupted error; a -1 would mean the sleep ran to its end.
  EXPECT_EQ(code, 1317);
  // Unlike an interrupt, a cancel leaves the session connected.
  EXPECT_TRUE(waiting.connected());
  EXPECT_EQ(scalar(other, running), "0");
  try {
    waiting.execute("select 1");
    ADD_FAILURE() << "a statement ran while statements were cancelled";
  } catch (const db::DbError& e) {
    EXPECT_EQ(e.code(), 1317);
  }
  EXPECT_EQ(scalar(other, "select sleep(0.2) + 2"), "2");
  db::allowStatements();
  EXPECT_EQ(scalar(waiting, "select 3"), "3");
}

// 1045 means the server refused the login, and that is not counted as a lost connection.
TEST_F(ConnectionTest, LoginFailuresAreNotLosses) {
  db::ConnectionSettings settings = dbSettings(database());
  settings.password = "wrong";
  db::Connection c(settings);
  try {
    c.connect();
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_EQ(e.code(), 1045);
    EXPECT_FALSE(e.isConnectionLost());
  }
  EXPECT_FALSE(c.connected());
}

// A loopback port nobody listens on (bound and released).
int closedPort() {
  // Binding to port 0 gets a free loopback port; getsockname reads its number back, and closing
  // the socket leaves that port with no listener.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A refused connect names the address and port tried (after the name configured, when it is one)
// and the connect's own error, 111; the reach handler hears of it, of a connect that worked, and
// not of a refused login (the server answered).
TEST_F(ConnectionTest, AConnectThatFindsNoServerNamesWhereAndTellsTheReachHandler) {
  const int port = closedPort();
  const std::string tried = ":" + std::to_string(port);
  const struct {
    const char* name;
    std::string server;
    std::optional<int> port;
    std::string password;
    std::optional<std::string> text;  // in the error; none: it connects
    // An empty string stands for a session that reached the server; no entry means the handler was
    // never called.
    std::vector<std::string> heard;   // what the handler heard ("" = reached)
  } cases[] = {
      {"an address",
       "127.0.0.1",
       port,
       "",
       "Can't connect to server on '127.0.0.1" + tried + "' (111)",
       {"unreachable"}},
      {"a name", "localhost", port, "", "Can't connect to server on 'localhost' (", {"unreachable"}},
      {"a port out of range", "127.0.0.1", 70000, "", "porta 70000 fora do intervalo 1-65535", {}},
      {"port 0", "127.0.0.1", 0, "", "porta 0 fora do intervalo 1-65535", {}},
      {"a refused login", "", std::nullopt, "wrong", "Access denied", {}},
      {"the server", "", std::nullopt, "", std::nullopt, {""}},
  };
  // Each case starts from the fixture's settings and changes only the fields it sets.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::ConnectionSettings settings = dbSettings(database());
    if (!c.server.empty()) settings.server = c.server;
    if (c.port) settings.port = *c.port;
    if (!c.password.empty()) settings.password = c.password;
    settings.connectTimeout = 5;
    db::Connection connection(settings);
    std::vector<std::string> heard;
    // The handler gets a null pointer when the server was reached, and the error otherwise.
    connection.setOnServerReach([&](const db::DbError* unreachable) {
      heard.push_back(unreachable ? "unreachable" : "");
      if (unreachable) EXPECT_TRUE(unreachable->isServerUnreachable());
    });
    try {
      connection.connect();
      EXPECT_FALSE(c.text) << *c.text;
    } catch (const db::DbError& e) {
      ASSERT_TRUE(c.text) << e.what();
      EXPECT_NE(std::string(e.what()).find(*c.text), std::string::npos) << e.what();
      // For a name, the address and port actually tried follow it in the message, before the 111
      // the refused connect returned.
      if (c.server == "localhost") {
        EXPECT_NE(std::string(e.what()).find(tried + ") (111)"), std::string::npos) << e.what();
      }
    }
    // The out-of-range port cases fail before any connect is made, and the refused login reached
    // the server, so neither is reported as unreachable.
    EXPECT_EQ(heard, c.heard);
  }
}

TEST_F(ConnectionTest, DisconnectRollsBackAnOpenTransaction) {
  connection().execute("create table tx (a int) engine=InnoDB");
  // A pool of one with a 60-second age, so the released session stays in it to be handed out
  // again.
  db::ConnectionPool pool(1, std::chrono::milliseconds(60000));
  {
    auto c = pool.acquire(dbSettings(database()));
    c->startTransaction();
    EXPECT_TRUE(c->inTransaction());
    c->execute("insert into tx values (1)");
    c->execute("set @marca = 'x'");
    c->execute("use mysql");
  }
  // The insert was never committed: the hand-back rolled it back.
  EXPECT_EQ(scalar(connection(), "select count(*) from tx"), "0");
  auto again = pool.acquire(dbSettings(database()));
  // Handed out again, the session has lost @marca, and its character set and database are back
  // despite the "use mysql".
  EXPECT_EQ(scalar(*again, "select coalesce(@marca, 'limpa')"), "limpa");
  EXPECT_EQ(scalar(*again, "select @@character_set_client"), "utf8mb4");
  EXPECT_EQ(scalar(*again, "select database()"), database());
}

TEST_F(ConnectionTest, PoolReusesSessionsAndRetiresOldOnesAboveTheMinimum) {
  const db::ConnectionSettings settings = dbSettings(database());
  {
    db::ConnectionPool pool(10, std::chrono::milliseconds(30000));
    unsigned long first = 0;
    {
      auto c = pool.acquire(settings);
      first = c->threadId();
    }
    // The released session waits in the pool, and the next acquire gets it back with the same
    // thread id.
    EXPECT_EQ(pool.idleCount(settings), 1);
    auto c = pool.acquire(settings);
    EXPECT_EQ(c->threadId(), first);
    EXPECT_EQ(pool.idleCount(settings), 0);
  }
  {
    // With an age of zero, of the three sessions released only the minimum of one stays idle.
    db::ConnectionPool pool(1, std::chrono::milliseconds(0));  // every session is "old"
    {
      auto a = pool.acquire(settings);
      auto b = pool.acquire(settings);
      auto c = pool.acquire(settings);
    }
    EXPECT_EQ(pool.idleCount(settings), 1);
  }
  // Connection::setPool works the same way.
  db::ConnectionPool pool;
  db::Connection c(settings);
  c.setPool(&pool);
  c.connect();
  const unsigned long id = c.threadId();
  // With a pool set, disconnect hands the session to the pool and connect takes it back, so the
  // thread id is unchanged.
  c.disconnect();
  c.connect();
  EXPECT_EQ(c.threadId(), id);
}

// Whatever a user leaves in a pooled session is gone for the next one; a session that ran only
// plain statements is handed on as it is.
TEST_F(ConnectionTest, PooledSessionsCarryNothingFromTheirLastUser) {
  const db::ConnectionSettings settings = dbSettings(database());
  connection().execute("CREATE TABLE t (id INT PRIMARY KEY)");
  // A second scratch database for the "another database" case; 60 characters plus "_u" stays
  // within the 64-character limit for a database name.
  ASSERT_TRUE(testsupport::createScratchDatabase(database().substr(0, 60) + "_u"));
  db::ConnectionPool pool(10, std::chrono::milliseconds(30000));
  struct Case {
    const char* name;
    std::vector<std::string> leave;
    std::string check;  // what the next user reads
    std::string expected;
  } cases[] = {
      {"user variable", {"SET @x = 1"}, "SELECT IFNULL(@x, 'limpo')", "limpo"},
      {"session variable",
       {"SET SESSION sql_mode = 'ONLY_FULL_GROUP_BY'"},
       "SELECT @@SESSION.sql_mode LIKE '%ONLY_FULL_GROUP_BY%'",
       "0"},
      {"temporary table",
       {"CREATE TEMPORARY TABLE tt (a INT)"},
       "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = 'tt' AND TABLE_TYPE LIKE "
       "'%TEMPORARY%'",
       "0"},
      {"named lock",
       {"SELECT GET_LOCK('tessovarin_teste', 0)"},
       "SELECT IS_USED_LOCK('tessovarin_teste') IS NULL",
       "1"},
      {"table lock", {"LOCK TABLES t WRITE"}, "SELECT COUNT(*) FROM t", "0"},
      {"open transaction", {"START TRANSACTION", "INSERT INTO t VALUES (1)"}, "SELECT COUNT(*) FROM t", "0"},
      {"another database", {"USE `" + database().substr(0, 60) + "_u`"}, "SELECT DATABASE()", database()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned long id = 0;
    {
      auto used = pool.acquire(settings);
      for (const std::string& sql : c.leave) used->execute(sql);
      id = used->threadId();
    }
    auto next = pool.acquire(settings);
    // The same thread id shows that the session was reset rather than replaced by a new one.
    EXPECT_EQ(next->threadId(), id);  // the same session, reset
    EXPECT_EQ(scalar(*next, c.check), c.expected);
    // State-change tracking is still on after each reset.
    EXPECT_EQ(scalar(*next, "SELECT @@SESSION.session_track_state_change"), "1");
  }
  // Drops the extra database created above so nothing of it outlives the test.
  testsupport::dropDatabase(database().substr(0, 60) + "_u");
}

// Every session of the layer drops ONLY_FULL_GROUP_BY from its mode and keeps the rest, so the
// ERP's grouped queries run on a server whose global mode has it.
TEST_F(ConnectionTest, SessionsDropOnlyFullGroupByAndKeepTheRestOfTheMode) {
  connection().execute("CREATE TABLE g (k INT, v INT)");
  connection().execute("INSERT INTO g VALUES (1, 10), (1, 11), (2, 20)");
  // v is neither grouped nor aggregated, so the query is rejected while ONLY_FULL_GROUP_BY is in
  // the mode.
  const std::string grouped = "SELECT k, v FROM g GROUP BY k ORDER BY k";
  // As a session of a server whose global mode has it would start, before the layer's setup.
  connection().execute("SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ONLY_FULL_GROUP_BY,NO_ZERO_DATE'");
  EXPECT_THROW(connection().execute(grouped), db::DbError);
  connection().execute(db::sessionSetupSql());
  // Only the one flag is taken out: 'STRICT_TRANS_TABLES,ONLY_FULL_GROUP_BY,NO_ZERO_DATE' becomes
  // 'STRICT_TRANS_TABLES,NO_ZERO_DATE'.
  EXPECT_EQ(scalar(connection(), "SELECT @@SESSION.sql_mode"), "STRICT_TRANS_TABLES,NO_ZERO_DATE");
  // Two groups, k = 1 and k = 2.
  EXPECT_EQ(connection().execute(grouped), 2);
  // A new session has it done already.
  db::Connection fresh(dbSettings(database()));
  fresh.connect();
  EXPECT_EQ(scalar(fresh, "SELECT @@SESSION.sql_mode LIKE '%ONLY_FULL_GROUP_BY%'"), "0");
  // A freshly connected session already has the flag removed, without running the setup by hand.
  EXPECT_EQ(fresh.execute(grouped), 2);
}

TEST_F(ConnectionTest, PoolServesWorkerThreads) {
  const db::ConnectionSettings settings = dbSettings(database());
  db::ConnectionPool pool;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        try {
          auto c = pool.acquire(settings);
          // Each thread selects its own numbers, t*100+i, so an answer that came back on a session
          // shared with another thread would not match.
          if (scalar(*c, "select " + std::to_string(t * 100 + i)) != std::to_string(t * 100 + i)) ++failures;
        } catch (const db::DbError&) {
          ++failures;
        }
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  // At most eight sessions were ever in use at once, so no more than eight can be idle, and at
  // least one is kept.
  EXPECT_LE(pool.idleCount(settings), 8);
  EXPECT_GE(pool.idleCount(settings), 1);
}

}  // namespace
