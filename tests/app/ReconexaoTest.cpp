// The local connection lost while the program runs: a session killed on the server, a database
// that is gone for a while, a server that stops answering, and (in the serial executable) a server
// restart. Each is followed by the log lines and the reconnection ten seconds later.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/Main.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/loop/EventLoop.h"
#include "support/ReconexaoFixture.h"
#include "support/StallingProxy.h"
#include "support/TestDatabase.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Reconexao = testsupport::ReconexaoFixture;

TEST_F(Reconexao, KilledSessionIsLoggedAndReconnected) {
  TMainForm& f = startSeeded();
  const unsigned long session = f.Db_Local().threadId();
  ASSERT_NE(session, 0u);
  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(session) + ";"), 0);

  const std::size_t before = log().size();
  jobUsesTheConnection(f);
  const auto lines = logFrom(before);
  ASSERT_EQ(lines.size(), 2u) << "reported once, not again by the connection's own notice";
  EXPECT_THAT(lines[0], StartsWith("* "));
  EXPECT_THAT(lines[0], HasSubstr("Lost connection to MySQL server"));
  EXPECT_EQ(lines[1], "Conexão com o banco de dados perdida");
  expectReconnectAfterTenSeconds(f, before + 2);
  EXPECT_NE(f.Db_Local().threadId(), session);
}

TEST_F(Reconexao, ALossAJobSwallowsIsStillNoticed) {
  TMainForm& f = startSeeded();
  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(f.Db_Local().threadId()) + ";"), 0);
  const std::size_t before = log().size();
  try {
    f.Db_Local().execute("SELECT 1");
    FAIL() << "the session was killed";
  } catch (const db::DbError& e) {
    EXPECT_TRUE(e.isConnectionLost());
  }
  loop.processEvents();
  EXPECT_THAT(logFrom(before), ElementsAre("Conexão com o banco de dados perdida"));
  expectReconnectAfterTenSeconds(f, before + 1);
}

TEST_F(Reconexao, FailedAttemptsRepeatEveryTenSecondsUntilOneSucceeds) {
  TMainForm& f = startSeeded();
  // The daily-actions tick would meet the missing database too; only the reconnection is counted.
  f.ttAcoesDiarias->setEnabled(false);
  // The database disappears: the next attempts fail.
  testsupport::dropDatabase(dbName);
  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(f.Db_Local().threadId()) + ";"), 0);
  const std::size_t before = log().size();
  jobUsesTheConnection(f);
  loop.advance(10000);
  auto lines = logFrom(before + 2);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Reconectando ao banco local ...");
  EXPECT_EQ(lines[1], conectando());
  EXPECT_EQ(lines[2], "Erro conectando ao banco de dados " + testsupport::dbServer().user + "@" +
                          testsupport::dbServer().host + "/" + dbName);
  EXPECT_THAT(lines[3], HasSubstr("Unknown database"));
  EXPECT_TRUE(f.ttReconectarDb->enabled());
  EXPECT_EQ(f.ttReconectarDb->interval(), 10000);
  EXPECT_TRUE(messages.empty()) << "only start-up shows a message";

  loop.advance(10000);
  EXPECT_EQ(logFrom(before + 6).size(), 4u) << "a second failed attempt";

  // Back again: the next attempt reads both rows anew.
  ASSERT_TRUE(testsupport::createScratchDatabase(dbName));
  seed(/*replicacao=*/true);
  const std::size_t back = log().size();
  loop.advance(10000);
  EXPECT_THAT(logFrom(back),
              ElementsAre("Reconectando ao banco local ...", conectando(), "Replicação Ativa!"));
  EXPECT_TRUE(f.Replicacao_Ativa);
  EXPECT_EQ(f.Painel_Status(2), testsupport::dbServer().host);
  // The replication timer keeps the state start-up gave it.
  EXPECT_FALSE(f.ttSincronismo->enabled());
}

// A server that stops answering while the program runs (the real one behind a proxy that stops as a
// server does) and comes back: the job's loss and every failed attempt keep their own lines, the
// outage gets one line when the first attempt finds it unreachable and one when it answers again.
TEST_F(Reconexao, AnOutageIsOneLineAndItsEndOneLineWhateverTheAttempts) {
  seed();
  testsupport::StallingProxy proxy(testsupport::dbServer().port);
  writeIni("", conexaoSection(proxy.port(), dbName));
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());
  f.ttAcoesDiarias->setEnabled(false);
  const std::size_t before = log().size();
  proxy.cut();
  jobUsesTheConnection(f);
  for (int i = 0; i < 3; ++i) loop.advance(10000);
  const auto count = [this](const std::string& part) {
    const auto lines = log();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count("Erro conectando ao banco de dados "), 3) << "each attempt keeps its line";
  EXPECT_EQ(count("Banco de dados local inacessível: Can't connect to server on '" +
                  testsupport::dbServer().host + ":" + std::to_string(proxy.port()) + "' (111)"),
            1);
  proxy.restore();
  loop.advance(10000);
  EXPECT_TRUE(f.Db_Local().connected());
  EXPECT_THAT(logFrom(before), ::testing::Contains("Banco de dados local acessível novamente"));
  loop.advance(10000);
  EXPECT_EQ(count("Banco de dados local"), 2);
}

}  // namespace
