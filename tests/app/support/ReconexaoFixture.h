#pragma once
// The main window started against its scratch database, and the checks of a lost local connection
// followed by the reconnection ten seconds later.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/Main.h"
#include "platform/db/Connection.h"
#include "platform/loop/EventLoop.h"
#include "support/MainFormFixture.h"
#include "support/TestDatabase.h"

namespace testsupport {

class ReconexaoFixture : public MainFormFixture {
 protected:
  std::string conectando() const {
    return "Conectando em " + testsupport::dbServer().user + "@" + testsupport::dbServer().host + "/" +
           dbName + " ...";
  }
  // A job that uses the connection and lets its error reach the application's handler.
  void jobUsesTheConnection(TMainForm& f) {
    f.Executa_Protegido([&f] { f.Db_Local().execute("SELECT 1"); });
    loop.processEvents();
  }
  // Ten seconds later the reconnection runs and succeeds.
  void expectReconnectAfterTenSeconds(TMainForm& f, std::size_t from) {
    EXPECT_TRUE(f.ttReconectarDb->enabled());
    loop.advance(9999);
    EXPECT_THAT(logFrom(from), testing::Not(testing::Contains("Reconectando ao banco local ...")));
    loop.advance(1);
    EXPECT_THAT(logFrom(from), ::testing::ElementsAre("Reconectando ao banco local ...", conectando(),
                                                      "Replicação Desativada!"));
    EXPECT_FALSE(f.ttReconectarDb->enabled());
    EXPECT_TRUE(f.Db_Local().connected());
    EXPECT_EQ(f.Db_Local().execute("SELECT 1"), 1);
  }
};

}  // namespace testsupport
