// The main window: start-up, the e-mail check, a failed connection, the published settings, the
// log views and their cap, error e-mails, the close request. Offscreen, against the private
// MariaDB, with a hand-moved loop.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/Fila_Log.h"
#include "app/Main.h"
#include "platform/db/Connection.h"
#include "platform/loop/EventLoop.h"
#include "support/MainFormFixture.h"
#include "support/NextModal.h"
#include "support/SmtpSink.h"
#include "support/TestDatabase.h"
#include "util/Globais.h"
#include "util/UtilQv.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::MainFormFixture;

// Start-up's last line with the REST switch off.
const std::string Linha_REST_Desligado =
    "Servidor REST desligado (para ligá-lo: [REST] Usar_Servidor_REST=1 no arquivo de configuração)";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> viewLines(const QPlainTextEdit* view) {
  std::vector<std::string> lines;
  if (view->document()->isEmpty()) return lines;
  for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
    lines.push_back(b.text().toStdString());
  return lines;
}

class MainForm : public MainFormFixture {};

TEST_F(MainForm, StartsUpInOrderToIdleWithTheWindowHidden) {
  seed(/*replicacao=*/false);
  writeIni();
  TMainForm& f = start();

  ASSERT_FALSE(f.Terminar());
  EXPECT_TRUE(messages.empty());
  const std::string user = testsupport::dbServer().user, host = testsupport::dbServer().host;
  EXPECT_THAT(log(), ElementsAre("Conectando em " + user + "@" + host + "/" + dbName + " ...",
                                 "Replicação Desativada!", "Idle", Linha_REST_Desligado));
  EXPECT_TRUE(f.Servico_Iniciado());
  EXPECT_TRUE(f.isHidden());
  EXPECT_TRUE(f.Db_Local().connected());

  // Caption and icon hint carry the version; the status bar as the deferred start leaves it.
  const QString caption = QString::fromUtf8("Servidor de Tarefas Automáticas do Bremfold - V.") +
                          QString::fromStdString(Versao_Sistema);
  EXPECT_EQ(f.windowTitle(), caption);
  EXPECT_EQ(f.TrayIcon->toolTip(), caption);
  EXPECT_EQ(Versao_Sistema.rfind("1.0.0.", 0), 0u);
  EXPECT_EQ(f.Painel_Status(0), "05/03 10:00");
  EXPECT_THAT(f.Painel_Status(1), testing::EndsWith("/" + dbName));
  EXPECT_EQ(f.Painel_Status(2), "N/A");
  EXPECT_EQ(f.Painel_Status(3), "Servidor Ativo");
  // The schedule was completed and written at start-up (the first daily run, 20 s on, moves it).
  const std::string ini = readFile(dir + "/tessovarin.ini");
  EXPECT_THAT(ini, HasSubstr("Hora_Execucao=8"));
  EXPECT_THAT(ini, HasSubstr("Data_Ultima_Execucao=05/03/2024 08:00:00"));

  // Timers: the Part's intervals, armed as the deferred start arms them.
  struct Expect {
    const char* name;
    loop::Timer* timer;
    int interval;
    bool enabled;
    bool singleShot;
  } timers[] = {
      {"ttTimer", f.ttTimer.get(), 60000, true, false},
      {"ttSincronismo", f.ttSincronismo.get(), 10000, false, false},
      {"ttAcoesDiarias", f.ttAcoesDiarias.get(), 20000, true, false},
      {"ttAtualiza_Saldo_Loja_Virtual", f.ttAtualiza_Saldo_Loja_Virtual.get(), 3600000, false, false},
      {"ttMeuIp", f.ttMeuIp.get(), 5000, true, false},
      {"ttReconectarDb", f.ttReconectarDb.get(), 10000, false, true},
      {"ttMostra_Mensagem", f.ttMostra_Mensagem.get(), 200, false, true},
      {"ttReconectar_Balanca_Timer", f.ttReconectar_Balanca_Timer.get(), 20000, false, true},
  };
  for (const Expect& e : timers) {
    EXPECT_EQ(e.timer->interval(), e.interval) << e.name;
    EXPECT_EQ(e.timer->enabled(), e.enabled) << e.name;
    EXPECT_EQ(e.timer->singleShot(), e.singleShot) << e.name;
  }
  // The address-report timer settles on 10 minutes after its first tick; the status clock ticks.
  loop.advance(5000);
  EXPECT_EQ(f.ttMeuIp->interval(), 600000);
  EXPECT_TRUE(f.ttMeuIp->enabled());
  loop.advance(55000);
  EXPECT_EQ(f.Painel_Status(0), "05/03 10:01");

  // Values taken from the two rows; the settings published for the REST workers.
  EXPECT_EQ(f.Nome_Cliente, "BOMPRECO");
  EXPECT_EQ(f.fCNPJ_Loja, "12345678000195");
  EXPECT_FALSE(Tem_eCommerce);
  EXPECT_FALSE(f.Ativar_Cresce_Vendas_Edit->isVisibleTo(f.Configuracoes_Tab));
  EXPECT_EQ(f.Usuario_Backup_Edit->text().toStdString(), "backup");
  EXPECT_EQ(f.Pasta_Backup_Edit->text().toStdString(), "/srv/backup");
  EXPECT_EQ(f.Arquivos_Backup_Edit->toPlainText().toStdString(), "bkpEmpresa\nbkpFiscal");
  const TConexao_BD published = Copia_Conexao_BD();
  EXPECT_EQ(published.Servidor, host);
  EXPECT_EQ(published.Porta, testsupport::dbServer().port);
  EXPECT_EQ(published.Banco, dbName);
  EXPECT_EQ(published.Usuario, user);
  EXPECT_EQ(published.Senha, testsupport::dbServer().password);
}

