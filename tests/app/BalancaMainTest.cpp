// The production scale on the main window: the configured scale connected at start-up against the
// scale simulator, a weighed box stored and shown, the reconnect after the scale drops the
// connection (on the window's clock), the message channel and the scale's removal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/Fila_Log.h"
#include "service/Balanca_DM.h"
#include "support/DbTestFixture.h"
#include "support/MainFormFixture.h"
#include "support/PcpSeed.h"
#include "support/ScaleSimulator.h"
#include "support/SmtpSink.h"
#include "support/TestDatabase.h"
#include "util/Globais.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::waitUntil;

// Main-window fixture with a scale simulator. Saida_Confirmada is reset both before and after each
// test so that a confirmed exit does not carry over to the next test.
class BalancaMain : public testsupport::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    Saida_Confirmada = false;
  }
  void TearDown() override {
    MainFormFixture::TearDown();
    Saida_Confirmada = false;
  }
  // Seeds the database with a PCP scale row that points at the simulator's port, writes an ini
  // that selects scale 1 with the given e-mail section, and starts the window. If the service did
  // not start, the expectation prints the first recorded message.
  TMainForm& startWithScale(const std::string& email = "[Email]\nAtivar_Email=0\n",
                            TEmail_Opcoes opcoes = {}) {
    seed();
    sql(testsupport::pcpSeedSql(scale.port()) + ";");
    writeIni("[REST]\nId_Balanca_PCP=1\n", "", email);
    TMainForm& f = start(opcoes);
    EXPECT_TRUE(f.Servico_Iniciado()) << (messages.empty() ? "" : messages[0]);
    return f;
  }
  // Opens a fresh connection on each call and returns the count as text, so callers compare it
  // with strings such as "1".
  std::string count(const std::string& table) {
    db::Connection c(testsupport::dbSettings(dbName));
    db::Query q(c);
    q.setSQL("SELECT COUNT(*) FROM " + table);
    q.open();
    return q.field(0).asString();
  }
  // Waits up to 20000 ms for the condition, processing the fixture loop's events between checks so
  // the window's sockets and timers keep running.
  bool pumpUntil(const std::function<bool()>& condition) {
    return waitUntil(condition, 20000, [&] { loop.processEvents(); });
  }

  testsupport::ScaleSimulator scale;
};

TEST_F(BalancaMain, TheConfiguredScaleConnectsAtStartAndAWeighedBoxIsStoredAndShown) {
  TMainForm& f = startWithScale();
  ASSERT_NE(f.BalancaDM, nullptr);
  EXPECT_EQ(f.Balanca_PCP_Edit->text().toStdString(), "Balança linha 1");
  ASSERT_TRUE(scale.waitForConnections(1));
  // The burst of connection messages: only the last one is shown, 200 ms later.
  loop.advance(200);
  EXPECT_THAT(log(), Contains("Balança conectada com sucesso"));
  EXPECT_THAT(log(), Not(Contains("Configurando conexão à balança...")));

  const std::string linha = testsupport::scaleLine("5001");
  ASSERT_TRUE(scale.send(linha + "\r"));
  // The box is stored while events are processed, so the test pumps until the table holds one row.
  ASSERT_TRUE(pumpUntil([&] { return count("pcp_Volumes_Produzidos") == "1"; }));
  loop.advance(200);
  EXPECT_EQ(log().back(), testsupport::scaleBlock(linha));
}

TEST_F(BalancaMain, TheScaleDroppingTheConnectionIsReconnectedAfterTheDelay) {
  TMainForm& f = startWithScale();
  ASSERT_TRUE(scale.waitForConnections(1));
  scale.dropClient();
  ASSERT_TRUE(pumpUntil([&] { return f.ttReconectar_Balanca_Timer->enabled(); }));
  EXPECT_EQ(f.ttReconectar_Balanca_Timer->interval(), 20000);  // 10:00 on the fixture's clock
  // At one millisecond short of the delay no second connection exists; the final millisecond
  // triggers the reconnect.
  loop.advance(19999);
  EXPECT_EQ(scale.connections(), 1);
  loop.advance(1);
  EXPECT_TRUE(scale.waitForConnections(2));
  // The timer is disarmed once the reconnect has happened.
  EXPECT_FALSE(f.ttReconectar_Balanca_Timer->enabled());
}

TEST_F(BalancaMain, MessagesComingCloserThanTheDisplayDelayAreStillShownWithinIt) {
  startWithScale();
  ASSERT_TRUE(scale.waitForConnections(1));
  loop.advance(200);
  const std::size_t antes = log().size();
  const std::string linha = testsupport::scaleLine("5001");
  // A box every 100 ms: each brings messages, none postpones the display armed by the first.
  for (int i = 1; i <= 6; ++i) {
    ASSERT_TRUE(scale.send(linha + "\r"));
    ASSERT_TRUE(pumpUntil([&] { return count("pcp_Volumes_Produzidos") == std::to_string(i); }));
    loop.advance(100);
  }
  // Six boxes sent 100 ms apart over 600 ms produce displays at 200, 400 and 600 ms. Each display
  // shows only the last waiting block, so there are three equal blocks.
  EXPECT_THAT(logFrom(antes), ElementsAre(testsupport::scaleBlock(linha), testsupport::scaleBlock(linha),
                                          testsupport::scaleBlock(linha)));
}

