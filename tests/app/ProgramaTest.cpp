// The real executable as a separate process, offscreen: the exit codes and standard-error texts of
// start-up, SIGTERM ending it in the shut-down order, and a box weighed on the scale simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "support/DbTestFixture.h"
#include "support/MainFormFixture.h"
#include "support/PcpSeed.h"
#include "support/ScaleSimulator.h"
#include "support/TestDatabase.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Programa : public testsupport::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    // The configuration file sits beside the executable, so each test runs its own copy.
    std::error_code error;
    std::filesystem::create_hard_link(TESSOVARIN_EXE, exePath, error);
    if (error) std::filesystem::copy_file(TESSOVARIN_EXE, exePath);
  }
  void TearDown() override {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
    MainFormFixture::TearDown();
  }

  void run() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(exePath), {});
    ASSERT_TRUE(process.waitForStarted(10000));
  }
  // Standard error until it holds the text (or the process ends, or 30 s pass).
  bool waitForStderr(const std::string& text) {
    QElapsedTimer t;
    t.start();
    while (stderrText.find(text) == std::string::npos && t.elapsed() < 30000) {
      if (process.state() == QProcess::NotRunning) break;
      process.waitForReadyRead(200);
      stderrText += process.readAllStandardError().toStdString();
    }
    stderrText += process.readAllStandardError().toStdString();
    return stderrText.find(text) != std::string::npos;
  }
  int finish(int msecs = 30000) {
    EXPECT_TRUE(process.waitForFinished(msecs));
    stderrText += process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return process.exitCode();
  }
  std::string ini() const {
    std::ifstream in(dir + "/tessovarin.ini");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  QProcess process;
  std::string stderrText;
};

TEST_F(Programa, FailedConnectionWritesTheTextsAndExitsNonZero) {
  writeIni("", conexaoSection(testsupport::dbServer().port, dbName + "_missing"));
  run();
  EXPECT_EQ(finish(), 1);
  const std::string who =
      testsupport::dbServer().user + "@" + testsupport::dbServer().host + "/" + dbName + "_missing";
  EXPECT_THAT(stderrText, HasSubstr("-> Conectando em " + who + " ..."));
  EXPECT_THAT(stderrText, HasSubstr("-> Erro conectando ao banco de dados " + who + "\n"));
  EXPECT_THAT(
      stderrText,
      HasSubstr("Erro conectando a base de dados local:\n\nErro conectando ao banco de dados " + who));
  EXPECT_THAT(stderrText, HasSubstr("Tecle  <Enter> para fechar o programa."));
}

TEST_F(Programa, StartsToIdleAndSigtermEndsItInOrder) {
  seed();
  writeIni();
  run();
  ASSERT_TRUE(waitForStderr("-> Idle\n")) << stderrText;
  EXPECT_THAT(stderrText, HasSubstr("-> Replicação Desativada!\n"));
  EXPECT_THAT(ini(), Not(HasSubstr("[WindowTcpSrv]")));
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(), 0) << stderrText;
  // The shut-down saved the placement and the configuration, as a granted exit does.
  EXPECT_THAT(ini(), HasSubstr("[WindowTcpSrv]"));
  EXPECT_THAT(ini(), HasSubstr("Usuario_REST=bremrest"));
}

TEST_F(Programa, EmailCheckStopsStartUpButKeepsTheProgramUntilAsked) {
  run();  // no configuration file: notifications on, no SMTP server
  const std::string text =
      "Erro: A configuração para o envio de emails de notificações está faltando campos!";
  ASSERT_TRUE(waitForStderr(text + "\n" + text)) << stderrText;  // the log line, then the message box
  EXPECT_THAT(stderrText, HasSubstr("-> * * *  " + text));
  EXPECT_THAT(stderrText, Not(HasSubstr("Conectando em")));
  EXPECT_FALSE(process.waitForFinished(1000)) << "the window stays, waiting for the settings";
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  EXPECT_EQ(finish(), 0);
}

TEST_F(Programa, WeighsABoxFromTheScaleAndSigtermEndsItWhileTheReaderBlocks) {
  testsupport::ScaleSimulator scale;
  seed();
  sql(testsupport::pcpSeedSql(scale.port()) + ";");
  writeIni("[REST]\nId_Balanca_PCP=1\n");
  run();
  ASSERT_TRUE(waitForStderr("-> Balança conectada com sucesso\n")) << stderrText;
  ASSERT_TRUE(scale.waitForConnections(1));
  const std::string linha = testsupport::scaleLine("5001");
  ASSERT_TRUE(scale.send(linha + "\r"));
  // The block's own line is its last message; the label step answered as a report not found.
  ASSERT_TRUE(waitForStderr("-> " + testsupport::scaleBlock(linha) + "\n")) << stderrText;
  db::Connection c(testsupport::dbSettings(dbName));
  db::Query q(c);
  q.setSQL(
      "SELECT CONCAT(Numero_Caixa, '|', CB_DUN_14, '|', Identificador, '|', Etiqueta_Impressa) FROM "
      "pcp_Volumes_Produzidos");
  q.open();
  ASSERT_EQ(q.recordCount(), 1);
  EXPECT_EQ(q.field(0).asString(), "1|37891234567896|1|0");
  // The reader blocks on the silent scale; the signal still ends the program in order.
  QElapsedTimer t;
  t.start();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(), 0) << stderrText;
  EXPECT_LT(t.elapsed(), 30000);
  EXPECT_TRUE(testsupport::waitUntil([&] { return scale.clientClosed(); }));
}

}  // namespace