// Without a notification area there is no icon to show a hidden window by: start-up leaves it
// shown and says why. Qt's own answer, on a platform that has no notification area; a start
// without a screen (the service) still hides it, with no such line.
TEST_F(MainForm, ADesktopWithoutANotificationAreaKeepsTheWindowShown) {
  const std::string linha =
      "Área de trabalho sem área de notificação: a janela fica aberta, pois não há ícone por onde mostrá-la.";
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << QApplication::platformName().toStdString();
  seed();
  writeIni();
  notificationArea = {};
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(f.TrayIcon->isVisible());
  // Right after "Idle", where the start hid the window.
  const auto l = log();
  const auto idle = std::find(l.begin(), l.end(), "Idle");
  ASSERT_NE(idle, l.end());
  EXPECT_EQ(std::find(l.begin(), l.end(), linha) - idle, 1);

  form.reset();
  noScreen = true;
  TMainForm& servico = start();
  ASSERT_TRUE(servico.Servico_Iniciado());
  EXPECT_TRUE(servico.isHidden());
  EXPECT_THAT(log(), Not(testing::Contains(linha)));
}

TEST_F(MainForm, ReplicationAndOnlineStoreArmTheirTimers) {
  seed(/*replicacao=*/true, /*ecommerce=*/true, /*cresceVendas=*/true);
  writeIni("[Tarefas]\nAtivar_Cresce_Vendas=1\nBackup_Automatico=1\n[REST]\nUsar_Servidor_REST=0\n");
  TMainForm& f = start();

  EXPECT_THAT(log(),
              ElementsAre(HasSubstr("Conectando em "), "Replicação Ativa!", "Idle", Linha_REST_Desligado));
  EXPECT_EQ(f.Painel_Status(2), testsupport::dbServer().host);
  EXPECT_TRUE(f.ttSincronismo->enabled());
  EXPECT_TRUE(Tem_eCommerce);
  EXPECT_TRUE(f.ttAtualiza_Saldo_Loja_Virtual->enabled());
  EXPECT_EQ(f.ttAtualiza_Saldo_Loja_Virtual->interval(), 10000);
  EXPECT_TRUE(f.Ativar_Cresce_Vendas_Edit->isChecked());
  EXPECT_TRUE(f.PageControl->isTabVisible(f.PageControl->indexOf(f.Backup_Tab)));
  EXPECT_FALSE(f.PageControl->isTabVisible(f.PageControl->indexOf(f.Tab_HTML)));
  // REST switch off: its boxes are disabled.
  EXPECT_FALSE(f.Usuario_REST_Edit->isEnabled());
  EXPECT_FALSE(f.Porta_Servidor_REST_Edit->isEnabled());
}

