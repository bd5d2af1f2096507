// Restarts the private server: runs alone (RUN_SERIAL) so no other test sees the restart.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "support/DbTestFixture.h"

namespace {

TEST(PoolRestartTest, HandsOutWorkingConnectionsAfterAServerRestart) {
  const std::string command = testsupport::dbServer().restartCommand;
  ASSERT_FALSE(command.empty());
  const db::ConnectionSettings settings = testsupport::dbSettings();
  db::ConnectionPool pool;
  // Sessions used a moment ago go out unpinged; here the restart must be noticed at once.
  pool.setPingAfterIdle(std::chrono::milliseconds(0));
  {
    auto a = pool.acquire(settings);
    auto b = pool.acquire(settings);
    EXPECT_EQ(a->execute("select 1"), 1);
  }
  ASSERT_EQ(pool.idleCount(settings), 2);

  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);

  for (int i = 0; i < 3; ++i) {
    auto c = pool.acquire(settings);
    db::Query q(*c);
    q.setSQL("select 40 + 2");
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 42);
  }
  EXPECT_EQ(pool.idleCount(settings), 1);

  // A connection that held its session across the restart reports the loss, then works again.
  auto held = pool.acquire(settings);
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
  try {
    held->execute("select 1");
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.code() << " " << e.what();
  }
  EXPECT_EQ(held->execute("select 1"), 1);
}

}  // namespace
