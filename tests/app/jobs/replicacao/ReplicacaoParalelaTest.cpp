// Targets served side by side: a stalled target holds neither the others nor the window, a target
// that fails after its first item holds only itself, and more targets than workers all get served.

#include <gtest/gtest.h>

#include <chrono>

#include "support/ReplicacaoFixture.h"
#include "support/TestDatabase.h"

namespace {

using testsupport::ReplicacaoFixture;
using testsupport::SqlClient;
using testsupport::Target;

class ReplicacaoParalelaTest : public ReplicacaoFixture {
 protected:
  std::string situacao(int log) {
    return sql_->value("SELECT Situacao FROM " + L() +
                       "sis_Log_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(log));
  }
};

// Target a's second item (a bar code) waits on a row lock the test holds; target b's items all
// replicate meanwhile and the window keeps being pumped. Then the lock goes and a's item is written.
TEST_F(ReplicacaoParalelaTest, AStalledTargetHoldsNeitherTheOthersNorTheWindow) {
  const Target a = makeTarget("a");
  const Target b = makeTarget("b");
  const std::string on = "Replicacao_Ativa = 1, Compartilhar_Produtos = 1";
  addTargetRow(1, a, on);
  addTargetRow(2, b, on);
  sql_->exec("INSERT INTO " + L() +
             "est_Produtos (Id_Produto, UID, Descricao) VALUES (10, 1010, 'Um'), (11, 1011, 'Dois'),"
             " (12, 1012, 'Três'), (13, 1013, 'Quatro');"
             "INSERT INTO " +
             L() +
             "est_Codigos_Barras (Id_Produto, UID, Codigo_Barras) VALUES (11, 5011, '789011');"
             "INSERT INTO " +
             T(a) + "est_Codigos_Barras (Id_Produto, UID, Codigo_Barras) VALUES (11, 5011, 'VELHO')");
  const int a1 = queue("PR", "10", "1010", 1);
  const int a2 = queue("CB", "11", "5011", 1);
  const int b1 = queue("PR", "11", "1011", 2);
  const int b2 = queue("PR", "12", "1012", 2);
  const int b3 = queue("PR", "13", "1013", 2);

  SqlClient locker(a.database);
  locker.exec("START TRANSACTION; SELECT * FROM est_Codigos_Barras FOR UPDATE");
  bool locked = true;
  bool othersDoneWhileStalled = false;
  int pumpsWhileStalled = 0;
  const auto start = std::chrono::steady_clock::now();
  host_->onPump = [&] {
    if (!locked) return;
    ++pumpsWhileStalled;
    const bool othersDone =
        sql_->count("SELECT COUNT(*) FROM " + L() +
                    "sis_Log_Replicacao WHERE Situacao = 'C'"
                    " AND Id_Log_Replicacao IN (" +
                    std::to_string(b1) + ", " + std::to_string(b2) + ", " + std::to_string(b3) + ")") == 3;
    if (othersDone) othersDoneWhileStalled = situacao(a2) == "NULL";
    // A pass that served the targets one by one would wait here for the lock's time-out.
    if (othersDone || std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
      locked = false;
      locker.exec("ROLLBACK");
    }
  };
  runPass();

  EXPECT_TRUE(othersDoneWhileStalled);
  EXPECT_GE(pumpsWhileStalled, 2);
  for (int log : {a1, a2, b1, b2, b3}) EXPECT_EQ(situacao(log), "C") << log;
  EXPECT_EQ(sql_->value("SELECT Codigo_Barras FROM " + T(a) + "est_Codigos_Barras"), "789011");
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(b) + "est_Produtos"), 3);
  EXPECT_FALSE(host_->agenda.Sincronizando_Lojas());
}

// Twenty targets (more than the pass serves at once) on one database, one product each; target 3
// has replication switched off after its first item, which gives up its second item and ends only
// target 3. Every other target's item is written.
TEST_F(ReplicacaoParalelaTest, AFailureAfterTheFirstItemHoldsOnlyItsTarget) {
  const Target a = makeTarget("a");
  std::string products;
  for (int id = 1; id <= 20; ++id) {
    addTargetRow(id, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
    products += std::string(id > 1 ? ", " : "") + "(" + std::to_string(id) + ", " +
                std::to_string(1000 + id) + ", 'P" + std::to_string(id) + "')";
  }
  sql_->exec("INSERT INTO " + L() + "est_Produtos (Id_Produto, UID, Descricao) VALUES " + products +
             ", (99, 1099, 'Segundo')");
  std::vector<int> logs;
  int second = 0;
  for (int id = 1; id <= 20; ++id) {
    logs.push_back(queue("PR", std::to_string(id), std::to_string(1000 + id), id));
    if (id == 3) second = queue("PR", "99", "1099", 3);
  }
  const int third = queue("PR", "99", "1099", 3);
  host_->onDisplay = [&](const std::string& line) {
    if (line == "Sincronizando Produto: 3 ...")
      sql_->exec("UPDATE " + L() + "sis_Bancos_Dados SET Replicacao_Ativa = 0 WHERE Id_Banco = 3");
  };
  runPass();

  for (int log : logs) EXPECT_EQ(situacao(log), "C") << log;
  EXPECT_EQ(situacao(second), "E");
  EXPECT_EQ(situacao(third), "NULL");
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Produtos WHERE Id_Produto <= 20"), 20);
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Produtos WHERE Id_Produto = 99"), 0);
}

}  // namespace