TEST_F(BalancaMain, AnUnknownScaleIsReportedInTheDailyLog) {
  seed();
  writeIni("[REST]\nId_Balanca_PCP=9\n");
  TMainForm& f = start();
  // Scale 9 has no row, so the name field stays empty and the daily task log gets a line stamped
  // with the fixture clock's current time.
  EXPECT_EQ(f.Balanca_PCP_Edit->text().toStdString(), "");
  EXPECT_THAT(f.Linhas_Log_Tarefas(),
              Contains(Carimbo_Log_Tarefas(loop.clock().now()) + "Balanca PCP 9 não encontrada"));
  // Connected all the same, which fails for the missing row and arms nothing.
  EXPECT_FALSE(f.ttReconectar_Balanca_Timer->enabled());
}

TEST_F(BalancaMain, FlaggedMessagesAreNeverReplacedAndOneDisplayIsMailedOnce) {
  const auto& sinks = testsupport::smtpSinks();
  TEmail_Opcoes opcoes;
  opcoes.Arquivo_CA = sinks.caFile;
  opcoes.Tempo_Conexao_ms = 5000;
  opcoes.Tempo_Total_ms = 10000;
  TMainForm& f =
      startWithScale("[Email]\nAtivar_Email=1\nEmails=pcp@loja.test\nSMTP=" + sinks.host +
                         "\nPorta_SMTP=" + std::to_string(sinks.authPort) + "\nConta_SMTP=" + sinks.user +
                         "\nSenha_SMTP=" + sinks.password + "\nSSL=1\nTLS=0\n",
                     opcoes);
  loop.advance(200);
  const std::string token = testsupport::uniqueToken();
  const std::size_t antes = log().size();
  // The first message waiting arms the display; the later ones do not postpone it.
  EXPECT_TRUE(f.Entrega_Mensagem_Balanca("um " + token, true));
  EXPECT_FALSE(f.Entrega_Mensagem_Balanca("dois " + token, false));
  EXPECT_FALSE(f.Entrega_Mensagem_Balanca("tres\x1b[2J\r\n" + token, true));
  EXPECT_FALSE(f.Entrega_Mensagem_Balanca("quatro " + token, false));
  // The display timer is enabled here, so the 200 ms advance fires it and shows what is waiting.
  f.ttMostra_Mensagem->setEnabled(true);
  loop.advance(200);
  // The scale's control bytes are shown as escapes; "dois" was replaced before it was shown.
  EXPECT_THAT(logFrom(antes),
              ElementsAre("um " + token, "tres\\x1B[2J\\x0D\\x0A" + token, "quatro " + token));
  // Only flagged messages reach the mail. The subject ends with the first one, the body joins the
  // flagged ones with <br>, and the unflagged "quatro" is left out.
  const auto mails = testsupport::mailsWith(token);
  ASSERT_EQ(mails.size(), 1u) << "one e-mail per display";
  EXPECT_THAT(mails[0]["subject"].get<std::string>(), EndsWith("Erro na Balança PCP - um " + token));
  const std::string corpo = mails[0]["body"].get<std::string>();
  EXPECT_THAT(corpo, HasSubstr("um " + token + "<br>\r\ntres\\x1B[2J\\x0D\\x0A" + token));
  EXPECT_THAT(corpo, Not(HasSubstr("quatro")));
  // Shown once: a further pass shows the last text again without its flag.
  EXPECT_TRUE(f.Entrega_Mensagem_Balanca("cinco " + token, false));
  f.ttMostra_Mensagem->setEnabled(true);
  loop.advance(200);
  // The unflagged redisplay sends no second e-mail.
  EXPECT_EQ(testsupport::mailsWith(token).size(), 1u);
}

TEST_F(BalancaMain, AFloodOfFlaggedMessagesWaitsWithinItsCapAndSaysHowManyWereLeftOut) {
  TMainForm& f = startWithScale();
  loop.advance(200);
  const std::size_t antes = log().size();
  // 1500 flagged messages meet a cap of 1000 per display. The first 1000 are shown, then a line
  // counts the 500 left out, then the unflagged last message follows, for 1002 lines in all.
  for (int i = 0; i < 1500; ++i) f.Entrega_Mensagem_Balanca("erro " + std::to_string(i), true);
  f.Entrega_Mensagem_Balanca("ultima", false);
  f.ttMostra_Mensagem->setEnabled(true);
  loop.advance(200);
  const auto linhas = logFrom(antes);
  ASSERT_EQ(linhas.size(), 1002u);
  EXPECT_EQ(linhas[0], "erro 0");
  EXPECT_EQ(linhas[999], "erro 999");
  EXPECT_EQ(linhas[1000], "500 mensagens da balança omitidas (limite de 1000 por exibição)");
  EXPECT_EQ(linhas[1001], "ultima");
}

TEST_F(BalancaMain, RemovingTheScaleDisconnectsAndFreesTheModule) {
  TMainForm& f = startWithScale();
  ASSERT_TRUE(scale.waitForConnections(1));
  f.Remove_Balanca();
  EXPECT_EQ(f.BalancaDM, nullptr);
  EXPECT_EQ(f.fId_Balanca_PCP, 0);
  EXPECT_EQ(f.Balanca_PCP_Edit->text().toStdString(), "");
  // The simulator sees the client close. Advancing 60 s afterwards proves that no reconnect timer
  // is still armed, since the connection count stays at 1.
  EXPECT_TRUE(waitUntil([&] { return scale.clientClosed(); }));
  loop.advance(60000);
  EXPECT_EQ(scale.connections(), 1);
  // Chosen again: created and connected.
  f.Seleciona_Balanca(1);
  ASSERT_NE(f.BalancaDM, nullptr);
  EXPECT_EQ(f.fId_Balanca_PCP, 1);
  EXPECT_TRUE(scale.waitForConnections(2));
}

}  // namespace
