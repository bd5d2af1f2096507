// The daily-actions job against the private MariaDB, with the clock moved by hand and the
// server's session time following it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/jobs/acoes_diarias/Main_Acoes_Diarias.h"
#include "app/jobs/ftp/Cliente_FTP.h"
#include "app/jobs/ftp/Main_Backup.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "platform/loop/ManualLoop.h"
#include "support/DbTestFixture.h"
#include "support/TempDir.h"
#include "support/TestJobHost.h"

namespace {

namespace fs = std::filesystem;
using core::DateTime;

// Builds a DateTime whose time parts default to zero, so dt(2024, 3, 10) is midnight at the start
// of that day, the form the Calcular checks compare against.
DateTime dt(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return DateTime::fromDateTime(y, m, d, h, mi, s);
}

// Matches on a substring rather than a whole line, so it also finds lines that carry a prefix or
// that continue past the given text.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Each test gets a scratch database plus a host that records every displayed line, task line,
// error, email, progress step and event pump. The job is wired to the fixture's own `tarefas`
// through callbacks, so a test changes the settings between ticks and sees each due time the job
// stores.
class AcoesDiariasTest : public testsupport::ScratchDatabaseTest {
 protected:
  AcoesDiariasTest() : ScratchDatabaseTest("e") {}

  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    // Stops when the base setup has failed, so the steps below never run against a database
    // connection that is not there.
    if (HasFatalFailure()) return;
    host = std::make_unique<testsupport::TestJobHost>(connection());
    folderOwner = std::make_unique<testsupport::TempDir>("tessovarin-e");
    folder = folderOwner->path();
    // The configured hour of the run. The due-time checks expect each stored next run at 08:00 on
    // the following day.
    tarefas.Hora_Execucao = 8;
    ftp = std::make_unique<TCliente_FTP>(host->Papeis());
    backup = std::make_unique<TBackup>(host->Papeis(), *ftp, TBackup_Ajustes{});
    // The job receives four callbacks: one reads the settings, one stores the next due time, one
    // runs the backup with the parameter rows, and one reports whether the FTP client is held. The
    // last is what TheRunWaitsWhileTheFtpClientIsHeld relies on.
    job = std::make_unique<TAcoes_Diarias>(
        host->Papeis(), *host, host->agenda,
        TAcoes_Diarias_Ajustes{[this] { return tarefas; },
                               [this](const DateTime& proxima) {
                                 // The stored time goes back into `tarefas`, which the first
                                 // callback returns, so the next tick sees the day as done.
                                 tarefas.Data_Ultima_Execucao = proxima;
                                 // Every save is also recorded here, so tests can count saves and
                                 // check their values. A run that ends in an unhandled error
                                 // leaves this list empty.
                                 gravadas.push_back(proxima);
                               },
                               [this](const db::DataSet& parametros) { backup->Realiza_Backup(&parametros); },
                               [this] { return ftp->Em_Uso(); }},
        folder.string());
    // The timer's handler is not set here. Tests call tick() themselves, except the log-failure
    // test, which sets a handler and advances the loop.
    timer = loop.createTimer();
    // A 20000 ms interval. The log-failure test advances the loop by five minutes, which gives up
    // to fifteen firings.
    timer->setInterval(20000);
    timer->setEnabled(true);
    // One parameter row and one store row with every step setting NULL. The StepsRunInOrder cases
    // show that NULL days and a NULL expedition type skip the two blocking steps and the queue
    // cleanup.
    exec("INSERT INTO sis_Parametros (Id_Parametro) VALUES (1)");
    exec(
        "INSERT INTO sis_Lojas (Id_Loja, Dias_Atraso_Bloqueio_Cliente, Dias_Sem_Comprar_Bloqueio_Cliente,"
        " Tipo_Expedicao) VALUES (1, NULL, NULL, NULL)");
    // Most tests set the last due time to 2024-03-12 08:00, which lies one hour before this clock,
    // so their first tick finds the run due.
    agora(dt(2024, 3, 12, 9, 0, 0));  // a Tuesday
  }

  // Objects are released in the reverse order of their creation, each one before the objects it
  // was built from, and all of them before the base class drops the scratch database.
  void TearDown() override {
    job.reset();
    backup.reset();
    ftp.reset();
    host.reset();
    folderOwner.reset();
    ScratchDatabaseTest::TearDown();
  }

  // Moves the job's clock and the server's session time together.
  void agora(const DateTime& t) {
    host->clock.set(t);
    // Pins NOW() in this connection's session, so every time the job writes through SQL matches
    // the job's clock. That is why the stamps read "2024-03-12 09:00:00". Other connections, such
    // as the cashier's and the observer's, do not follow it.
    exec("SET timestamp = UNIX_TIMESTAMP('" + t.toSqlText() + "')");
  }
  // One statement or several separated by ";".
  void exec(const std::string& sql) {
    // Script accepts several statements separated by semicolons, which the per-case DELETE batch
    // in the overdue test depends on.
    db::Script script(connection());
    script.setSQL(sql);
    script.execute();
  }
  // First column of the first row as text ("NULL", "<none>").
  std::string value(const std::string& sql) {
    db::Query q(connection());
    q.setSQL(sql);
    q.open();
    if (q.isEmpty()) return "<none>";
    return q.field(0).isNull() ? "NULL" : q.field(0).asString();
  }
  // The caller passes the table and any WHERE clause, for example count("crb_Pagamentos WHERE
  // Id_Parcela = 3").
  std::int64_t count(const std::string& sql) { return std::stoll(value("SELECT COUNT(*) FROM " + sql)); }
  void loja(const std::string& assignments) {
    exec("UPDATE sis_Lojas SET " + assignments + " WHERE Id_Loja = 1");
  }
  // Calls the job's timer handler directly with the fixture's timer, as a firing of the window's
  // timer would.
  void tick() { job->ttAcoesDiariasTimer(*timer); }
  // A client company with one client address (same id), nothing blocked, not a VIP.
  void cliente(int id, const std::string& razao = "") {
    // For id 1 this gives company and address 1, CNPJ_CPF "10000000100" (the id followed by
    // "0000000100") and client code 101, which is the "101-Cliente 1 - 10000000100" form seen in
    // the block lines.
    const std::string n = std::to_string(id);
    exec(
        "INSERT INTO emp_Empresas (Id_Empresa, Razao, CNPJ_CPF, Vip_Flag, Cli_Bloqueado, "
        "Cli_Bloqueado_Inatividade)"
        " VALUES (" +
        n + ", '" + (razao.empty() ? "Cliente " + n : razao) + "', '" + n + "0000000100', 0, 0, 0)");
    exec(
        "INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Cli_Codigo, Cli_Flag, Id_Tipo_Endereco, "
        "Bloqueado)"
        " VALUES (" +
        n + ", " + n + ", " + std::to_string(100 + id) + ", 1, 1, 0)");
  }
  void empresa(int id, const std::string& assignments) {
    exec("UPDATE emp_Empresas SET " + assignments + " WHERE Id_Empresa = " + std::to_string(id));
  }
  // An open instalment of the address due on that date (its own title).
  void parcela(int endereco, const std::string& vencimento) {
    // Every instalment gets its own title, numbered '1' and open (status 0).
    exec("INSERT INTO crb_Titulos (Id_Endereco, Numero_Titulo, Situacao) VALUES (" +
         std::to_string(endereco) + ", '1', 0)");
    // LAST_INSERT_ID() here refers to the title just inserted. After this call it refers to the
    // instalment, which lets tests attach a payment or close the instalment on the next line.
    exec("INSERT INTO crb_Parcelas (Id_Titulo, Data_Vencimento, Situacao) VALUES (LAST_INSERT_ID(), '" +
         vencimento + "', 0)");
  }
  std::string blocked(int id) {
    // The tests expect "True" or "False", so this column comes back as boolean text rather than a
    // digit.
    return value("SELECT Cli_Bloqueado FROM emp_Empresas WHERE Id_Empresa = " + std::to_string(id));
  }
  std::vector<std::string> lines() const { return host->taskLines; }