TEST_F(MainForm, CresceVendasSwitchIsHiddenAndUntickedWhenTheRowForbidsIt) {
  seed(false, false, /*cresceVendas=*/false);
  writeIni("[Tarefas]\nAtivar_Cresce_Vendas=1\n");
  TMainForm& f = start();
  EXPECT_FALSE(f.Ativar_Cresce_Vendas_Edit->isChecked());
  EXPECT_FALSE(f.Ativar_Cresce_Vendas_Edit->isVisibleTo(f.Configuracoes_Tab));
}

TEST_F(MainForm, IncompleteEmailSettingsStopStartUp) {
  seed();
  // A fresh installation: no configuration file, notifications on by default, no SMTP server.
  TMainForm& f = start();

  const std::string text =
      "Erro: A configuração para o envio de emails de notificações está faltando campos!";
  const std::string keys =
      "Chaves faltando na seção [Email] do arquivo de configuração: SMTP, Conta_SMTP, Senha_SMTP";
  EXPECT_THAT(messages, ElementsAre(text + "\n\n" + keys));
  EXPECT_THAT(log(), ElementsAre("* * *  " + text, keys));
  EXPECT_TRUE(f.Parado_Verificacao_Email());
  EXPECT_FALSE(f.Terminar());
  EXPECT_FALSE(f.Db_Local().connected());
  EXPECT_TRUE(f.isVisible());
  loop.advance(120000);
  EXPECT_FALSE(f.Servico_Iniciado());
  for (loop::Timer* t : {f.ttTimer.get(), f.ttSincronismo.get(), f.ttAcoesDiarias.get(), f.ttMeuIp.get(),
                         f.ttReconectarDb.get()})
    EXPECT_FALSE(t->enabled());
  // The schedule is loaded (and completed) before the check.
  EXPECT_THAT(readFile(dir + "/tessovarin.ini"), HasSubstr("Hora_Execucao=8"));
}

TEST_F(MainForm, EachMissingEmailSettingStopsStartUp) {
  seed();
  struct Case {
    const char* name;
    const char* key;  // the key that differs from a complete set
    const char* value;
    bool stops;
  } cases[] = {
      {"complete", "", "", false},
      {"no recipients", "Emails", " , ", true},
      {"blank server", "SMTP", "  ", true},
      {"port 0", "Porta_SMTP", "0", true},
      {"blank account", "Conta_SMTP", "", true},
      {"blank password", "Senha_SMTP", "", true},
      {"notifications off", "Ativar_Email", "0", false},
  };
  const std::vector<std::pair<std::string, std::string>> complete = {
      {"Ativar_Email", "1"}, {"Emails", "a@x.test"},     {"SMTP", "smtp.x.test"},
      {"Porta_SMTP", "465"}, {"Conta_SMTP", "c@x.test"}, {"Senha_SMTP", "s"}};
  for (const Case& c : cases) {
    std::string email = "[Email]\n";
    for (const auto& [key, value] : complete) email += key + "=" + (key == c.key ? c.value : value) + "\n";
    writeIni("", "", email);
    start();
    EXPECT_EQ(form->Parado_Verificacao_Email(), c.stops) << c.name;
    EXPECT_EQ(form->Servico_Iniciado(), !c.stops) << c.name;
    // The one missing key is named.
    const std::string named =
        std::string("Chaves faltando na seção [Email] do arquivo de configuração: ") + c.key;
    const auto lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), named), c.stops ? 1 : 0) << c.name;
    form.reset();
  }
}

