#include <gtest/gtest.h>

#include <regex>

#include "platform/db/DbError.h"
#include "platform/db/MemTable.h"
#include "support/DbTestFixture.h"
#include "util/UtilQv.h"
#include "util/exSQL.h"

namespace {

class UtilQvSqlTest : public testsupport::ScratchDatabaseTest {
 protected:
  UtilQvSqlTest() : ScratchDatabaseTest("utilqv") {}

  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    connection().execute(
        "CREATE TABLE origem (Id_Produto INT PRIMARY KEY, Nome VARCHAR(40), Preco DECIMAL(10,2),"
        " Quantidade VARCHAR(10), So_Na_Origem INT)");
    connection().execute("INSERT INTO origem VALUES (7, 'Café', NULL, 'muitos', 1)");
    connection().execute(
        "CREATE TABLE destino (Id INT AUTO_INCREMENT PRIMARY KEY, preco DECIMAL(10,2), NOME VARCHAR(40),"
        " quantidade INT, Obs VARCHAR(20), id_produto INT)");
    connection().execute(
        "INSERT INTO destino (preco, NOME, quantidade, Obs, id_produto) VALUES (5, 'x', 3, 'fica', 1)");
  }

  std::string scalar(const std::string& sql) {
    auto q = CriaQuery(sql, connection());
    return q->field(0).asString();
  }
};

TEST_F(UtilQvSqlTest, CriaQueryOpensAnEditableQueryOrRaisesItsPrefixedError) {
  auto q =
      CriaQuery("select d.*, o.Nome as Nome_Origem from destino d left join origem o on o.Id_Produto = 7",
                connection());
  ASSERT_TRUE(q->active());
  EXPECT_EQ(q->tag(), 1);
  EXPECT_FALSE(q->requiredFields());
  EXPECT_FALSE(q->fieldByName("Nome_Origem").readOnly());
  FreeDataSet(q);
  EXPECT_EQ(q, nullptr);

  for (const char* bad : {"select * from nada", "selec 1", "delete from destino where Id = 99"}) {
    try {
      CriaQuery(bad, connection());
      FAIL() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("CriaQuery(): ", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(scalar("select count(*) from destino"), "1");  // nothing was left half-read
}

TEST_F(UtilQvSqlTest, RunScriptCountsRowsAndRaisesItsPrefixedError) {
  EXPECT_EQ(RunScript("delete from destino where Id = 99", connection()), 0);
  EXPECT_EQ(
      RunScript(
          "insert into destino (NOME) values ('a'), ('b'); update destino set Obs = 'z' where Obs is null",
          connection()),
      4);
  try {
    RunScript("delete from destino where Id = 1; delete from nada", connection());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("RunScript(): ", 0), 0u) << e.what();
  }
  EXPECT_EQ(scalar("select count(*) from destino"), "2");
}

TEST_F(UtilQvSqlTest, NewGuidGivesAnUpperCaseUuidOrTheReason) {
  UtilLastError = "antes";
  const std::string guid = NewGuid(connection());
  EXPECT_TRUE(
      std::regex_match(guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << guid;
  EXPECT_EQ(UtilLastError, "");
  EXPECT_NE(NewGuid(connection()), guid);

  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(connection().threadId()) + ";"), 0);
  EXPECT_EQ(NewGuid(connection()), "");
  EXPECT_NE(UtilLastError.find("Lost connection to MySQL server"), std::string::npos) << UtilLastError;

  db::ConnectionSettings nowhere = testsupport::dbSettings(database());
  nowhere.port = 1;
  db::Connection broken(nowhere);
  EXPECT_EQ(NewGuid(broken), "");
  EXPECT_NE(UtilLastError, "");
}

TEST_F(UtilQvSqlTest, SetDataSetFilterFiltersOnlyAnOpenDataSet) {
  db::MemTable t;
  t.addField("Id_Produto", db::ftInteger);
  SetDataSetFilter(t, "Id_Produto = 2");  // closed: nothing happens
  EXPECT_FALSE(t.filtered());
  EXPECT_EQ(t.filter(), "");
  t.open();
  for (int i = 1; i <= 3; ++i) {
    t.append();
    t.field(0).setAsInteger(i);
    t.post();
  }
  SetDataSetFilter(t, "Id_Produto = 2");
  EXPECT_TRUE(t.filtered());
  EXPECT_EQ(t.recordCount(), 1);
  SetDataSetFilter(t, "Id_Produto >= 2");
  EXPECT_EQ(t.recordCount(), 2);
}

TEST_F(UtilQvSqlTest, CopyMatchingFieldsAcrossTablesThatDiffer) {
  auto source = CriaQuery("select * from origem", connection());
  auto target = CriaQuery("select * from destino", connection());
  target->edit();
  // preco <- null, NOME <- 'Café', quantidade fails ('muitos'), id_produto <- 7; Id and Obs have no
  // source and count as handled.
  EXPECT_EQ(CopyMatchingFields(*source, *target), 5);
  EXPECT_NE(UtilLastError, "");
  EXPECT_TRUE(target->fieldByName("preco").isNull());
  EXPECT_EQ(target->fieldByName("NOME").asString(), "Café");
  EXPECT_EQ(target->fieldByName("quantidade").asInteger(), 3);
  EXPECT_EQ(target->fieldByName("Obs").asString(), "fica");
  EXPECT_EQ(target->fieldByName("id_produto").asInteger(), 7);
  target->post();
  EXPECT_EQ(
      scalar(
          "select concat_ws('|', coalesce(preco, 'null'), NOME, quantidade, Obs, id_produto) from destino"),
      "null|Café|3|fica|7");

  target->append();
  UtilLastError = "antes";
  EXPECT_EQ(CopyMatchingFieldsExcept(*source, *target, {"ID_PRODUTO", "quantidade"}), 2);  // preco, NOME
  EXPECT_EQ(UtilLastError, "");
  EXPECT_TRUE(target->fieldByName("id_produto").isNull());
  EXPECT_EQ(target->fieldByName("NOME").asString(), "Café");
  target->post();
  EXPECT_EQ(target->fieldByName("Id").asInteger(), 2);
}

TEST_F(UtilQvSqlTest, CopyFromAnEmptySourceTouchesNothing) {
  auto source = CriaQuery("select * from origem where 1 = 0", connection());
  auto target = CriaQuery("select * from destino", connection());
  target->edit();
  for (auto copy : {+[](db::DataSet&s, db::DataSet&d) { return CopyMatchingFields(s, d); },
                    +[](db::DataSet&s, db::DataSet&d) { return CopyMatchingFieldsExcept(s, d, {}); }}) {
    UtilLastError.clear();
    EXPECT_EQ(copy(*source, *target), 0);
    EXPECT_EQ(UtilLastError, "Tabela origem está vazia.");
    EXPECT_FALSE(target->modified());
  }
  source->close();
  EXPECT_EQ(CopyMatchingFields(*source, *target), 0);
  EXPECT_EQ(UtilLastError, "Tabela origem está vazia.");

  // Not in edit state: every matched field fails (the last error stays); Id and Obs, which have no
  // source, still count.
  target->cancel();
  auto full = CriaQuery("select * from origem", connection());
  EXPECT_EQ(CopyMatchingFields(*full, *target), 2);
  EXPECT_EQ(UtilLastError, "Dataset not in edit or insert mode");
}

}  // namespace