  std::unique_ptr<testsupport::TestJobHost> host;
  std::unique_ptr<testsupport::TempDir> folderOwner;
  fs::path folder;
  // Read afresh through the settings callback on every call, so assignments between ticks take
  // effect at the next tick.
  TConfiguracao::TTarefas tarefas;
  std::vector<DateTime> gravadas;
  std::unique_ptr<TCliente_FTP> ftp;
  std::unique_ptr<TBackup> backup;
  std::unique_ptr<TAcoes_Diarias> job;
  // Its time moves only through advance(), so timer firings happen at exact, repeatable points.
  loop::ManualLoop loop;
  std::unique_ptr<loop::Timer> timer;
};

// ---- The run

TEST_F(AcoesDiariasTest, DueTimeRuleBeforeAtAndAfterTheHour) {
  // Each case sets the same due time of 14 March 08:00 and moves the clock. The run starts at
  // 08:00:00 exactly but not one second before, so the test is "now is at or past the due time".
  struct Caso {
    DateTime now;
    bool runs;
  };
  const Caso casos[] = {{dt(2024, 3, 14, 7, 59, 59), false},
                        {dt(2024, 3, 14, 8, 0, 0), true},
                        {dt(2024, 3, 14, 23, 10, 0), true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.now.toSqlText());
    host->clearRecords();
    gravadas.clear();
    // Reset for each case because a run in the previous case moved it forward.
    tarefas.Data_Ultima_Execucao = dt(2024, 3, 14, 8, 0, 0);
    agora(c.now);
    tick();
    EXPECT_EQ(contains(host->lines, "Executando ações diárias ..."), c.runs)
        << ::testing::PrintToString(host->lines);
    EXPECT_EQ(contains(host->lines, "Final das tarefas diárias!"), c.runs);
    ASSERT_EQ(gravadas.size(), c.runs ? 1u : 0u);
    // The next run is the configured hour of the day after the one the run ends on.
    if (c.runs) {
      // A run at 23:10 on the 14th still stores 08:00 on the 15th. The hour of the run does not
      // shift the next one.
      EXPECT_EQ(gravadas[0], dt(2024, 3, 15, 8, 0, 0));
    }
    // Whether or not it ran, the tick leaves the timer enabled and the running flag cleared.
    EXPECT_TRUE(timer->enabled());
    EXPECT_FALSE(host->agenda.Executando_Acoes_Diarias());
  }
  // After the run the due time lies ahead: the next tick only checks.
  host->clearRecords();
  // Twenty seconds after the run the stored due time is 08:00 on the 15th, so the tick writes no
  // line at all.
  agora(dt(2024, 3, 14, 23, 10, 20));
  tick();
  EXPECT_TRUE(host->lines.empty());
}

TEST_F(AcoesDiariasTest, TickFlagsTheJobAndStandsBackForTheOtherJobs) {
  tarefas.Data_Ultima_Execucao = dt(2024, 3, 12, 8, 0, 0);
  bool seenDuring = false;
  // Called for each displayed message. At the run's first line it records whether the job flag is
  // set and the timer is disabled at that moment, which shows that both are held during the run
  // and not only around it.
  host->onDisplay = [&](const std::string& msg) {
    if (msg == "Executando ações diárias ...")
      seenDuring = host->agenda.Executando_Acoes_Diarias() && !timer->enabled();
  };
  // While either of these other tasks is marked as running, the tick writes nothing and leaves the
  // timer enabled, even though the run is due. Only the third tick, after both have ended, runs.
  host->agenda.Marca_Inicio(TTarefa::Sincronizando_Lojas);
  tick();
  host->agenda.Marca_Fim(TTarefa::Sincronizando_Lojas);
  host->agenda.Marca_Inicio(TTarefa::Atualizando_Saldo_Loja_Virtual);
  tick();
  EXPECT_TRUE(host->lines.empty());
  EXPECT_TRUE(timer->enabled());
  host->agenda.Marca_Fim(TTarefa::Atualizando_Saldo_Loja_Virtual);
  tick();
  EXPECT_TRUE(seenDuring);
  EXPECT_FALSE(host->agenda.Executando_Acoes_Diarias());
  EXPECT_TRUE(timer->enabled());
  // Only one run took place, because the two earlier ticks stored nothing.
  EXPECT_EQ(gravadas.size(), 1u);
}

// The self-update holds the FTP client while its download pumps events; a run started then would
// find the client busy, lose the day's backup and still stamp the day as done.
TEST_F(AcoesDiariasTest, TheRunWaitsWhileTheFtpClientIsHeld) {
  tarefas.Data_Ultima_Execucao = dt(2024, 3, 12, 8, 0, 0);
  tarefas.Backup_Automatico = true;
  {
    // Holds the FTP client for as long as this scope lasts, so the busy callback reports true.
    // Leaving the scope releases it, and the next tick runs.
    TCliente_FTP::TUso download(*ftp);
    tick();
    EXPECT_TRUE(host->lines.empty());
    EXPECT_TRUE(gravadas.empty());
    EXPECT_TRUE(timer->enabled());
    EXPECT_FALSE(host->agenda.Executando_Acoes_Diarias());
  }
  tick();
  EXPECT_TRUE(contains(host->lines, "Executando ações diárias ..."));
  EXPECT_EQ(gravadas.size(), 1u);
}