TEST_F(MainForm, FailedConnectionShowsTheTextsAndEndsTheProgram) {
  seed();
  writeIni("", conexaoSection(testsupport::dbServer().port, dbName + "_missing"));
  TMainForm& f = start();

  ASSERT_TRUE(f.Terminar());
  const std::string user = testsupport::dbServer().user, host = testsupport::dbServer().host;
  const std::string who = user + "@" + host + "/" + dbName + "_missing";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(
      messages[0],
      testing::StartsWith("Erro conectando a base de dados local:\n\nErro conectando ao banco de dados " +
                          who + "\r\n"));
  EXPECT_THAT(messages[0], HasSubstr("Unknown database"));
  EXPECT_THAT(messages[0], testing::EndsWith("\n\nTecle  <Enter> para fechar o programa."));
  EXPECT_THAT(UtilLastError, testing::StartsWith("Erro conectando ao banco de dados " + who + "\r\n"));
  const auto lines = log();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Conectando em " + who + " ...");
  EXPECT_EQ(lines[1], "Erro conectando ao banco de dados " + who);
  EXPECT_THAT(lines[2], HasSubstr("Unknown database"));
  // The program-wide settings keep the values tried; nothing was started.
  EXPECT_EQ(Copia_Conexao_BD().Banco, dbName + "_missing");
  EXPECT_FALSE(f.Servico_Iniciado());
  EXPECT_FALSE(f.ttTimer->enabled());
}

TEST_F(MainForm, EmptyConexaoSectionUsesTheDefaults) {
  writeIni("", "[Conexao]\n");
  TMainForm& f = start();
  ASSERT_TRUE(f.Terminar());
  EXPECT_EQ(log().at(0), "Conectando em root@localhost/Bremfold ...");
  const TConexao_BD tried = Copia_Conexao_BD();
  EXPECT_EQ(tried.Porta, 3306);
  EXPECT_EQ(tried.Servidor, "localhost");
}

TEST_F(MainForm, MissingColumnInTheStoreRowIsAFailedConnection) {
  seed();
  sql("ALTER TABLE sis_Lojas DROP COLUMN eCommerce_Magento;");
  writeIni();
  TMainForm& f = start();
  ASSERT_TRUE(f.Terminar());
  EXPECT_THAT(messages.at(0), HasSubstr("eCommerce_Magento"));
  EXPECT_THAT(log(), testing::Contains("Replicação Desativada!"));
}

TEST_F(MainForm, ExceptionHandlerLogsAndRecognisesALostConnectionInAnyCase) {
  TMainForm& f = startSeeded();
  const std::size_t before = log().size();
  f.Executa_Protegido([] { throw std::runtime_error("falhou a conta"); });
  f.Executa_Protegido([] { throw std::runtime_error("Erro: lost Connection to MySQL server during query"); });
  loop.processEvents();
  EXPECT_THAT(logFrom(before),
              ElementsAre("* falhou a conta", "* Erro: lost Connection to MySQL server during query",
                          "Conexão com o banco de dados perdida"));
  EXPECT_TRUE(f.ttReconectarDb->enabled());
  EXPECT_TRUE(messages.empty());
}

TEST_F(MainForm, DisplayCapRemovesFiftyOldestLinesBeforeAddingPastTwoHundred) {
  TMainForm& f = startSeeded();
  f.DisplayMemo->clear();
  for (int i = 0; i < 200; ++i) f.Display("linha " + std::to_string(i));
  loop.processEvents();
  // Each of the 200 posts found the view at or below 200 lines when it ran except the ones after
  // the first, which moved everything: the view held 200 after the first and stays.
  ASSERT_EQ(viewLines(f.DisplayMemo).size(), 200u);

  f.Display("201");
  loop.processEvents();
  ASSERT_EQ(viewLines(f.DisplayMemo).size(), 201u) << "exactly 200 grows to 201";
  f.Display("202");
  loop.processEvents();
  const auto lines = log();
  ASSERT_EQ(lines.size(), 152u);
  EXPECT_EQ(lines.front(), "linha 50");
  EXPECT_EQ(lines.back(), "202");
}

