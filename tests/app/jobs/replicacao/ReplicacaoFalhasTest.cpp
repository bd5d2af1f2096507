// Fault runs: a target connection killed in the middle of an item or of a request of several
// items (products or costs), a cost whose closing is lost after the target's commit (also costs
// of one request, and the program killed in between), a target that refuses a write (also one
// statement of several), an unreachable target, a queue row the ERP adds while a pass runs, and a
// file of costs in flight that cannot be written or read.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/core/JournalFiles.h"
#include "support/ReplicacaoFixture.h"
#include "support/TestDatabase.h"

extern char** environ;

namespace {

using testsupport::ReplicacaoFixture;
using testsupport::SqlClient;
using testsupport::Target;

class ReplicacaoFalhasTest : public ReplicacaoFixture {
 protected:
  std::vector<std::string> logRow(int log) {
    auto r = sql_->rows("SELECT Situacao, Tentativas, MsgErro FROM " + L() +
                        "sis_Log_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(log));
    return r.empty() ? std::vector<std::string>{} : r[0];
  }
  // Runs a pass while the first session of the user whose statement meets the condition (a
  // PROCESSLIST one; by default, waiting over a second) is killed: true when one was.
  bool runPassKillingAWaitingSession(const std::string& user,
                                     const std::string& condition = "INFO IS NOT NULL AND TIME_MS > 1000") {
    std::atomic<bool> killed{false};
    std::thread killer([&] {
      SqlClient watch;
      for (int i = 0; i < 1000 && !killed; ++i) {
        const auto id = watch.value("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '" + user +
                                    "' AND " + condition);
        if (id != "<none>") {
          watch.exec("KILL " + id);
          killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    runPass();
    killer.join();
    return killed;
  }
  std::vector<std::string> queueRow(int log) {
    auto r = sql_->rows("SELECT Tentativas, Situacao FROM " + L() +
                        "sis_Fila_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(log));
    return r.empty() ? std::vector<std::string>{} : r[0];
  }
};

// The cost row is written and the session killed while it waits to point the product at it: the
// target keeps neither, the item is held without spending an attempt (the outage is mailed once,
// and its end), and the next pass writes exactly one cost row.
TEST_F(ReplicacaoFalhasTest, TargetConnectionKilledMidItem) {
  const Target a = makeTarget("a");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Compartilhar_Custos = 1");
  sql_->exec("INSERT INTO " + L() +
             "est_Produtos (Id_Produto, UID) VALUES (10, 1010);"
             "INSERT INTO " +
             L() +
             "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (700, 10, 4.5);"
             "INSERT INTO " +
             T(a) +
             "est_Produtos (Id_Produto, UID, Id_Custo) VALUES (10, 1010, 1);"
             "INSERT INTO " +
             T(a) + "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (1, 10, 4)");
  const int log = queue("CU", "700", "", 1);

  SqlClient locker(a.database);
  locker.exec("START TRANSACTION; SELECT * FROM est_Produtos WHERE UID = 1010 FOR UPDATE");
  ASSERT_TRUE(runPassKillingAWaitingSession(a.user, "INFO LIKE 'UPDATE est_Produtos SET Id_Custo%'"));
  locker.exec("ROLLBACK");

  EXPECT_EQ(logRow(log)[0], "X");
  EXPECT_NE(logRow(log)[2].find("Lost connection to MySQL server"), std::string::npos) << logRow(log)[2];
  EXPECT_EQ(queueRow(log), (std::vector<std::string>{"0", "X"}));
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Custos_Produtos"), 1);
  EXPECT_EQ(sql_->value("SELECT Id_Custo FROM " + T(a) + "est_Produtos WHERE UID = 1010"), "1");
  ASSERT_EQ(host_->emails.size(), 1u);
  EXPECT_EQ(host_->emails[0].text.rfind(
                "*** Loja indisponível: Erro Sincronizando Custo do Produto, ID: 700 - ", 0),
            0u)
      << host_->emails[0].text;

  runPass();
  EXPECT_EQ(logRow(log), (std::vector<std::string>{"C", "1", ""}));
  ASSERT_EQ(host_->emails.size(), 2u);
  EXPECT_EQ(host_->emails[1].subject, "Loja disponível novamente");
  EXPECT_TRUE(queueRow(log).empty());
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Custos_Produtos"), 2);
  EXPECT_EQ(sql_->value("SELECT Id_Custo FROM " + T(a) + "est_Produtos WHERE UID = 1010"),
            sql_->value("SELECT MAX(Id_Custo_Produto) FROM " + T(a) + "est_Custos_Produtos"));
}

// Refused writes: a bar code (the old rows stay, the item is given up), an ICMS agreement (the
// item fails instead of closing as replicated) and an address refused once (held, then written).
TEST_F(ReplicacaoFalhasTest, TargetRefusesAWrite) {
  const Target a = makeTarget("a");
  addTargetRow(1, a,
               "Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Compartilhar_Tributacao = 1,"
               " Compartilhar_Empresas = 1");
  sql_->exec("INSERT INTO " + L() +
             "est_Produtos (Id_Produto, UID) VALUES (10, 1010);"
             "INSERT INTO " +
             L() +
             "est_Codigos_Barras (Id_Produto, UID, Codigo_Barras) VALUES (10, 5001, 'RECUSAR');"
             "INSERT INTO " +
             T(a) +
             "est_Codigos_Barras (Id_Produto, UID, Codigo_Barras) VALUES (10, 5001, 'ANTIGO');"
             "INSERT INTO " +
             L() +
             "fis_Tributacoes (Id_Tributacao, NCM, Faixa, Id_Tipo_Inscricao, Possui_Convenio_ICMS)"
             " VALUES (1, '1006.30.21', 1, 1, 1), (2, '1006.30.21', 1, 2, 0);"
             "INSERT INTO " +
             L() +
             "fis_Convenios_ICMS (Id_Tributacao, Id_Tipo_Inscricao, UF, Bloqueado) VALUES"
             " (1, 1, 'BA', 0), (1, 1, 'SP', 0);"
             "INSERT INTO " +
             L() +
             "emp_Empresas (Id_Empresa, Razao, CNPJ_CPF) VALUES (21, 'Um', '1');"
             "INSERT INTO " +
             L() +
             "emp_Enderecos (Id_Endereco, Id_Empresa, UID, Logradouro) VALUES"
             " (31, 21, 9001, 'RECUSAR UMA VEZ'), (32, 21, 9002, 'Rua B');"
             "CREATE TABLE " +
             T(a) + "recusas (n INT) ENGINE=MyISAM; INSERT INTO " + T(a) + "recusas VALUES (0)");
  testsupport::createTrigger(
      a.database,
      "CREATE TRIGGER recusa_cb BEFORE INSERT ON est_Codigos_Barras FOR EACH ROW IF NEW.Codigo_Barras ="
      " 'RECUSAR' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Código recusado'; END IF");
  testsupport::createTrigger(
      a.database,
      "CREATE TRIGGER recusa_ci BEFORE INSERT ON fis_Convenios_ICMS FOR EACH ROW IF NEW.UF = 'BA' THEN"
      " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Convênio recusado'; END IF");
  testsupport::createTrigger(
      a.database,
      "CREATE TRIGGER recusa_en BEFORE INSERT ON emp_Enderecos FOR EACH ROW BEGIN"
      " IF NEW.Logradouro = 'RECUSAR UMA VEZ' AND (SELECT n FROM recusas) = 0 THEN"
      " UPDATE recusas SET n = 1; SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Endereço recusado'; END "
      "IF; END");
  const int cb = queue("CB", "10", "5001", 1);
  const int tr = queue("TR", "1", "", 1);
  const int cl = queue("CL", "21", "", 1);

  runPass();
  EXPECT_EQ(logRow(cb)[0], "E");
  EXPECT_NE(logRow(cb)[2].find("Código recusado"), std::string::npos) << logRow(cb)[2];
  EXPECT_EQ(sql_->rows("SELECT Codigo_Barras FROM " + T(a) + "est_Codigos_Barras WHERE UID = 5001"),
            (std::vector<std::vector<std::string>>{{"ANTIGO"}}));

  EXPECT_EQ(logRow(tr)[0], "E");
  EXPECT_TRUE(logRow(tr)[2].rfind("Erro sincronizando Convênio ICMS da Tributação: 1006.30.21 - ", 0) == 0)
      << logRow(tr)[2];
  // The other rows and agreements were still written.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "fis_Tributacoes"), 2);
  EXPECT_EQ(sql_->rows("SELECT UF FROM " + T(a) + "fis_Convenios_ICMS"),
            (std::vector<std::vector<std::string>>{{"SP"}}));

  // The address refused once: the item is held with an empty message, the line names the address.
  EXPECT_EQ(logRow(cl), (std::vector<std::string>{"X", "1", ""}));
  EXPECT_EQ(queueRow(cl), (std::vector<std::string>{"1", "X"}));
  EXPECT_NE(std::find_if(host_->lines.begin(), host_->lines.end(),
                         [](const std::string& l) {
                           return l.rfind("Erro sincronizando Endereço ID: 31 - ", 0) == 0;
                         }),
            host_->lines.end());
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "emp_Enderecos"), 1);

  runPass();
  EXPECT_EQ(logRow(cl), (std::vector<std::string>{"C", "2", ""}));
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "emp_Empresas"), 1);
  EXPECT_EQ(sql_->rows("SELECT Id_Endereco, UID FROM " + T(a) + "emp_Enderecos ORDER BY UID"),
            (std::vector<std::vector<std::string>>{{"31", "9001"}, {"32", "9002"}}));
}

// A target refused for twelve passes: its first item is held at every pass without spending an
// attempt, its later items wait, the targets after it are served; the outage is mailed when it
// begins and when it ends, and once the target is back every item is written.
TEST_F(ReplicacaoFalhasTest, UnreachableTargetWaitsWithoutGivingUp) {
  const Target a = makeTarget("a");
  const Target b = makeTarget("b");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1", testsupport::closedLoopbackPort());
  addTargetRow(2, b, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
  sql_->exec("INSERT INTO " + L() + "est_Produtos (Id_Produto, UID) VALUES (10, 1010), (11, 1011)");
  const int first = queue("PR", "10", "1010", 1);
  const int second = queue("PR", "11", "1011", 1);
  const int other = queue("PR", "10", "1010", 2);

  for (int pass = 1; pass <= 12; ++pass) {
    runPass();
    EXPECT_EQ(queueRow(first), (std::vector<std::string>{"0", "X"})) << pass;
    EXPECT_EQ(logRow(first)[0], "X") << pass;
    EXPECT_EQ(logRow(second), (std::vector<std::string>{"NULL", "0", "NULL"})) << pass;
  }
  EXPECT_TRUE(
      logRow(first)[2].rfind("Erro conectando em " + a.user + "@127.0.0.1/" + a.database + " - ", 0) == 0)
      << logRow(first)[2];
  EXPECT_EQ(logRow(other)[0], "C");
  ASSERT_EQ(host_->emails.size(), 1u);
  EXPECT_EQ(host_->emails[0].text, "*** Loja indisponível: " + logRow(first)[2]);
  for (const auto& line : host_->lines) EXPECT_EQ(line.find(a.password), std::string::npos) << line;

  sql_->exec("UPDATE " + L() + "sis_Bancos_Dados SET Porta_Servidor = " +
             std::to_string(testsupport::dbServer().port) + " WHERE Id_Banco = 1");
  runPass();
  EXPECT_EQ(logRow(first), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(logRow(second), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Produtos"), 2);
  ASSERT_EQ(host_->emails.size(), 2u);
  EXPECT_EQ(host_->emails[1].subject, "Loja disponível novamente");
  EXPECT_EQ(host_->emails[1].text, "Loja " + a.user + "@127.0.0.1/" + a.database +
                                       " disponível novamente (indisponível desde 05/03 10:00).");
  runPass();
  EXPECT_EQ(host_->emails.size(), 2u);
}

// Consecutive product and bar-code items go to the target in one request, in the queue's order. A
// refused statement ends its request: the items before it are replicated, the refused one is given
// up, the ones after it go in the next request.
TEST_F(ReplicacaoFalhasTest, ProductItemsGoTogetherAndARefusedOneEndsTheirRequest) {
  const Target a = makeTarget("a");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
  sql_->exec("INSERT INTO " + L() +
             "est_Produtos (Id_Produto, UID, Descricao) VALUES (1, 1001, 'Um'), (2, 1002, 'Dois'),"
             " (3, 1003, 'RECUSAR'), (4, 1004, 'Quatro'), (5, 1005, 'Cinco'), (6, 1006, 'Seis');"
             "INSERT INTO " +
             L() +
             "est_Codigos_Barras (Id_Produto, UID, Codigo_Barras) VALUES (2, 5002, '7892');"
             "CREATE TABLE " +
             T(a) + "ordem (n INT AUTO_INCREMENT PRIMARY KEY, item VARCHAR(10)) ENGINE=MyISAM");
  testsupport::createTrigger(
      a.database,
      "CREATE TRIGGER grava_pr BEFORE INSERT ON est_Produtos FOR EACH ROW BEGIN IF NEW.Descricao = 'RECUSAR'"
      " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Produto recusado'; END IF;"
      " INSERT INTO ordem (item) VALUES (CONCAT('PR', NEW.Id_Produto)); END");
  testsupport::createTrigger(a.database,
                             "CREATE TRIGGER grava_cb AFTER INSERT ON est_Codigos_Barras FOR EACH ROW"
                             " INSERT INTO ordem (item) VALUES (CONCAT('CB', NEW.Id_Produto))");
  std::vector<int> logs;
  for (const char* id : {"5", "1", "3", "2"}) logs.push_back(queue("PR", id, std::string("100") + id, 1));
  const int cb = queue("CB", "2", "5002", 1);
  for (const char* id : {"4", "6"}) logs.push_back(queue("PR", id, std::string("100") + id, 1));

  runPass();
  const int refused = logs[2];  // the third product
  for (const int log : logs) {
    if (log != refused) {
      EXPECT_EQ(logRow(log), (std::vector<std::string>{"C", "1", ""})) << log;
    }
  }
  EXPECT_EQ(logRow(cb), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(logRow(refused)[0], "E");
  EXPECT_EQ(logRow(refused)[2].rfind("Erro sincronizando Produto: 3 - ", 0), 0u) << logRow(refused)[2];
  EXPECT_NE(logRow(refused)[2].find("Produto recusado"), std::string::npos);
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 0);
  EXPECT_EQ(sql_->rows("SELECT item FROM " + T(a) + "ordem ORDER BY n"),
            (std::vector<std::vector<std::string>>{{"PR5"}, {"PR1"}, {"PR2"}, {"CB2"}, {"PR4"}, {"PR6"}}));
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Produtos"), 5);

  // The target's first item went on its own, the other six in one request: each was composed
  // before any was closed.
  std::vector<std::string> lines;
  for (const auto& line : host_->lines)
    if (line.rfind("Sincroniza", 0) == 0) lines.push_back(line);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9),
            (std::vector<std::string>{
                "Sincronizando Produto: 5 ...", "Sincronizado corretamente!", "Sincronizando Produto: 1 ...",
                "Sincronizando Produto: 3 ...", "Sincronizando Produto: 2 ...",
                "Sincronizando Código de Barras do Produto: 2 ...", "Sincronizando Produto: 4 ...",
                "Sincronizando Produto: 6 ...", "Sincronizado corretamente!"}));
}

// The target's session is killed while a request of products waits on a row lock: the items
// before it are replicated, the waiting one is held without spending an attempt, the ones after it
// wait untouched; the next pass writes the rest, and no product is on the target twice.
TEST_F(ReplicacaoFalhasTest, AProductRequestCutByALostConnectionLosesAndDoublesNothing) {
  const Target a = makeTarget("a");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
  std::vector<int> logs;
  for (int id = 1; id <= 5; ++id) {
    const std::string n = std::to_string(id);
    sql_->exec("INSERT INTO " + L() + "est_Produtos (Id_Produto, UID, Descricao) VALUES (" + n + ", 100" + n +
               ", 'Novo'); INSERT INTO " + T(a) + "est_Produtos (Id_Produto, UID, Descricao) VALUES (" + n +
               ", 100" + n + ", 'Antigo')");
    logs.push_back(queue("PR", n, "100" + n, 1));
  }
  SqlClient locker(a.database);
  locker.exec("START TRANSACTION; SELECT * FROM est_Produtos WHERE UID = 1003 FOR UPDATE");
  // The first two items take milliseconds, the third waits on the lock.
  ASSERT_TRUE(runPassKillingAWaitingSession(a.user));
  locker.exec("ROLLBACK");

  const auto descricoes = [&] {
    return sql_->rows("SELECT UID, Descricao FROM " + T(a) + "est_Produtos ORDER BY UID");
  };
  EXPECT_EQ(logRow(logs[0]), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(logRow(logs[1]), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(logRow(logs[2])[0], "X");
  EXPECT_EQ(logRow(logs[2])[1], "0");
  EXPECT_NE(logRow(logs[2])[2].find("Lost connection to MySQL server"), std::string::npos)
      << logRow(logs[2])[2];
  EXPECT_EQ(queueRow(logs[2]), (std::vector<std::string>{"0", "X"}));
  for (const int log : {logs[3], logs[4]}) {
    EXPECT_EQ(logRow(log), (std::vector<std::string>{"NULL", "0", "NULL"}));
    EXPECT_EQ(queueRow(log)[0], "0");
  }
  EXPECT_EQ(
      descricoes(),
      (std::vector<std::vector<std::string>>{
          {"1001", "Novo"}, {"1002", "Novo"}, {"1003", "Antigo"}, {"1004", "Antigo"}, {"1005", "Antigo"}}));
  EXPECT_EQ(host_->emails.size(), 1u);

  runPass();
  for (const int log : logs) EXPECT_EQ(logRow(log)[0], "C") << log;
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 0);
  EXPECT_EQ(descricoes(),
            (std::vector<std::vector<std::string>>{
                {"1001", "Novo"}, {"1002", "Novo"}, {"1003", "Novo"}, {"1004", "Novo"}, {"1005", "Novo"}}));
}

// Costs of products the target has: four products, five costs, the second cost of product 10 last.
class ReplicacaoCustosTest : public ReplicacaoFalhasTest {
 protected:
  void SetUp() override {
    ReplicacaoFalhasTest::SetUp();
    a_ = makeTarget("a");
    addTargetRow(1, a_, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Compartilhar_Custos = 1");
    sql_->exec("INSERT INTO " + L() +
               "est_Produtos (Id_Produto, UID) VALUES (10, 1010), (11, 1011), (12, 1012), (13, 1013);"
               "INSERT INTO " +
               L() +
               "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (700, 10, 1.5),"
               " (701, 11, 2.5), (702, 12, 3.5), (703, 13, 4.5), (704, 10, 5.5);"
               "INSERT INTO " +
               T(a_) +
               "est_Produtos (Id_Produto, UID, Id_Custo) VALUES (10, 1010, 1), (11, 1011, 1), (12, 1012, 1),"
               " (13, 1013, 1);"
               "INSERT INTO " +
               T(a_) + "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (1, 10, 9)");
    // The target's first item goes alone; the costs after it go together.
    first_ = queue("PR", "10", "1010", 1);
    for (const char* id : {"700", "701", "702", "703", "704"}) costs_.push_back(queue("CU", id, "", 1));
  }
  // Each target product with the purchase cost of the row it points at.
  std::vector<std::vector<std::string>> currentCosts() {
    return sql_->rows("SELECT p.Id_Produto, c.Custo_Compra FROM " + T(a_) + "est_Produtos p LEFT JOIN " +
                      T(a_) +
                      "est_Custos_Produtos c ON c.Id_Custo_Produto = p.Id_Custo ORDER BY p.Id_Produto");
  }
  std::vector<std::vector<std::string>> costRows() {
    return sql_->rows("SELECT Id_Produto, Custo_Compra FROM " + T(a_) +
                      "est_Custos_Produtos ORDER BY Id_Custo_Produto");
  }
  const std::vector<std::vector<std::string>> kAllWritten{{"10", "9.0000"}, {"10", "1.5000"},
                                                          {"11", "2.5000"}, {"12", "3.5000"},
                                                          {"13", "4.5000"}, {"10", "5.5000"}};
  const std::vector<std::vector<std::string>> kAllCurrent{
      {"10", "5.5000"}, {"11", "2.5000"}, {"12", "3.5000"}, {"13", "4.5000"}};

  Target a_;
  int first_ = 0;
  std::vector<int> costs_;
};

// Costs go several to a request, but never two of one product: the second cost of product 10
// waits for the next request. A refused cost ends its request: the costs before it are written,
// it is given up, the ones after it go in the next request.
TEST_F(ReplicacaoCustosTest, CostsGoTogetherOnePerProductAndARefusedOneEndsTheirRequest) {
  testsupport::createTrigger(a_.database,
                             "CREATE TRIGGER recusa BEFORE INSERT ON est_Custos_Produtos FOR EACH ROW"
                             " IF NEW.Custo_Compra = 3.5 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT ="
                             " 'Custo recusado'; END IF");
  runPass();
  for (const int log : {first_, costs_[0], costs_[1], costs_[3], costs_[4]})
    EXPECT_EQ(logRow(log), (std::vector<std::string>{"C", "1", ""})) << log;
  EXPECT_EQ(logRow(costs_[2])[0], "E");
  EXPECT_EQ(logRow(costs_[2])[2].rfind("Erro Sincronizando Custo do Produto, ID: 702 - ", 0), 0u)
      << logRow(costs_[2])[2];
  EXPECT_NE(logRow(costs_[2])[2].find("Custo recusado"), std::string::npos);
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 0);
  EXPECT_EQ(costRows(),
            (std::vector<std::vector<std::string>>{
                {"10", "9.0000"}, {"10", "1.5000"}, {"11", "2.5000"}, {"13", "4.5000"}, {"10", "5.5000"}}));
  EXPECT_EQ(currentCosts(), (std::vector<std::vector<std::string>>{
                                {"10", "5.5000"}, {"11", "2.5000"}, {"12", "9.0000"}, {"13", "4.5000"}}));

  std::vector<std::string> lines;
  for (const auto& line : host_->lines)
    if (line.rfind("Sincroniza", 0) == 0) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Sincronizando Produto: 10 ...", "Sincronizado corretamente!",
                       "Sincronizando Custo do Produto: 10 ...", "Sincronizando Custo do Produto: 11 ...",
                       "Sincronizando Custo do Produto: 12 ...", "Sincronizando Custo do Produto: 13 ...",
                       "Sincronizado corretamente!", "Sincronizado corretamente!",
                       "Sincronizando Custo do Produto: 13 ...", "Sincronizando Custo do Produto: 10 ...",
                       "Sincronizado corretamente!", "Sincronizado corretamente!"}));
}

// The target commits a request of costs, and the closing of its second cost fails: the pass ends
// there, with the third written but not closed. Both are replayed on their own and found on the
// target, so no cost is written twice.
TEST_F(ReplicacaoCustosTest, CostsOfARequestWhoseClosingWasLostAreNotWrittenTwice) {
  sql_->exec("CREATE TABLE " + L() + "travas (n INT) ENGINE=MyISAM; INSERT INTO " + L() + "travas VALUES (" +
             std::to_string(costs_[1]) + ")");
  testsupport::createTrigger(
      local_,
      "CREATE TRIGGER trava BEFORE DELETE ON sis_Fila_Replicacao FOR EACH ROW IF OLD.Id_Log_Replicacao ="
      " (SELECT n FROM travas) THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Fila travada'; END IF");
  runPass();
  EXPECT_EQ(logRow(costs_[0])[0], "C");
  for (const int log : {costs_[1], costs_[2], costs_[3]}) EXPECT_EQ(mark(log), "1") << log;
  EXPECT_EQ(mark(costs_[4]), "0");
  EXPECT_EQ(costRows().size(), 5u);

  sql_->exec("UPDATE " + L() + "travas SET n = 0");
  runPass();
  for (const int log : costs_) EXPECT_EQ(logRow(log), (std::vector<std::string>{"C", "1", ""})) << log;
  EXPECT_EQ(costRows(), kAllWritten);
  EXPECT_EQ(currentCosts(), kAllCurrent);
}

// The target's session is killed while a request of costs waits on a product's lock: the costs
// before it are written, the waiting one is held without spending an attempt, the one after it
// waits untouched; the next pass writes each of them once.
TEST_F(ReplicacaoCustosTest, ACostRequestCutByALostConnectionLosesAndDoublesNothing) {
  SqlClient locker(a_.database);
  locker.exec("START TRANSACTION; SELECT * FROM est_Produtos WHERE UID = 1012 FOR UPDATE");
  ASSERT_TRUE(runPassKillingAWaitingSession(a_.user));
  locker.exec("ROLLBACK");

  EXPECT_EQ(logRow(costs_[0])[0], "C");
  EXPECT_EQ(logRow(costs_[1])[0], "C");
  EXPECT_EQ(logRow(costs_[2])[0], "X");
  EXPECT_EQ(logRow(costs_[2])[1], "0");
  EXPECT_NE(logRow(costs_[2])[2].find("Lost connection to MySQL server"), std::string::npos)
      << logRow(costs_[2])[2];
  EXPECT_EQ(logRow(costs_[3]), (std::vector<std::string>{"NULL", "0", "NULL"}));
  EXPECT_EQ(mark(costs_[3]), "1");
  EXPECT_EQ(costRows(),
            (std::vector<std::vector<std::string>>{{"10", "9.0000"}, {"10", "1.5000"}, {"11", "2.5000"}}));

  runPass();
  for (const int log : costs_) EXPECT_EQ(logRow(log)[0], "C") << log;
  EXPECT_EQ(costRows(), kAllWritten);
  EXPECT_EQ(currentCosts(), kAllCurrent);
}

// The program is killed between the target's commit of a request of costs and the local closing of
// its items: its next run finds them in flight, checks each on the target, and writes none twice.
TEST_F(ReplicacaoCustosTest, AProgramKilledAfterTheTargetsCommitOfItsCostsWritesNoneTwice) {
  // The closing of the request's first cost waits on the test's lock of its log row, after the
  // target committed the request.
  SqlClient locker(local_);
  locker.exec("START TRANSACTION; SELECT * FROM sis_Log_Replicacao WHERE Id_Log_Replicacao = " +
              std::to_string(costs_[0]) + " FOR UPDATE");
  const std::string helper = PASSAGEM_REPLICACAO;
  const std::string folder = marcasDir_->path().string();
  std::vector<char*> args{const_cast<char*>(helper.c_str()), const_cast<char*>(local_.c_str()),
                          const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, helper.c_str(), nullptr, nullptr, args.data(), environ), 0);