TEST_F(AcoesDiariasTest, StepsRunInOrderEachUnderItsCondition) {
  // The first line each step writes, in the expected order. The `skipped` lists in the cases refer
  // to these indices.
  const std::vector<std::string> marcas = {
      "Verificando Bloqueio para Clientes com mais de 1 dias de atraso ...",
      "Verificando Bloqueio para Clientes com mais de 30 dias sem comprar ...",
      "Limpando a Fila da Expedição...",
      "Retirando produtos das promoções vencidas...",
      "Realizando baixa automática dos títulos ...",
      "Verificando saldo de estoque dos produtos...",
      "Limpando locks dos registros antigos...",
      "Iniciando envio dos avisos de vencimentos/cobranças...",
      "Enviando vendas do dia para a plataforma Cresce Vendas...",
      "Realizando o backup dos dados do sistema...",
  };
  struct Caso {
    const char* name;
    std::string loja;
    bool avisos, cresce, backup;
    std::vector<int> skipped;  // indices into marcas
  };
  const std::string todas =
      "Dias_Atraso_Bloqueio_Cliente = 1, Dias_Sem_Comprar_Bloqueio_Cliente = 30, Tipo_Expedicao = 2";
  // Zero days skip the blocking steps just as NULL does, and so do negative values, so a block
  // needs a positive number of days. Any non-null, non-zero expedition type, even -1, still runs
  // the queue cleanup. Steps 3 to 6 appear in every case.
  const Caso casos[] = {
      {"all on", todas, true, true, true, {}},
      {"all off",
       "Dias_Atraso_Bloqueio_Cliente = NULL, Dias_Sem_Comprar_Bloqueio_Cliente = NULL, Tipo_Expedicao = NULL",
       false,
       false,
       false,
       {0, 1, 2, 7, 8, 9}},
      {"zero",
       "Dias_Atraso_Bloqueio_Cliente = 0, Dias_Sem_Comprar_Bloqueio_Cliente = 0, Tipo_Expedicao = 0",
       true,
       true,
       true,
       {0, 1, 2}},
      {"negative days, any expedition type",
       "Dias_Atraso_Bloqueio_Cliente = -1, Dias_Sem_Comprar_Bloqueio_Cliente = -5,"
       " Tipo_Expedicao = -1",
       true,
       false,
       true,
       {0, 1, 8}},
      {"only notices off", todas, false, true, true, {7}},
      {"only backup off", todas, true, true, false, {9}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    host->clearRecords();
    loja(c.loja);
    tarefas.Avisos_Vencimentos = c.avisos;
    tarefas.Ativar_Cresce_Vendas = c.cresce;
    tarefas.Backup_Automatico = c.backup;
    // Reset because each case's run moved the due time forward.
    tarefas.Data_Ultima_Execucao = dt(2024, 3, 12, 8, 0, 0);
    tick();
    const auto& l = host->taskLines;
    ASSERT_GE(l.size(), 3u);
    // The run opens with a separator of 28 '=' characters before its first message.
    EXPECT_EQ(l[0], std::string(28, '='));
    EXPECT_EQ(l[1], "Executando ações diárias ...");
    EXPECT_EQ(l.back(), "Final das tarefas diárias!");
    // `pos` starts at 0 and index 0 holds the separator, so each mark must appear after the
    // separator and after the mark found before it.
    std::size_t pos = 0;
    for (int i = 0; i < static_cast<int>(marcas.size()); ++i) {
      const bool expected = std::find(c.skipped.begin(), c.skipped.end(), i) == c.skipped.end();
      auto it = std::find(l.begin(), l.end(), marcas[i]);
      EXPECT_EQ(it != l.end(), expected) << marcas[i];
      if (it != l.end()) {
        EXPECT_GT(static_cast<std::size_t>(it - l.begin()), pos) << marcas[i] << " out of order";
        pos = it - l.begin();
      }
    }
  }
}

TEST_F(AcoesDiariasTest, ExportsRunOnEveryTickBeforeTheDueTest) {
  // This due time lies ahead of the clock (12 March 09:00), so the daily run is not due. The
  // export still runs, because exports are checked on every tick before the due test.
  tarefas.Data_Ultima_Execucao = dt(2024, 3, 13, 8, 0, 0);
  tarefas.Exportacoes_Automaticas = true;
  // A Neogrid export due this Tuesday morning, without a requester: it runs and fails.
  exec(
      "INSERT INTO sis_Exportacoes (Id_Exportacao, Identificador, Terca, Hora_Terca) VALUES (1, 3, 1, "
      "'08:30')");
  tick();
  EXPECT_EQ(host->taskLines,
            (std::vector<std::string>{
                "Iniciando as exportações Tigre/NeoGrid...",
                "Erro Conectando ao Banco para a Exportação: Identificador do solicitante não informado",
                "Finalizado as exportações Tigre/NeoGrid..."}));
  // Export messages reach the task lines only, and no due time is stored, because the daily run
  // never started.
  EXPECT_TRUE(host->lines.empty());
  EXPECT_TRUE(gravadas.empty());
  EXPECT_EQ(value("SELECT Situacao FROM sis_Exportacoes"), "2");
  host->clearRecords();
  tarefas.Exportacoes_Automaticas = false;
  // With exports off and the daily run not due, the tick produces no task line.
  tick();
  EXPECT_TRUE(host->taskLines.empty());
}

TEST_F(AcoesDiariasTest, AnUnhandledErrorStopsTheRunAndTheNextTickRunsItAgain) {
  tarefas.Data_Ultima_Execucao = dt(2024, 3, 12, 8, 0, 0);
  // With the instalment table missing, the write-off step fails with an error it does not handle.
  // Later steps are skipped, the final line is missing, and the last displayed line starts with "*
  // ".
  exec("RENAME TABLE crb_Parcelas TO crb_Parcelas_Fora");
  tick();
  EXPECT_TRUE(contains(host->taskLines, "Realizando baixa automática dos títulos ..."));
  EXPECT_FALSE(contains(host->taskLines, "Verificando saldo de estoque dos produtos..."));
  EXPECT_FALSE(contains(host->lines, "Final das tarefas diárias!"));
  ASSERT_FALSE(host->lines.empty());
  EXPECT_EQ(host->lines.back().rfind("* ", 0), 0u) << host->lines.back();
  // Then one lost-connection check follows, and no due time is stored.
  EXPECT_EQ(host->lostConnectionChecks.size(), 1u);
  EXPECT_TRUE(gravadas.empty());
  // No log file is written for the failed run, and the job's store and parameter datasets are left
  // closed.
  EXPECT_FALSE(fs::exists(job->Arquivo_Log(host->clock.now())));
  EXPECT_FALSE(job->Linhas_Execucao().Loja().active());
  EXPECT_FALSE(job->Linhas_Execucao().Parametros().active());
  EXPECT_TRUE(timer->enabled());
  EXPECT_FALSE(host->agenda.Executando_Acoes_Diarias());

  exec("RENAME TABLE crb_Parcelas_Fora TO crb_Parcelas");
  host->clearRecords();
  // Twenty seconds later the due time is still unchanged, so the next tick runs the whole day
  // again. This time it completes, and the log file appears.
  agora(dt(2024, 3, 12, 9, 0, 20));
  tick();
  EXPECT_TRUE(contains(host->lines, "Final das tarefas diárias!"));
  EXPECT_EQ(gravadas.size(), 1u);
  EXPECT_TRUE(fs::exists(job->Arquivo_Log(host->clock.now())));
}

TEST_F(AcoesDiariasTest, StepsWithTheirOwnHandlersReportAndTheRunGoesOn) {
  tarefas.Data_Ultima_Execucao = dt(2024, 3, 12, 8, 0, 0);
  // Each dropped table breaks one step that catches its own error. That step writes an error line
  // prefixed with its name, sends one email and omits its success line, while the run goes on to
  // its end and stores the due time.
  exec("DROP TABLE est_Promocoes_Vendas");
  exec("DROP TABLE est_Movimentacoes");
  exec("DROP TABLE sis_Locks");
  tick();
  ASSERT_EQ(host->errorLines.size(), 3u);
  EXPECT_EQ(host->errorLines[0].rfind("Retira_Produtos_Promocao(): RunScript(): ", 0), 0u)
      << host->errorLines[0];
  EXPECT_EQ(host->errorLines[1].rfind("Concilia_Saldo_Produtos(): ", 0), 0u) << host->errorLines[1];
  EXPECT_EQ(host->errorLines[2].rfind("Limpa_Locks_Tabela(): ", 0), 0u) << host->errorLines[2];
  EXPECT_EQ(host->emails.size(), 3u);
  EXPECT_FALSE(contains(host->taskLines, "Produtos retirados da promoção!"));
  EXPECT_FALSE(contains(host->taskLines, "Saldo Ok!"));
  EXPECT_FALSE(contains(host->taskLines, "Limpeza dos locks Ok!"));
  EXPECT_TRUE(contains(host->lines, "Final das tarefas diárias!"));
  EXPECT_EQ(gravadas.size(), 1u);
}

TEST_F(AcoesDiariasTest, LogFileIsWindows1252WithCrLfAndReplacedOnASecondRun) {
  // A tolerance of 1 and an instalment due yesterday make client 1 blocked, so its name, which
  // mixes accented letters with characters outside Latin scripts, reaches the log.
  loja("Dias_Atraso_Bloqueio_Cliente = 1");
  cliente(1, "Café Açaí € ✓");
  parcela(1, "2024-03-11");
  tarefas.Data_Ultima_Execucao = dt(2024, 3, 12, 8, 0, 0);
  tick();
  // The path is the job folder, then "Log", then a year_month folder, then a file named after the
  // date of the run.
  const fs::path arquivo = folder / "Log" / "2024_03" / "Tessovarin_2024_03_12.log";
  ASSERT_EQ(job->Arquivo_Log(host->clock.now()), arquivo.string());
  const std::string bytes = testsupport::readWholeFile(arquivo);
  // Each log line carries a "dd/MM HH:mm->" prefix and ends in CR LF, and accented letters are
  // single bytes. A character with no single-byte form comes out as '?'.
  EXPECT_EQ(bytes.rfind("12/03 09:00->============================\r\n"
                        "12/03 09:00->Executando a\xE7\xF5"
                        "es di\xE1rias ...\r\n",
                        0),
            0u);
  EXPECT_NE(bytes.find(
                "12/03 09:00->Bloqueado com 1 dias de atraso al\xE9m da toler\xE2ncia de 1: 101-Caf\xE9 A\xE7"
                "a\xED \x80 ? - 10000000100\r\n"),
            std::string::npos);
  const std::string fim = "12/03 09:00->Final das tarefas di\xE1rias!\r\n";
  ASSERT_GE(bytes.size(), fim.size());
  EXPECT_EQ(bytes.substr(bytes.size() - fim.size()), fim);
  // Every line ends with CR LF and nothing is left in UTF-8.
  std::size_t crlf = 0;
  // Counts line ends and checks that each is preceded by CR. The count must equal the number of
  // task-view lines, one file line per line shown.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r');
      ++crlf;
    }
  EXPECT_EQ(crlf, host->taskView.size());
  // This byte starts the UTF-8 forms of the accented letters here, so finding none shows the text
  // was converted rather than copied through.
  EXPECT_EQ(bytes.find('\xC3'), std::string::npos);

  // The daily-run dialog set the due time back: the second run of the day replaces the file.
  tarefas.Data_Ultima_Execucao = dt(2024, 3, 12, 8, 0, 0);
  tarefas.Avisos_Vencimentos = true;
  // The second run is at 10:30 with the payment-notice step on.
  agora(dt(2024, 3, 12, 10, 30, 0));
  tick();
  const std::string segundo = testsupport::readWholeFile(arquivo);
  EXPECT_EQ(segundo.rfind("12/03 10:30->============================\r\n", 0), 0u);
  // No 09:00 prefix remains, so the file was replaced rather than appended to.
  EXPECT_EQ(segundo.find("09:00->"), std::string::npos);
  EXPECT_NE(segundo.find("Iniciando envio dos avisos de vencimentos/cobran\xE7"
                         "as...\r\n"),
            std::string::npos);
  EXPECT_EQ(std::count(segundo.begin(), segundo.end(), '\n'), static_cast<long>(host->taskView.size()));
  // Readable by the owner's group and no one else, whatever the umask, the replaced file too.
  EXPECT_EQ(fs::status(arquivo).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AcoesDiariasTest, RunEndingAfterMidnightTakesTheNewDay) {
  tarefas.Data_Ultima_Execucao = dt(2024, 3, 31, 8, 0, 0);
  // The run starts ten seconds before midnight. When the final line is displayed, the hook moves
  // the clock to 00:00:30 on 1 April.
  agora(dt(2024, 3, 31, 23, 59, 50));
  host->onDisplay = [&](const std::string& msg) {
    if (msg == "Final das tarefas diárias!") host->clock.set(dt(2024, 4, 1, 0, 0, 30));
  };
  tick();
  // The log takes its name and folder from the time the run ends, 1 April, and no March folder is
  // created. The next due time likewise counts from that day: 08:00 on 2 April.
  EXPECT_TRUE(fs::exists(folder / "Log" / "2024_04" / "Tessovarin_2024_04_01.log"));
  EXPECT_FALSE(fs::exists(folder / "Log" / "2024_03"));
  ASSERT_EQ(gravadas.size(), 1u);
  EXPECT_EQ(gravadas[0], dt(2024, 4, 2, 8, 0, 0));
}

TEST_F(AcoesDiariasTest, ALogThatCannotBeSavedStillMovesTheDueTimeAndIsReportedOnce) {
  // Where the log file goes cannot be written: the folder "Log" is a file, or the day's file is a
  // folder (root writes through any mode bits, so those are what stands in for a full disk here).
  for (const char* caso : {"folder", "file"}) {
    SCOPED_TRACE(caso);
    // Each case starts from an empty log location before setting up its own obstacle.
    fs::remove_all(folder / "Log");
    if (std::string(caso) == "folder")
      std::ofstream(folder / "Log") << "a file where the folder should be";
    else
      fs::create_directories(folder / "Log" / "2024_03" / "Tessovarin_2024_03_05.log" / "x");
    host->clearRecords();
    gravadas.clear();
    tarefas.Data_Ultima_Execucao = dt(2024, 3, 5, 8, 0, 0);
    // The timer drives the job on the loop's own clock, as the window's timer does.
    timer->setHandler([this] {
      agora(loop.clock().now());
      tick();
    });
    // Five minutes at a 20 s interval fire the handler up to fifteen times. Only one run happens,
    // because the due time moves forward even though the log could not be saved.
    loop.advance(5 * 60 * 1000);
    timer->setHandler({});

    EXPECT_EQ(std::count(host->lines.begin(), host->lines.end(), "Executando ações diárias ..."), 1);
    ASSERT_EQ(gravadas.size(), 1u);
    EXPECT_EQ(tarefas.Data_Ultima_Execucao, dt(2024, 3, 6, 8, 0, 0));
    ASSERT_EQ(host->errorLines.size(), 1u);
    // The log failure is reported once, as one error line and one email. No "* " line appears, so
    // it is not handled as the unhandled error that stops a run.
    EXPECT_EQ(host->errorLines[0].rfind("Erro gravando o log das ações diárias: ", 0), 0u);
    EXPECT_EQ(host->emails.size(), 1u);
    EXPECT_TRUE(contains(host->lines, "Final das tarefas diárias!"));
    EXPECT_TRUE(std::none_of(host->lines.begin(), host->lines.end(),
                             [](const std::string& l) { return l.rfind("* ", 0) == 0; }));
    // The new file that could not take the old one's place is gone.
    if (fs::is_directory(folder / "Log" / "2024_03")) {
      EXPECT_EQ(std::distance(fs::directory_iterator(folder / "Log" / "2024_03"), fs::directory_iterator()),
                1);
    }
  }
}

// ---- Client blocking

TEST_F(AcoesDiariasTest, OverdueBlockAcrossWeekendHolidayAndTolerance) {
  // `days` is the number the block line must show. `holiday` of nullptr adds no holiday row.
  struct Caso {
    const char* name;
    DateTime today;
    int tolerance;
    const char* due;
    const char* holiday;  // nullptr: none
    bool blocked;
    int days;  // shown in the block line
  };
  // A due date falling on a weekend moves to Monday: due Saturday the 9th becomes the 11th, so
  // Monday shows 0 days and Tuesday shows 1. A holiday Friday moves only one day, to Saturday, so
  // 11 minus 9 gives 2 days, below the tolerance of 3. Weekend days still count as days late, and
  // a block needs days at least equal to the tolerance.
  const Caso casos[] = {
      {"due yesterday, Tuesday run", dt(2024, 3, 12, 9), 1, "2024-03-11", nullptr, true, 1},
      {"due today is not considered", dt(2024, 3, 12, 9), 0, "2024-03-12", nullptr, false, 0},
      {"due Saturday, Monday run", dt(2024, 3, 11, 9), 1, "2024-03-09", nullptr, false, 0},
      {"due Saturday, Tuesday run", dt(2024, 3, 12, 9), 1, "2024-03-09", nullptr, true, 1},
      {"due Friday, Monday run", dt(2024, 3, 11, 9), 3, "2024-03-08", nullptr, true, 3},
      {"due on a holiday Friday moves to Saturday only", dt(2024, 3, 11, 9), 3, "2024-03-08", "2024-03-08",
       false, 2},
      {"last year's holidays are not loaded", dt(2024, 1, 9, 9), 11, "2023-12-29", "2023-12-29", true, 11},
      {"today is Saturday", dt(2024, 3, 16, 9), 1, "2024-03-11", nullptr, false, 0},
      {"today is Sunday", dt(2024, 3, 17, 9), 1, "2024-03-11", nullptr, false, 0},
      {"today is a holiday", dt(2024, 3, 12, 9), 1, "2024-03-11", "2024-03-12", false, 0},
  };
  loja("Dias_Atraso_Bloqueio_Cliente = 1");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    exec(
        "DELETE FROM emp_Empresas; DELETE FROM emp_Enderecos; DELETE FROM crb_Titulos; DELETE FROM "
        "crb_Parcelas;"
        " DELETE FROM sis_Feriados");
    loja("Dias_Atraso_Bloqueio_Cliente = " + std::to_string(c.tolerance));
    // Reread after the store row changes, because the blocking step takes its tolerance from these
    // rows.
    job->Linhas_Execucao().Reabre();
    cliente(1);
    parcela(1, c.due);
    if (c.holiday) exec(std::string("INSERT INTO sis_Feriados (Data_Feriado) VALUES ('") + c.holiday + "')");
    agora(c.today);
    host->clearRecords();
    job->Bloqueia_Clientes_Atraso();
    EXPECT_EQ(blocked(1), c.blocked ? "True" : "False");
    // In this DateTime, day 1 is Sunday and day 7 is Saturday: 17 March 2024 is the Sunday case
    // and 16 March the Saturday case.
    const bool weekend = c.today.dayOfWeek() == 1 || c.today.dayOfWeek() == 7;
    const bool holidayToday = c.holiday && c.today.toIsoDate() == c.holiday;
    if (weekend || holidayToday) {
      // The step writes only its heading and the exit line, with no total.
      ASSERT_EQ(host->taskLines.size(), 2u);
      EXPECT_EQ(host->taskLines[1], weekend ? "Hoje é final de semana, não pode executar, saindo ..."
                                            : "Hoje é feriado, não pode executar, saindo ...");
      continue;
    }
    EXPECT_EQ(contains(host->taskLines, "Bloqueado com " + std::to_string(c.days) +
                                            " dias de atraso além da tolerância de " +
                                            std::to_string(c.tolerance) + ": 101-Cliente 1 - 10000000100"),
              c.blocked);
    // The total line closes every non-exiting case, with 0 when the client was not blocked.
    EXPECT_EQ(host->taskLines.back(), "Total de " + std::to_string(c.blocked ? 1 : 0) +
                                          " Clientes com mais de " + std::to_string(c.tolerance) +
                                          " dias em atraso bloqueados.");
  }
}