TEST_F(MainForm, ABurstIsShownWholeByTheFirstMessageThenTrimmedByTheRest) {
  TMainForm& f = startSeeded();
  f.DisplayMemo->clear();
  for (int i = 0; i < 1000; ++i) f.Display("linha " + std::to_string(i));
  // Only the first queued move has run: every line is there.
  f.Descarrega_Log();
  EXPECT_EQ(viewLines(f.DisplayMemo).size(), 1000u);
  // The 1000 queued messages each remove 50 lines while the view holds more than 200.
  loop.processEvents();
  const auto lines = log();
  EXPECT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.back(), "linha 999");
}

TEST_F(MainForm, DisplayFromThirtyTwoThreadsKeepsEveryLineInThreadOrder) {
  TMainForm& f = startSeeded();
  f.DisplayMemo->clear();
  constexpr int kThreads = 32, kLines = 6;  // 192 lines: below the cap, so the view keeps them all
  const std::size_t postsBefore = loop.postCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&f, t] {
      for (int i = 0; i < kLines; ++i) f.Display("T" + std::to_string(t) + " L" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(loop.postCount() - postsBefore, static_cast<std::size_t>(kThreads * kLines))
      << "one post per call";
  loop.processEvents();
  const auto lines = log();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "T%d L%d", &t, &i), 2) << line;
    EXPECT_EQ(i, next[t]++);
  }
}

TEST_F(MainForm, DailyActionsLineAndGeneralLineStamps) {
  TMainForm& f = startSeeded();
  loop.clock().set(core::DateTime::fromDateTime(2024, 3, 3, 14, 5, 10));
  f.DisplayTarefa("x");
  f.Display("x");
  loop.processEvents();
  EXPECT_EQ(viewLines(f.Acoes_Diarias_Log).back(), "03/03 14:05->x");
  EXPECT_EQ(viewLines(f.DisplayMemo).back(), "03/03 14:05 -> x");
  EXPECT_THAT(f.Linhas_Log_Tarefas(), ElementsAre("03/03 14:05->x"));
  f.Limpa_Log_Tarefas();
  EXPECT_TRUE(f.Linhas_Log_Tarefas().empty());
}

TEST_F(MainForm, DisplayErroWithNotificationsOffLogsOnce) {
  TMainForm& f = startSeeded();
  const std::size_t before = log().size();
  f.DisplayErro("Erro replicando produto 12 - tabela cheia");
  loop.processEvents();
  EXPECT_THAT(logFrom(before), ElementsAre("Erro replicando produto 12 - tabela cheia"));
}

TEST_F(MainForm, DisplayErroMailsTheErrorThroughTheSink) {
  const auto& sinks = testsupport::smtpSinks();
  seed();
  writeIni("", "",
           "[Email]\nAtivar_Email=1\nEmails=suporte@loja.test, gerente@loja.test\nSMTP=" + sinks.host +
               "\nPorta_SMTP=" + std::to_string(sinks.authPort) + "\nConta_SMTP=" + sinks.user +
               "\nSenha_SMTP=" + sinks.password + "\nSSL=1\nTLS=0\n");
  TEmail_Opcoes email;
  email.Arquivo_CA = sinks.caFile;
  email.Tempo_Conexao_ms = 5000;
  email.Tempo_Total_ms = 10000;
  TMainForm& f = start(email);
  ASSERT_TRUE(f.Servico_Iniciado()) << (messages.empty() ? "" : messages[0]);

  const std::string token = testsupport::uniqueToken();
  const std::size_t before = log().size();
  f.DisplayErro("Erro no item " + token);
  loop.processEvents();
  EXPECT_THAT(logFrom(before), ElementsAre("Erro no item " + token, "Email de notificação enviado."));

  // Subject fixed by the call, so the record is found by its body.
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sinks.mailDir)) {
    if (entry.path().extension() != ".json") continue;
    const std::string record = readFile(entry.path().string());
    if (record.find(token) == std::string::npos) continue;
    ++found;
    EXPECT_THAT(record, HasSubstr("Erro ocorrido no Tessovarin."));
    EXPECT_THAT(record, HasSubstr("suporte@loja.test"));
    EXPECT_THAT(record, HasSubstr("gerente@loja.test"));
  }
  EXPECT_EQ(found, 1);

  // A server that refuses: the module's error line, and no "sent" line.
  f.SMTP_Edit->setText("127.0.0.1");
  f.Porta_SMTP_Edit->setValue(1);
  const std::size_t before2 = log().size();
  f.DisplayErro("Erro de novo");
  loop.processEvents();
  const auto lines = logFrom(before2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Erro de novo");
  EXPECT_THAT(lines[1], testing::StartsWith("Erro enviando Email de notificação: "));
}

