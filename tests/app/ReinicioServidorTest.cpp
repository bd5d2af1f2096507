// The local server restarted under the running program: the loss is logged and the connection
// comes back ten seconds later. Restarting cuts every test's sessions, so this executable runs
// alone (RUN_SERIAL).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ReconexaoFixture.h"

namespace {

using ::testing::HasSubstr;
using Reinicio = testsupport::ReconexaoFixture;

TEST_F(Reinicio, ServerRestartIsLoggedAndReconnected) {
  TMainForm& f = startSeeded();
  ASSERT_FALSE(testsupport::dbServer().restartCommand.empty());
  ASSERT_EQ(std::system((testsupport::dbServer().restartCommand + " >/dev/null 2>&1").c_str()), 0);
  const std::size_t before = log().size();
  jobUsesTheConnection(f);
  const auto lines = logFrom(before);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("Lost connection to MySQL server"));
  EXPECT_EQ(lines[1], "Conexão com o banco de dados perdida");
  expectReconnectAfterTenSeconds(f, before + 2);
}

}  // namespace