TEST_F(AcoesDiariasTest, OverdueBlockSelectsOnlyOpenUnpaidClientsAndWritesTheCompany) {
  loja("Dias_Atraso_Bloqueio_Cliente = 1");
  job->Linhas_Execucao().Reabre();
  // Only 1, 3 and 10 end up blocked. A NULL in any of the VIP, blocked or address-blocked flags
  // excludes the client just as a set flag does, as does Cli_Flag 0 or a closed instalment.
  cliente(1);  // qualifies
  parcela(1, "2024-03-01");
  cliente(2);  // paid
  parcela(2, "2024-03-01");
  // A payment with a date makes the instalment count as paid.
  exec("INSERT INTO crb_Pagamentos (Id_Parcela, Data_Pagamento) VALUES (LAST_INSERT_ID(), '2024-03-02')");
  cliente(3);  // payment row without a payment date still counts as unpaid
  parcela(3, "2024-03-01");
  exec("INSERT INTO crb_Pagamentos (Id_Parcela, Data_Pagamento) VALUES (LAST_INSERT_ID(), NULL)");
  cliente(4);
  empresa(4, "Vip_Flag = 1");
  parcela(4, "2024-03-01");
  cliente(5);
  empresa(5, "Vip_Flag = NULL");
  parcela(5, "2024-03-01");
  cliente(6);
  empresa(6, "Cli_Bloqueado = NULL");
  parcela(6, "2024-03-01");
  cliente(7);
  exec("UPDATE emp_Enderecos SET Bloqueado = NULL WHERE Id_Endereco = 7");
  parcela(7, "2024-03-01");
  cliente(8);
  exec("UPDATE emp_Enderecos SET Cli_Flag = 0 WHERE Id_Endereco = 8");
  parcela(8, "2024-03-01");
  cliente(9);  // closed instalment
  parcela(9, "2024-03-01");
  exec("UPDATE crb_Parcelas SET Situacao = 1 WHERE Id_Parcela = LAST_INSERT_ID()");
  // A company with two qualifying client addresses is counted twice.
  cliente(10);
  parcela(10, "2024-03-01");
  // A second client address on company 10 with its own overdue instalment, so the company appears
  // in two selected rows.
  exec(
      "INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Cli_Codigo, Cli_Flag, Id_Tipo_Endereco, Bloqueado)"
      " VALUES (11, 10, 111, 1, 1, 0)");
  parcela(11, "2024-03-04");
  job->Bloqueia_Clientes_Atraso();

  EXPECT_EQ(
      value("SELECT GROUP_CONCAT(Id_Empresa ORDER BY Id_Empresa) FROM emp_Empresas WHERE Cli_Bloqueado = 1"),
      "1,3,10");
  // Blocked-by, blocked-at and updated-at are written together. Both times come from the session
  // time pinned by agora().
  EXPECT_EQ(value("SELECT CONCAT_WS('|', Cli_Bloqueado_Por, Cli_Bloqueado_Em, Update_Em) FROM emp_Empresas"
                  " WHERE Id_Empresa = 1"),
            "Tessovarin|2024-03-12 09:00:00|2024-03-12 09:00:00");
  // The total counts selected rows rather than companies: 1, 3 and the two addresses of 10 make 4.
  EXPECT_EQ(host->taskLines.back(), "Total de 4 Clientes com mais de 1 dias em atraso bloqueados.");
  // The overdue block writes no history row, unlike the inactivity block.
  EXPECT_EQ(count("emp_Historico_Clientes"), 0);
  // One event pump per blocked row.
  EXPECT_EQ(host->pumps, 4);
  // One step on the progress bar per blocked row (the company of two addresses twice).
  EXPECT_EQ(host->progressMax, 4);
  // The bar is reset to 0 twice before counting, then advances once per row up to the maximum of
  // 4.
  EXPECT_EQ(host->progressPositions, (std::vector<int>{0, 0, 1, 2, 3, 4}));
}