// Offscreen the screen is Qt's stand-in (800 x 800 at 0,0); the window is not run without a screen
// here (Sem_Tela off), as on a desktop. It starts hidden and is shown from the tray.
TEST_F(MainForm, AWindowPlacedOffTheScreenIsPutBackOnItWhenShown) {
  seed();
  const QRect tela = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(tela.topLeft(), QPoint(0, 0));
  ASSERT_GE(tela.width(), 800);  // above the window's least size
  ASSERT_GE(tela.height(), 600);
  const QSize cabe(tela.width() - 20, tela.height() - 40), larga(tela.width() + 161, tela.height() - 40);
  struct Case {
    const char* name;
    int left, top;
    QSize size;
    QPoint expected;  // of the frame; (-1, -1): in the screen's far corner
  } cases[] = {
      {"saved by a run without a display", -78, 30, cabe, {0, 30}},
      {"on a screen since removed", 5000, 3000, cabe, {-1, -1}},
      {"above the screen", 10, -300, cabe, {10, 0}},
      {"on the screen: kept", 10, 20, cabe, {10, 20}},
      {"wider than the screen: its corner on it", -78, 20, larga, {0, 20}},
  };
  for (const Case& c : cases) {
    writeIni("[WindowTcpSrv]\nTop=" + std::to_string(c.top) + "\nLeft=" + std::to_string(c.left) +
             "\nWidth=" + std::to_string(c.size.width()) + "\nHeight=" + std::to_string(c.size.height()) +
             "\n");
    start();
    form->mnuVisivelClick();
    QApplication::processEvents();  // the window system places the frame in its own time
    ASSERT_TRUE(form->isVisible()) << c.name;
    ASSERT_EQ(form->size(), c.size) << c.name;
    const QRect moldura = form->frameGeometry();
    const QPoint expected =
        c.expected.x() >= 0 ? c.expected
                            : tela.bottomRight() - QPoint(moldura.width(), moldura.height()) + QPoint(1, 1);
    EXPECT_EQ(moldura.topLeft(), expected) << c.name;
    form.reset();
  }
  // Moved off the screen while hidden, then shown again.
  writeIni();
  start();
  form->move(-2000, 40);
  form->mnuVisivelClick();
  QApplication::processEvents();
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(0, 40));
}