  // Until the program's closing of that cost is under way (it cannot end while the lock is held),
  // or the program ends, which it must not.
  std::string closing = "<none>";
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 6000 && closing == "<none>" && ended == 0; ++i) {
    closing =
        sql_->value("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + local_ +
                    "' AND ID <> CONNECTION_ID() AND INFO LIKE '%UPDATE `sis_Log_Replicacao` SET % WHERE "
                    "`Id_Log_Replicacao` = " +
                    std::to_string(costs_[0]) + " AND %'");
    if (closing == "<none>") {
      ended = ::waitpid(pid, &status, WNOHANG);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const bool waiting = closing != "<none>";
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // The closing reached the server as one request, which the server would still carry out once the
  // lock goes: its session goes too, as if the program had died just before sending it.
  if (waiting) sql_->exec("KILL " + closing);
  locker.exec("ROLLBACK");
  ASSERT_TRUE(waiting) << "the pass did not reach the closing of its costs";
  ASSERT_TRUE(WIFSIGNALED(status));

  // Killed with every cost on the target and none of them closed.
  EXPECT_EQ(logRow(first_)[0], "C");
  for (const int log : costs_) EXPECT_EQ(logRow(log)[0], "NULL") << log;
  EXPECT_EQ(costRows(),
            (std::vector<std::vector<std::string>>{
                {"10", "9.0000"}, {"10", "1.5000"}, {"11", "2.5000"}, {"12", "3.5000"}, {"13", "4.5000"}}));
  for (const int log : {costs_[0], costs_[1], costs_[2], costs_[3]}) EXPECT_EQ(mark(log), "1") << log;
  EXPECT_EQ(mark(costs_[4]), "0");

  restartProgram();
  runPass();
  for (const int log : costs_) EXPECT_EQ(logRow(log), (std::vector<std::string>{"C", "1", ""})) << log;
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 0);
  EXPECT_EQ(costRows(), kAllWritten);
  EXPECT_EQ(currentCosts(), kAllCurrent);
  EXPECT_EQ(testsupport::readWholeFile(marcas_->Arquivo()), "Custos em envio 1\n");
}

// No mark can be written (the INI's folder is gone): no cost leaves, each waits without spending an
// attempt, and the log says why at err.
TEST_F(ReplicacaoCustosTest, ACostWhoseMarkCannotBeWrittenIsHeldUnsent) {
  const std::string gone = marcasDir_->file("sumida");
  replicacao_.reset();
  marcas_ = std::make_unique<TMarcas_Envio>(gone);
  newReplicacao();
  runPass();
  EXPECT_EQ(logRow(first_)[0], "C");
  const auto held = logRow(costs_[0]);
  EXPECT_EQ(held[0], "X");
  EXPECT_EQ(held[1], "0");
  EXPECT_EQ(held[2].rfind("Custo não enviado: a marca de envio não pôde ser gravada em " + gone + "/" +
                              kArquivo_Marcas_Envio + " - create: ",
                          0),
            0u)
      << held[2];
  const std::string line = "*** Erro no Sincronismo - " + held[2];
  EXPECT_EQ(host_->priorities[line], core::LogPriority::err);
  EXPECT_EQ(costRows(), (std::vector<std::vector<std::string>>{{"10", "9.0000"}}));
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 5);