TEST_F(AcoesDiariasTest, InactivityBlockWithGraceAfterReleaseAndHistoryRow) {
  loja("Dias_Sem_Comprar_Bloqueio_Cliente = 30");
  job->Linhas_Execucao().Reabre();
  // Condition 1 bills and condition 2 does not. Only billed, non-cancelled invoices count as
  // purchases, so clients 4 and 5 are never blocked.
  exec("INSERT INTO emp_Condicoes_Pagamento (Id_Condicao_Pagamento, Faturamento) VALUES (1, 1), (2, 0)");
  // Condition defaults to the billed one and situation defaults to 0. Client 4's second invoice
  // passes 1, which that client's comment calls cancelled.
  auto nota = [&](int endereco, const std::string& emissao, int condicao = 1, int situacao = 0) {
    exec(
        "INSERT INTO fis_Notas_Saidas (Id_Endereco, Data_Emissao, Situacao, Id_Condicao_Pagamento) VALUES (" +
        std::to_string(endereco) + ", '" + emissao + "', " + std::to_string(situacao) + ", " +
        std::to_string(condicao) + ")");
  };
  cliente(1);  // 31 days without buying
  // 10 February to 12 March 2024 is 31 days, since February has 29. The hour of the invoice does
  // not change the count, as client 2 at 30 days is still spared.
  nota(1, "2024-02-10 15:00:00");
  cliente(2);  // exactly 30: not more than 30
  nota(2, "2024-02-11 10:00:00");
  cliente(3);  // bought recently as well
  nota(3, "2024-01-10");
  nota(3, "2024-03-07");
  cliente(4);  // only a sale that is not billed, and a cancelled invoice
  nota(4, "2023-12-01", 2);
  nota(4, "2023-12-01", 1, 1);
  cliente(5);  // no invoice at all
  cliente(6);  // released 10 days ago, 30 days of grace
  empresa(6, "Cli_Liberado_Inatividade_Em = '2024-03-02 09:00:00', Cli_Tolerancia_Apos_Liberado = 30");
  nota(6, "2023-11-01");
  cliente(7);  // released 10 days ago, 5 days of grace
  empresa(7, "Cli_Liberado_Inatividade_Em = '2024-03-02 09:00:00', Cli_Tolerancia_Apos_Liberado = 5");
  nota(7, "2023-11-01");
  cliente(8);  // released 25 months ago
  // A release 25 months back no longer protects the client, even with 9999 days of grace.
  empresa(8, "Cli_Liberado_Inatividade_Em = '2022-02-12 09:00:00', Cli_Tolerancia_Apos_Liberado = 9999");
  nota(8, "2023-11-01");
  cliente(9);  // released 30 days ago with 30 days of grace: not yet
  empresa(9, "Cli_Liberado_Inatividade_Em = '2024-02-11 09:00:00', Cli_Tolerancia_Apos_Liberado = 30");
  nota(9, "2023-11-01");
  cliente(10);
  // An address of type 2 is not selected. Client 11 (NULL inactivity flag) and client 12 (VIP) are
  // also excluded.
  exec("UPDATE emp_Enderecos SET Id_Tipo_Endereco = 2 WHERE Id_Endereco = 10");
  nota(10, "2023-11-01");
  cliente(11);
  empresa(11, "Cli_Bloqueado_Inatividade = NULL");
  nota(11, "2023-11-01");
  cliente(12);
  empresa(12, "Vip_Flag = 1");
  nota(12, "2023-11-01");

  job->Bloqueia_Clientes_Inativos();

  EXPECT_EQ(value("SELECT GROUP_CONCAT(Id_Empresa ORDER BY Id_Empresa) FROM emp_Empresas"
                  " WHERE Cli_Bloqueado_Inatividade = 1"),
            "1,7,8");
  EXPECT_EQ(
      value("SELECT CONCAT_WS('|', Cli_Bloqueado_Inatividade_Por, Cli_Bloqueado_Inatividade_Em, Update_Em,"
            " Update_Por) FROM emp_Empresas WHERE Id_Empresa = 1"),
      "Tessovarin|2024-03-12 09:00:00|2024-03-12 09:00:00|Tessovarin");
  // One history row per blocked address: type I, A for automatic, reason 99, and the fixed
  // observation.
  EXPECT_EQ(
      value("SELECT GROUP_CONCAT(CONCAT_WS('|', Id_Endereco, Data, Tipo, Auto_Manual, Id_Motivo, Observacoes)"
            " ORDER BY Id_Endereco SEPARATOR ';') FROM emp_Historico_Clientes"),
      "1|2024-03-12 09:00:00|I|A|99|Bloqueio por inatividade de compras.;"
      "7|2024-03-12 09:00:00|I|A|99|Bloqueio por inatividade de compras.;"
      "8|2024-03-12 09:00:00|I|A|99|Bloqueio por inatividade de compras.");
  // Unlike the overdue line, this line has no spaces around its second dash.
  EXPECT_TRUE(contains(host->taskLines, "Bloqueado Dias sem Comprar: 101-Cliente 1-10000000100"));
  EXPECT_EQ(host->taskLines.back(), "Total de 3 Clientes com mais de 30 dias sem comprar bloqueados.");

  // On a weekend the step logs its exit and a total of 0.
  host->clearRecords();
  agora(dt(2024, 3, 16, 9, 0, 0));
  job->Bloqueia_Clientes_Inativos();
  EXPECT_EQ(host->taskLines, (std::vector<std::string>{
                                 "Verificando Bloqueio para Clientes com mais de 30 dias sem comprar ...",
                                 "Hoje é final de semana, não pode executar, saindo ...",
                                 "Total de 0 Clientes com mais de 30 dias sem comprar bloqueados."}));
}