// A placement goes to the file as the window's frame and is read back as its frame: after a start
// that put it back on the screen, later starts open it where the last one left it, never lower.
TEST_F(MainForm, ASavedPlacementReadBackAfterARoundTripStaysWhereItWas) {
  seed();
  const QRect tela = QGuiApplication::primaryScreen()->availableGeometry();
  const int largura = tela.width() - 20, altura = tela.height() - 40;
  const struct {
    const char* name;
    int left, top;
    QPoint expected;  // of the frame, at every start; y -1: against the screen's bottom
  } cases[] = {
      {"on the screen", 10, 20, {10, 20}},
      {"at the screen's corner", 0, 0, {0, 0}},
      {"below the screen, put back on it", 10, tela.height() + 300, {10, -1}},
      {"left of the screen, put back on it", -78, 30, {0, 30}},
  };
  const auto placement = [](const std::string& ini) {
    const auto key = [&](const char* name) {
      const std::size_t at = ini.find(std::string("\n") + name + "=");
      return at == std::string::npos ? std::string("?") : ini.substr(at + 1, ini.find('\n', at + 1) - at - 1);
    };
    return key("Top") + " " + key("Left") + " " + key("Width") + " " + key("Height");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeIni("[WindowTcpSrv]\nTop=" + std::to_string(c.top) + "\nLeft=" + std::to_string(c.left) +
             "\nWidth=" + std::to_string(largura) + "\nHeight=" + std::to_string(altura) + "\n");
    for (int vez = 1; vez <= 3; ++vez) {
      SCOPED_TRACE("start " + std::to_string(vez));
      start();
      form->mnuVisivelClick();
      QApplication::processEvents();
      ASSERT_TRUE(form->isVisible());
      const QRect moldura = form->frameGeometry();
      const QPoint expected(c.expected.x(),
                            c.expected.y() >= 0 ? c.expected.y() : tela.bottom() + 1 - moldura.height());
      const std::string saved = "Top=" + std::to_string(expected.y()) +
                                " Left=" + std::to_string(expected.x()) +
                                " Width=" + std::to_string(largura) + " Height=" + std::to_string(altura);
      EXPECT_EQ(moldura.topLeft(), expected);
      EXPECT_EQ(form->size(), QSize(largura, altura));
      testsupport::onNextModalWidget([](QWidget* d) {
        if (d) d->close();
      });
      EXPECT_FALSE(form->close());
      EXPECT_EQ(placement(readFile(dir + "/tessovarin.ini")), saved);
      form.reset();
    }
  }
}

TEST_F(MainForm, CloseFromTheWindowSavesTheConfigurationAndIsRefused) {
  TMainForm& f = startSeeded();
  f.SMTP_Edit->setText("smtp.loja.test");
  f.Avisos_Vencimentos_Edit->setChecked(true);
  f.show();
  f.resize(f.width() + 40, f.height());
  // The exit dialog is cancelled as soon as it shows.
  testsupport::onNextModalWidget([](QWidget* d) {
    if (d) d->close();
  });
  EXPECT_FALSE(f.close());
  EXPECT_FALSE(Saida_Confirmada);
  const std::string ini = readFile(dir + "/tessovarin.ini");
  EXPECT_THAT(ini, HasSubstr("SMTP=smtp.loja.test"));
  EXPECT_THAT(ini, HasSubstr("Avisos_Vencimentos=1"));
  // The placement keys whose value changed here: the window's size, as the user left it.
  EXPECT_THAT(ini, HasSubstr("[WindowTcpSrv]"));
  EXPECT_THAT(ini, HasSubstr("Width=" + std::to_string(f.width()) + "\n"));
}

}  // namespace

namespace {

// Standard error of this process into a file while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(std::string file) : path_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string text() const { return readFile(path_); }

 private:
  std::string path_;
  int saved_ = -1;
};

}  // namespace

// Without a screen a line logged on a worker thread is on standard error when the call returns,
// while the window's loop has not turned (its view gets it only then); the daily-actions log's
// lines too, each in its own form.
TEST_F(MainForm, ALineFromAWorkerThreadIsOnStandardErrorBeforeTheLoopTurns) {
  noScreen = true;
  TMainForm& f = startSeeded();
  StderrCapture capture(dir + "/stderr.txt");
  std::thread worker(
      [&] { f.Display("linha do trabalhador\r\nsegunda\x1b[31m", core::LogPriority::warning); });
  worker.join();
  f.DisplayTarefa("linha da tarefa");
  const std::string text = capture.text();
  EXPECT_THAT(text, HasSubstr(" -> linha do trabalhador\nsegunda\\x1B[31m\n"));
  EXPECT_THAT(text, HasSubstr("->linha da tarefa\n"));
  EXPECT_THAT(log(), Not(testing::Contains(testing::StartsWith("linha do trabalhador"))));
  loop.processEvents();
  EXPECT_THAT(log(), testing::Contains(testing::StartsWith("linha do trabalhador")));
}