  // The folder is back: everything goes, once.
  std::filesystem::create_directory(gone);
  runUntilSettled();
  for (const int log : costs_) EXPECT_EQ(logRow(log)[0], "C") << log;
  EXPECT_EQ(costRows(), kAllWritten);
}

// The disk fails one step of a mark: the append of its record, the flush of the file, or the flush
// of the folder a new file was renamed into. As when no mark can be written, the cost does not
// leave and waits without spending an attempt, saying which step failed; once the disk is well
// again it goes, once, and the file is whole.
struct DiscoFalho {
  const char* nome;
  const char* passo;
  bool arquivoExiste;  // the step is reached only when the file exists (append) or is made anew
  const char* motivo;
};

class ReplicacaoMarcasDiscoTest : public ReplicacaoCustosTest,
                                  public ::testing::WithParamInterface<DiscoFalho> {
 protected:
  // The process's file system, but for the step under test while failing is set.
  class Disco : public core::JournalFiles {
   public:
    explicit Disco(std::string passo) : passo_(std::move(passo)) {}
    void append(const std::string& path, std::string_view bytes) override {
      if (falha("write")) {
        // A full disk takes part of the record.
        JournalFiles::append(path, bytes.substr(0, bytes.size() / 2));
        throw std::system_error(ENOSPC, std::generic_category(), "write");
      }
      JournalFiles::append(path, bytes);
    }
    void sync(const std::string& path) override {
      if (falha("fsync")) throw std::system_error(EIO, std::generic_category(), "fsync");
      JournalFiles::sync(path);
    }
    void syncFolder(const std::string& folder) override {
      if (falha("fsync (pasta)")) throw std::system_error(EIO, std::generic_category(), "fsync");
      JournalFiles::syncFolder(folder);
    }
    bool failing = true;

   private:
    bool falha(const char* passo) const { return failing && passo_ == passo; }
    const std::string passo_;
  };

  Disco disco_{GetParam().passo};
};