TEST_F(AcoesDiariasTest, InactivityBlockAndItsHistoryRowAreWrittenTogether) {
  loja("Dias_Sem_Comprar_Bloqueio_Cliente = 30");
  job->Linhas_Execucao().Reabre();
  exec("INSERT INTO emp_Condicoes_Pagamento (Id_Condicao_Pagamento, Faturamento) VALUES (1, 1)");
  cliente(1);
  exec(
      "INSERT INTO fis_Notas_Saidas (Id_Endereco, Data_Emissao, Situacao, Id_Condicao_Pagamento)"
      " VALUES (1, '2023-11-01', 0, 1)");
  // With the history table missing, the history insert fails, and the company's flag stays False.
  // The block and its history row are therefore undone together, while the total line of 0 is
  // still written.
  exec("RENAME TABLE emp_Historico_Clientes TO emp_Historico_Fora");
  EXPECT_ANY_THROW(job->Bloqueia_Clientes_Inativos());
  EXPECT_EQ(value("SELECT Cli_Bloqueado_Inatividade FROM emp_Empresas WHERE Id_Empresa = 1"), "False");
  EXPECT_EQ(host->taskLines.back(), "Total de 0 Clientes com mais de 30 dias sem comprar bloqueados.");
}

TEST_F(AcoesDiariasTest, CalcularOnTheTestTab) {
  exec("INSERT INTO sis_Feriados (Data_Feriado) VALUES ('2024-03-08')");
  // Due Sunday 10 March moves to Monday 11. 12 minus 11 gives 1 day, which meets the tolerance of
  // 1. A due date after today counts as not blocked.
  TCalculo_Vencimento c = job->Calcular(dt(2024, 3, 10), dt(2024, 3, 12), 1);
  EXPECT_EQ(c.Vencimento_Calculado, dt(2024, 3, 11));
  EXPECT_EQ(c.Dias_Atraso, 1);
  EXPECT_EQ(c.Resultado, "Bloqueado");
  EXPECT_EQ(job->Calcular(dt(2024, 3, 13), dt(2024, 3, 12), 1).Resultado, "Não Bloqueado");

  // No holiday list before a blocking step has loaded one.
  c = job->Calcular(dt(2024, 3, 8), dt(2024, 3, 11), 3);
  EXPECT_EQ(c.Dias_Atraso, 3);
  EXPECT_EQ(c.Resultado, "Bloqueado");
  // After the overdue step (which closes the list) it is reopened with the step's year.
  loja("Dias_Atraso_Bloqueio_Cliente = 1");
  job->Linhas_Execucao().Reabre();
  job->Bloqueia_Clientes_Atraso();
  // Now the holiday list is loaded: Friday the 8th moves to Saturday the 9th, giving 2 days below
  // 3.
  c = job->Calcular(dt(2024, 3, 8), dt(2024, 3, 11), 3);
  EXPECT_EQ(c.Vencimento_Calculado, dt(2024, 3, 9));
  EXPECT_EQ(c.Dias_Atraso, 2);
  EXPECT_EQ(c.Resultado, "Não Bloqueado");
}

// ---- Housekeeping

