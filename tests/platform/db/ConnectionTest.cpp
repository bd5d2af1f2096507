#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "support/DbTestFixture.h"

namespace {

using testsupport::dbSettings;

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
  EXPECT_EQ(q.field(1).asString(), "ON");
  EXPECT_EQ(scalar(c, "select database()"), database());
}

TEST_F(ConnectionTest, KilledFromASecondSessionIsReportedAsLost) {
  int lost = 0;
  connection().setOnConnectionLost([&] { ++lost; });
  const unsigned long id = connection().threadId();
  ASSERT_NE(id, 0u);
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
  EXPECT_FALSE(connection().ping());
  EXPECT_EQ(lost, 2);
}

TEST_F(ConnectionTest, ReadTimeOutEndsAHangingStatementAsLost) {
  db::ConnectionSettings settings = dbSettings(database());
  settings.readTimeout = 1;
  db::Connection c(settings);
  try {
    c.execute("select sleep(5)");
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.code() << " " << e.what();
  }
}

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

TEST_F(ConnectionTest, DisconnectRollsBackAnOpenTransaction) {
  connection().execute("create table tx (a int) engine=InnoDB");
  db::ConnectionPool pool(1, std::chrono::milliseconds(60000));
  {
    auto c = pool.acquire(dbSettings(database()));
    c->startTransaction();
    EXPECT_TRUE(c->inTransaction());
    c->execute("insert into tx values (1)");
    c->execute("set @marca = 'x'");
    c->execute("use mysql");
  }
  EXPECT_EQ(scalar(connection(), "select count(*) from tx"), "0");
  auto again = pool.acquire(dbSettings(database()));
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
    EXPECT_EQ(pool.idleCount(settings), 1);
    auto c = pool.acquire(settings);
    EXPECT_EQ(c->threadId(), first);
    EXPECT_EQ(pool.idleCount(settings), 0);
  }
  {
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
  c.disconnect();
  c.connect();
  EXPECT_EQ(c.threadId(), id);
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
          if (scalar(*c, "select " + std::to_string(t * 100 + i)) != std::to_string(t * 100 + i)) ++failures;
        } catch (const db::DbError&) {
          ++failures;
        }
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(pool.idleCount(settings), 8);
  EXPECT_GE(pool.idleCount(settings), 1);
}

}  // namespace