TEST_P(ReplicacaoMarcasDiscoTest, HoldsTheCostsUnsent) {
  replicacao_.reset();
  marcas_ = std::make_unique<TMarcas_Envio>(marcasDir_->path().string(), disco_);
  newReplicacao();
  if (GetParam().arquivoExiste) testsupport::writeWholeFile(marcas_->Arquivo(), "Custos em envio 1\n");
  // One cost after the product: its request is the only one that needs a mark.
  sql_->exec("DELETE FROM " + L() + "sis_Fila_Replicacao WHERE Id_Log_Replicacao > " +
             std::to_string(costs_[0]));
  runPass();
  EXPECT_EQ(logRow(first_)[0], "C");
  const std::string why = "Custo não enviado: a marca de envio não pôde ser gravada em " +
                          marcas_->Arquivo() + " - " + GetParam().motivo;
  EXPECT_EQ(logRow(costs_[0]), (std::vector<std::string>{"X", "0", why}));
  EXPECT_EQ(host_->priorities["*** Erro no Sincronismo - " + why], core::LogPriority::err);
  EXPECT_EQ(costRows(), (std::vector<std::vector<std::string>>{{"10", "9.0000"}}));

  disco_.failing = false;
  runPass();
  EXPECT_EQ(logRow(costs_[0])[0], "C");
  EXPECT_EQ(costRows(), (std::vector<std::vector<std::string>>{{"10", "9.0000"}, {"10", "1.5000"}}));
  EXPECT_EQ(testsupport::readWholeFile(marcas_->Arquivo()), "Custos em envio 1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Passos, ReplicacaoMarcasDiscoTest,
    ::testing::Values(DiscoFalho{"Escrita", "write", true, "write: No space left on device"},
                      DiscoFalho{"Descarga", "fsync", true, "fsync: Input/output error"},
                      DiscoFalho{"Pasta", "fsync (pasta)", false, "fsync (pasta): Input/output error"}),
    [](const ::testing::TestParamInfo<DiscoFalho>& info) { return std::string(info.param.nome); });

// An unreadable file of marks: the costs queued until then are checked on the target one by one
// (the one already there is not appended again), the log says so once with the file's path, and
// the file is rewritten so that later costs go together again.
TEST_F(ReplicacaoCustosTest, AnUnreadableFileOfMarksHasTheQueuedCostsCheckedOnTheTarget) {
  // Cost 701 was committed by the target before the file was lost.
  sql_->exec("INSERT INTO " + T(a_) +
             "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (2, 11, 2.5);"
             "UPDATE " +
             T(a_) + "est_Produtos SET Id_Custo = 2 WHERE Id_Produto = 11");
  testsupport::writeWholeFile(marcas_->Arquivo(), "lixo\n");
  restartProgram();
  runPass();
  for (const int log : costs_) EXPECT_EQ(logRow(log)[0], "C") << log;
  EXPECT_EQ(costRows(), (std::vector<std::vector<std::string>>{{"10", "9.0000"},
                                                               {"11", "2.5000"},
                                                               {"10", "1.5000"},
                                                               {"12", "3.5000"},
                                                               {"13", "4.5000"},
                                                               {"10", "5.5000"}}));
  EXPECT_EQ(currentCosts(), kAllCurrent);
  int warnings = 0;
  for (const auto& line : host_->lines)
    if (line.find("não pôde ser lido") != std::string::npos) {
      ++warnings;
      EXPECT_NE(line.find(marcas_->Arquivo()), std::string::npos) << line;
      EXPECT_EQ(host_->priorities[line], core::LogPriority::warning);
    }
  EXPECT_EQ(warnings, 1);

  // A new cost of each of two products: they go in one request again.
  sql_->exec(
      "INSERT INTO " + L() +
      "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (710, 10, 6), (711, 11, 7)");
  queue("PR", "10", "1010", 1);
  queue("CU", "710", "", 1);
  queue("CU", "711", "", 1);
  host_->lines.clear();
  runPass();
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 0);
  std::vector<std::string> lines;
  for (const auto& line : host_->lines)
    if (line.rfind("Sincroniza", 0) == 0) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"Sincronizando Produto: 10 ...", "Sincronizado corretamente!",
                                             "Sincronizando Custo do Produto: 10 ...",
                                             "Sincronizando Custo do Produto: 11 ...",
                                             "Sincronizado corretamente!", "Sincronizado corretamente!"}));
  EXPECT_EQ(costRows().size(), 8u);
}