TEST_F(AcoesDiariasTest, QueuePromotionStockAndLockBoundaries) {
  // Entries dated before 9 March 00:00, three days before the run's date, are deleted (1 and 2).
  // The entry at that exact instant and the undated one stay.
  exec(
      "INSERT INTO est_Fila_Expedicao (Id_Fila_Expedicao, Data_Expedicao) VALUES"
      " (1, '2024-03-07 10:00:00'), (2, '2024-03-08 23:59:59'), (3, '2024-03-09 00:00:00'), (4, NULL)");
  // Products whose promotion ended before today's midnight leave it, and Update_Em takes the
  // session time. Product 5, already out of promotion, is touched too, because its end date is
  // past. The end date exactly at midnight, a later date and NULL are kept.
  exec(
      "INSERT INTO est_Produtos (Id_Produto, Promocao, Data_Prom_Fim, Update_Em, Saldo_Real) VALUES"
      " (1, 1, '2024-03-11 23:59:59', '2024-01-01', 5), (2, 1, '2024-03-12 00:00:00', '2024-01-01', 5),"
      " (3, 1, '2024-03-13', '2024-01-01', 5), (4, 1, NULL, '2024-01-01', 5), (5, 0, '2024-02-01', "
      "'2024-01-01', 5)");
  // Sale promotions ending before today's midnight are deactivated. The one at midnight and the
  // one without an end stay active.
  exec(
      "INSERT INTO est_Promocoes_Vendas (Id_Promocao, Ativa, Data_Final_Promocao) VALUES"
      " (1, 1, '2024-03-11 18:00:00'), (2, 1, '2024-03-12 00:00:00'), (3, 1, NULL)");
  // Product 1's balance is 10 minus 3.5, giving 6.5. Rows with Estoque_R 0 or NULL, and rows with
  // a NULL quantity, are ignored. Products with no counted movement get 0.
  exec(
      "INSERT INTO est_Movimentacoes (Id_Produto, Entrada_Saida, Quantidade, Estoque_R) VALUES"
      " (1, 1, 10, 1), (1, -1, 3.5, 1), (1, 1, 100, 0), (1, 1, NULL, 1), (1, 1, 50, NULL), (3, 1, 8, 0)");
  // Locks added before today's midnight are removed. The one at midnight and the undated one stay.
  exec(
      "INSERT INTO sis_Locks (Id_Lock, Incluido_Em) VALUES (1, '2024-03-11 23:59:59'), (2, '2024-03-12 "
      "00:00:00'),"
      " (3, NULL)");

  job->Limpa_Fila_Expedicao();
  job->Retira_Produtos_Promocao();
  job->Concilia_Saldo_Produtos();
  job->Limpa_Locks_Tabela();

  EXPECT_EQ(
      value("SELECT GROUP_CONCAT(Id_Fila_Expedicao ORDER BY Id_Fila_Expedicao) FROM est_Fila_Expedicao"),
      "3,4");
  EXPECT_EQ(value("SELECT GROUP_CONCAT(CONCAT_WS(':', Id_Produto, Promocao, Update_Em) ORDER BY Id_Produto"
                  " SEPARATOR ' ') FROM est_Produtos"),
            "1:0:2024-03-12 09:00:00 2:1:2024-01-01 00:00:00 3:1:2024-01-01 00:00:00 4:1:2024-01-01 00:00:00"
            " 5:0:2024-03-12 09:00:00");
  EXPECT_EQ(value("SELECT GROUP_CONCAT(CONCAT(Id_Promocao, ':', Ativa) ORDER BY Id_Promocao) FROM "
                  "est_Promocoes_Vendas"),
            "1:0,2:1,3:1");
  EXPECT_EQ(value("SELECT GROUP_CONCAT(CONCAT(Id_Produto, ':', CAST(Saldo_Real AS CHAR)) ORDER BY "
                  "Id_Produto) FROM est_Produtos"),
            "1:6.5000,2:0.0000,3:0.0000,4:0.0000,5:0.0000");
  EXPECT_EQ(value("SELECT GROUP_CONCAT(Id_Lock ORDER BY Id_Lock) FROM sis_Locks"), "2,3");
  EXPECT_EQ(host->taskLines,
            (std::vector<std::string>{
                "Limpando a Fila da Expedição...", "Total de 2 registros deletados da fila de expedição.",
                "Retirando produtos das promoções vencidas...", "Produtos retirados da promoção!",
                "Verificando saldo de estoque dos produtos...", "Saldo Ok!",
                "Limpando locks dos registros antigos...", "Limpeza dos locks Ok!"}));
  EXPECT_TRUE(host->errorLines.empty());
}

class BaixaAutomaticaTest : public AcoesDiariasTest {
 protected:
  void SetUp() override {
    AcoesDiariasTest::SetUp();
    // Bearer 1 writes off automatically with Tipo_Baixa 3, and bearer 2 is the non-automatic one.
    exec("INSERT INTO emp_Portadores (Id_Portador, Tipo_Baixa) VALUES (1, 3), (2, 1)");
    // Title 1: three instalments of the automatic bearer, due yesterday, today and tomorrow.
    exec(
        "INSERT INTO crb_Titulos (Id_Titulo, Numero_Titulo, Situacao) VALUES (1, '1234', 0), (2, 'ABC', 3),"
        " (3, '77', 0)");
    exec(
        "INSERT INTO crb_Parcelas (Id_Parcela, Id_Titulo, Id_Forma_Pagamento, Id_Portador, Data_Vencimento,"
        " Valor_Parcela, Valor_Desconto_Antecipacao, Valor_Taxa_Cobranca, Situacao, Baixa_Automatica, "
        "Bloqueado)"
        " VALUES (1, 1, 4, 1, '2024-03-11', 100.00, 1.10, 2.20, 0, 0, 1),"
        " (2, 1, 4, 1, '2024-03-12', 100.00, NULL, NULL, 0, 0, 0),"
        " (3, 1, 4, 1, '2024-03-13', 100.00, NULL, NULL, 0, 0, 0),"
        " (4, 2, NULL, 1, '2024-03-01', 10.00, 8.00, 5.00, 0, 0, 0),"  // title in status 3, negative amount
        " (5, 3, 4, 2, '2024-03-01', 50.00, NULL, NULL, 0, 0, 0),"     // bearer not automatic
        " (6, 3, 4, 1, NULL, 50.00, NULL, NULL, 0, 0, 0)");            // no due date
    job->Retira_Produtos_Promocao();  // sets the run's time stamp, as in the run
    // Clears that step's lines, so each test sees only the write-off's output.
    host->clearRecords();
  }
  std::string parcelas() {
    return value(
        "SELECT GROUP_CONCAT(CONCAT_WS(':', Id_Parcela, Situacao, Id_Tipo_Baixa, Baixa_Automatica, Bloqueado,"
        " Alterado_Por) ORDER BY Id_Parcela SEPARATOR ' ') FROM crb_Parcelas");
  }
};