// A cost whose target commit went through but whose closing failed: the retry finds the product's
// current cost (or, for a product the target lacks, the product's newest cost) equal to the local
// row and closes the item without a second row. A new item for the same cost still appends one.
TEST_F(ReplicacaoFalhasTest, CostReplayedAfterTheTargetCommitIsNotAppendedTwice) {
  const Target a = makeTarget("a");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Compartilhar_Custos = 1");
  sql_->exec("INSERT INTO " + L() +
             "est_Produtos (Id_Produto, UID) VALUES (10, 1010), (11, 1011);"
             "INSERT INTO " +
             L() +
             "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra, Custo_Medio) VALUES"
             " (700, 10, 4.5, NULL), (701, 11, 2.25, 2);"
             "INSERT INTO " +
             T(a) +
             "est_Produtos (Id_Produto, UID, Id_Custo) VALUES (10, 1010, 1);"
             "INSERT INTO " +
             T(a) +
             "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (1, 10, 4);"
             "CREATE TABLE " +
             L() + "travas (n INT) ENGINE=MyISAM; INSERT INTO " + L() + "travas VALUES (0)");
  // The closing of the item whose log id travas holds fails, after the target's commit.
  testsupport::createTrigger(
      local_,
      "CREATE TRIGGER trava BEFORE DELETE ON sis_Fila_Replicacao FOR EACH ROW IF OLD.Id_Log_Replicacao ="
      " (SELECT n FROM travas) THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Fila travada'; END IF");
  const int known = queue("CU", "700", "", 1);
  const int unknown = queue("CU", "701", "", 1);
  const auto failClosing = [&](int log) {
    sql_->exec("UPDATE " + L() + "travas SET n = " + std::to_string(log));
  };
  const auto costs = [&] {
    return sql_->rows("SELECT Id_Produto, Custo_Compra, Custo_Medio FROM " + T(a) +
                      "est_Custos_Produtos ORDER BY Id_Custo_Produto");
  };

  failClosing(known);
  runPass();  // written, not closed: the pass ends there
  EXPECT_EQ(queueRow(known), (std::vector<std::string>{"0", "NULL"}));
  EXPECT_EQ(mark(known), "1");
  EXPECT_EQ(mark(unknown), "0");
  runPass();  // replayed, and its closing fails again
  EXPECT_EQ(costs(),
            (std::vector<std::vector<std::string>>{{"10", "4.0000", "NULL"}, {"10", "4.5000", "NULL"}}));
  EXPECT_EQ(sql_->value("SELECT Id_Custo FROM " + T(a) + "est_Produtos WHERE UID = 1010"), "2");

  failClosing(unknown);
  runPass();  // the first closes; the second (no target product) is written, not closed
  EXPECT_EQ(logRow(known), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(mark(unknown), "1");
  failClosing(0);
  runPass();
  EXPECT_EQ(logRow(unknown), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(costs(), (std::vector<std::vector<std::string>>{
                         {"10", "4.0000", "NULL"}, {"10", "4.5000", "NULL"}, {"11", "2.2500", "2.0000"}}));

  const int again = queue("CU", "700", "", 1);
  runPass();
  EXPECT_EQ(logRow(again)[0], "C");
  EXPECT_EQ(costs().size(), 4u);
  EXPECT_EQ(sql_->value("SELECT Id_Custo FROM " + T(a) + "est_Produtos WHERE UID = 1010"), "4");
}

// A queue an administrator altered for an older build, which kept its in-flight mark in the queue
// itself: a row that build left marked is checked on the target (its cost is there already, so
// nothing is appended), an unmarked one is appended, and the program never writes the column.
TEST_F(ReplicacaoFalhasTest, CostMarkedInTheQueueByAnOlderBuildIsNotAppendedTwice) {
  const Target a = makeTarget("a");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Custos = 1");
  sql_->exec(
      "ALTER TABLE " + L() +
      "sis_Fila_Replicacao ADD COLUMN Em_Envio TINYINT(1) NULL DEFAULT 0;"
      "INSERT INTO " +
      L() +
      "est_Produtos (Id_Produto, UID) VALUES (10, 1010), (11, 1011);"
      "INSERT INTO " +
      L() +
      "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (700, 10, 4.5), (701, 11, 5);"
      "INSERT INTO " +
      T(a) +
      "est_Produtos (Id_Produto, UID, Id_Custo) VALUES (10, 1010, 1), (11, 1011, 2);"
      "INSERT INTO " +
      T(a) +
      "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (1, 10, 4.5), (2, 11, 3)");
  const int marked = queue("CU", "700", "", 1);
  const int unmarked = queue("CU", "701", "", 1);
  sql_->exec("UPDATE " + L() +
             "sis_Fila_Replicacao SET Em_Envio = 1 WHERE Id_Log_Replicacao = " + std::to_string(marked));
  std::vector<std::string> writes;
  host_->onDisplay = [&](const std::string&) {
    for (auto& r : sql_->rows("SELECT Em_Envio FROM " + L() +
                              "sis_Fila_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(unmarked)))
      if (r[0] != "0") writes.push_back(r[0]);
  };
  runPass();
  host_->onDisplay = nullptr;
  EXPECT_EQ(logRow(marked), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(logRow(unmarked), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(sql_->rows("SELECT Id_Produto, Custo_Compra FROM " + T(a) +
                       "est_Custos_Produtos ORDER BY Id_Custo_Produto"),
            (std::vector<std::vector<std::string>>{{"10", "4.5000"}, {"11", "3.0000"}, {"11", "5.0000"}}));
  EXPECT_TRUE(writes.empty());
}

// A row the ERP queues while a pass runs is neither lost nor taken for another: the next pass
// replicates it.
TEST_F(ReplicacaoFalhasTest, RowQueuedDuringAPassSurvives) {
  const Target a = makeTarget("a");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
  sql_->exec("INSERT INTO " + L() +
             "est_Produtos (Id_Produto, UID, Descricao) VALUES (10, 1010, 'Um'), (11, 1011, 'Dois'),"
             " (12, 1012, 'Três')");
  const int first = queue("PR", "10", "1010", 1);
  const int second = queue("PR", "11", "1011", 1);
  int added = 0;
  host_->onPump = [&] {
    if (host_->pumps == 2) {
      added = queue("PR", "12", "1012", 1);
      sql_->exec("UPDATE " + L() + "est_Produtos SET Descricao = 'Um (de novo)' WHERE Id_Produto = 10");
      queue("PR", "10", "1010", 1);
    }
  };
  runPass();
  EXPECT_EQ(logRow(first)[0], "C");
  EXPECT_EQ(logRow(second)[0], "C");
  EXPECT_EQ(logRow(added), (std::vector<std::string>{"NULL", "0", "NULL"}));
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 2);

  host_->onPump = nullptr;
  runPass();
  EXPECT_EQ(logRow(added)[0], "C");
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 0);
  EXPECT_EQ(sql_->rows("SELECT Id_Produto, Descricao FROM " + T(a) + "est_Produtos ORDER BY Id_Produto"),
            (std::vector<std::vector<std::string>>{{"10", "Um (de novo)"}, {"11", "Dois"}, {"12", "Três"}}));
}

// Closing an item fails after its log row was written: the log row goes back to what it was, the
// item stays queued, the pass ends with the error logged, and the next pass closes it.
TEST_F(ReplicacaoFalhasTest, FailedClosingLeavesTheItemQueued) {
  const Target a = makeTarget("a");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
  sql_->exec("INSERT INTO " + L() +
             "est_Produtos (Id_Produto, UID) VALUES (10, 1010), (11, 1011);"
             "CREATE TABLE " +
             L() + "travas (n INT) ENGINE=MyISAM; INSERT INTO " + L() + "travas VALUES (1)");
  testsupport::createTrigger(
      local_,
      "CREATE TRIGGER trava BEFORE DELETE ON sis_Fila_Replicacao FOR EACH ROW IF (SELECT n"
      " FROM travas) = 1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Fila travada'; END IF");
  const int first = queue("PR", "10", "1010", 1);
  const int second = queue("PR", "11", "1011", 1);

  runPass();
  EXPECT_EQ(logRow(first), (std::vector<std::string>{"NULL", "0", "NULL"}));
  EXPECT_EQ(queueRow(first), (std::vector<std::string>{"0", "NULL"}));
  EXPECT_EQ(logRow(second)[0], "NULL");
  ASSERT_FALSE(host_->lines.empty());
  EXPECT_EQ(host_->lines.back(), "* Fila travada");
  EXPECT_EQ(host_->lostConnectionChecks, (std::vector<std::string>{"Fila travada"}));
  EXPECT_FALSE(host_->agenda.Sincronizando_Lojas());
  EXPECT_EQ(replicacao_->Destino_Em_Atendimento(), nullptr);

  sql_->exec("UPDATE " + L() + "travas SET n = 0");
  runPass();
  EXPECT_EQ(logRow(first), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(logRow(second), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Produtos"), 2);
}

// A queue row that goes away (another program deletes it) while its request is at the target: its
// item's closing changes nothing, its log row included; the other items of the request are closed
// and logged, and the pass ends saying why.
TEST_F(ReplicacaoFalhasTest, AQueueRowGoneBeforeItsClosingLeavesItsLogUntouched) {
  const Target a = makeTarget("a");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
  sql_->exec("INSERT INTO " + L() +
             "est_Produtos (Id_Produto, UID) VALUES (10, 1010), (11, 1011), (12, 1012)");
  const int first = queue("PR", "10", "1010", 1);
  const int gone = queue("PR", "11", "1011", 1);
  const int other = queue("PR", "12", "1012", 1);
  testsupport::createTrigger(
      a.database,
      "CREATE TRIGGER apaga AFTER INSERT ON est_Produtos FOR EACH ROW IF NEW.UID = 1011 THEN"
      " DELETE FROM " +
          L() + "sis_Fila_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(gone) + "; END IF");
  runPass();
  EXPECT_EQ(logRow(first), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(logRow(gone), (std::vector<std::string>{"NULL", "0", "NULL"}));
  EXPECT_EQ(logRow(other), (std::vector<std::string>{"C", "1", ""}));
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 0);
  ASSERT_FALSE(host_->lines.empty());
  EXPECT_EQ(host_->lines.back(), "* Delete failed. Found 0 records");
}

}  // namespace