TEST_F(BaixaAutomaticaTest, WritesOffDueInstalmentsWithAPaymentRowAndTitleStatus) {
  job->Baixa_Automatica_Titulos();
  EXPECT_EQ(parcelas(),
            "1:1:3:1:0:Tessovarin 2:1:3:1:0:Tessovarin 3:0:0:0 4:1:3:1:0:Tessovarin 5:0:0:0 6:0:0:0");
  EXPECT_EQ(value("SELECT CAST(Alterado_Em AS CHAR) FROM crb_Parcelas WHERE Id_Parcela = 1"),
            "2024-03-12 09:00:00");
  // Amount paid is the instalment minus the anticipation discount and the collection fee: 100
  // minus 1.10 minus 2.20 gives 96.70, and 10 minus 8 minus 5 gives -3.00. A NULL payment method
  // shows as 0. The document number comes from the title number, and 'ABC' gives 0.
  EXPECT_EQ(
      value(
          "SELECT GROUP_CONCAT(CONCAT_WS('|', Id_Parcela, Id_Forma_Pagamento, Id_Portador_Pagamento,"
          " Numero_Documento_Pagamento, Data_Pagamento, Data_Baixa, IFNULL(Valor_Taxas, 'null'), Valor_Pago,"
          " Observacoes, Situacao, Incluido_Por, Incluido_Em) ORDER BY Id_Parcela SEPARATOR ';')"
          " FROM crb_Pagamentos"),
      "1|4|1|1234|2024-03-12 09:00:00|2024-03-12 09:00:00|2.20|96.70|"
      "Baixado no vencimento automaticamente pelo sistema.|1|Tessovarin|2024-03-12 09:00:00;"
      "2|4|1|1234|2024-03-12 09:00:00|2024-03-12 09:00:00|null|100.00|"
      "Baixado no vencimento automaticamente pelo sistema.|1|Tessovarin|2024-03-12 09:00:00;"
      "4|0|1|0|2024-03-12 09:00:00|2024-03-12 09:00:00|5.00|-3.00|"
      "Baixado no vencimento automaticamente pelo sistema.|1|Tessovarin|2024-03-12 09:00:00");
  // Title 1 becomes 2 while one instalment is still open, and 1 once all are paid. Title 2 keeps
  // status 3, and title 3 stays open.
  EXPECT_EQ(
      value("SELECT GROUP_CONCAT(CONCAT(Id_Titulo, ':', Situacao) ORDER BY Id_Titulo) FROM crb_Titulos"),
      "1:2,2:3,3:0");
  EXPECT_EQ(host->taskLines, (std::vector<std::string>{"Realizando baixa automática dos títulos ...",
                                                       "Total de títulos baixados automatiamente: 3"}));

  // A second run the same day finds nothing more.
  host->clearRecords();
  job->Baixa_Automatica_Titulos();
  EXPECT_EQ(count("crb_Pagamentos"), 3);
  EXPECT_EQ(host->taskLines.back(), "Total de títulos baixados automatiamente: 0");

  // Tomorrow the last instalment of title 1 goes and the title is paid.
  agora(dt(2024, 3, 13, 9, 0, 0));
  job->Baixa_Automatica_Titulos();
  EXPECT_EQ(count("crb_Pagamentos WHERE Id_Parcela = 3"), 1);
  EXPECT_EQ(value("SELECT Situacao FROM crb_Titulos WHERE Id_Titulo = 1"), "1");
}

TEST_F(BaixaAutomaticaTest, APaymentMadeAtTheCashierMeanwhileIsNotDoubled) {
  // The cashier settles instalment 4 in a transaction of its own, still open when the write-off
  // reads its selection; it commits while the write-off waits on the row.
  db::Connection caixa(testsupport::dbSettings(database()));
  caixa.connect();
  caixa.startTransaction();
  caixa.execute("UPDATE crb_Parcelas SET Situacao = 1, Alterado_Por = 'CAIXA' WHERE Id_Parcela = 4");
  caixa.execute(
      "INSERT INTO crb_Pagamentos (Id_Parcela, Valor_Pago, Incluido_Por) VALUES (4, 10.00, 'CAIXA')");

  // The job's session id identifies its statements in the server's process list.
  const unsigned long jobSession = connection().threadId();
  std::atomic<bool> done{false};
  std::string failure;
  std::thread writeOff([&] {
    try {
      // Exceptions are caught in the thread so the main thread can report them after join. `done`
      // ends the polling early if the write-off finishes without ever blocking.
      job->Baixa_Automatica_Titulos();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    done = true;
  });
  // Once the write-off is writing instalments its selection has been read, with instalment 4 open.
  db::Connection observer(testsupport::dbSettings(database()));
  bool writing = false;
  // Polls every 20 ms, for at most 500 rounds, until the job's session is running an UPDATE on
  // crb_Parcelas. By then its selection has been read with instalment 4 still open.
  for (int i = 0; i < 500 && !done && !writing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    db::Query q(observer);
    q.setSQL(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = :Id AND INFO LIKE 'UPDATE "
        "crb_Parcelas%'");
    q.paramByName("Id").setAsLargeInt(static_cast<std::int64_t>(jobSession));
    q.open();
    writing = q.field(0).asInteger() > 0;
  }
  // Committing releases the lock. The write-off must now find instalment 4 already paid and skip
  // it: one payment by the cashier, and only 1 and 2 by the job.
  caixa.commit();
  writeOff.join();
  ASSERT_TRUE(writing) << "the write-off never started writing";
  EXPECT_EQ(failure, "");
  EXPECT_EQ(count("crb_Pagamentos WHERE Id_Parcela = 4"), 1);
  EXPECT_EQ(value("SELECT Incluido_Por FROM crb_Pagamentos WHERE Id_Parcela = 4"), "CAIXA");
  EXPECT_EQ(value("SELECT Alterado_Por FROM crb_Parcelas WHERE Id_Parcela = 4"), "CAIXA");
  EXPECT_EQ(count("crb_Pagamentos WHERE Incluido_Por = 'Tessovarin'"), 2);
  EXPECT_EQ(host->taskLines.back(), "Total de títulos baixados automatiamente: 2");
}

TEST_F(BaixaAutomaticaTest, AFailedPaymentRowLeavesTheInstalmentOpenForTheNextRun) {
  // The trigger rejects the payment row of instalment 2 only.
  connection().execute(
      "CREATE TRIGGER recusa_pagamento BEFORE INSERT ON crb_Pagamentos FOR EACH ROW"
      " BEGIN IF NEW.Id_Parcela = 2 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado'; END IF; END");
  EXPECT_ANY_THROW(job->Baixa_Automatica_Titulos());
  // Instalment 1 stays written off with its payment. Instalment 2 stays open with no payment, and
  // 4 is not reached, so the step stops at the failing instalment and keeps what came before it.
  EXPECT_EQ(parcelas(), "1:1:3:1:0:Tessovarin 2:0:0:0 3:0:0:0 4:0:0:0 5:0:0:0 6:0:0:0");
  EXPECT_EQ(count("crb_Pagamentos"), 1);
  EXPECT_EQ(value("SELECT Situacao FROM crb_Titulos WHERE Id_Titulo = 1"), "2");

  exec("DROP TRIGGER recusa_pagamento");
  // Once the trigger is gone, the next run writes off 2 and 4.
  job->Baixa_Automatica_Titulos();
  EXPECT_EQ(count("crb_Pagamentos WHERE Id_Parcela = 2"), 1);
  EXPECT_EQ(host->taskLines.back(), "Total de títulos baixados automatiamente: 2");
}

TEST_F(AcoesDiariasTest, NoticeStepReadsTheConfigurationsAndChangesNothing) {
  // Active, blocked and NULL-flag notice settings. The step reads them, sends no email and leaves
  // the table as it was.
  exec(
      "INSERT INTO crb_Avisos_Cobrancas (Descricao, Tipo_Aviso, NDias_1o_Aviso, Bloqueado) VALUES"
      " ('Aviso', 1, 3, 0), ('Bloqueado', 1, 3, 1), ('Sem flag', 1, 3, NULL)");
  job->Envia_Avisos_Vencimentos();
  EXPECT_EQ(host->taskLines,
            (std::vector<std::string>{"Iniciando envio dos avisos de vencimentos/cobranças...",
                                      "Finalizado o envio dos avisos de vencimentos/cobranças."}));
  EXPECT_TRUE(host->emails.empty());
  EXPECT_EQ(count("crb_Avisos_Cobrancas"), 3);

  // Its end lines are written also when the configurations cannot be read, and the guard is cleared.
  host->clearRecords();
  exec("DROP TABLE crb_Avisos_Cobrancas");
  EXPECT_ANY_THROW(job->Envia_Avisos_Vencimentos());
  EXPECT_EQ(host->taskLines.back(), "Finalizado o envio dos avisos de vencimentos/cobranças.");
  host->clearRecords();
  // The second call throws again but first writes its start and end lines.
  EXPECT_ANY_THROW(job->Envia_Avisos_Vencimentos());
  EXPECT_EQ(host->taskLines.size(), 2u);
}

}  // namespace
