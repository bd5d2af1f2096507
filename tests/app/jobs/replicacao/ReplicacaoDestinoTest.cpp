// A target row written by statements as a dataset's post would write it.

#include <gtest/gtest.h>

#include "app/jobs/replicacao/Main_Replicacao_Destino.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "support/DbTestFixture.h"

namespace {

class ReplicacaoDestinoTest : public testsupport::ScratchDatabaseTest {
 protected:
  ReplicacaoDestinoTest() : ScratchDatabaseTest("repd") {}

  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    // origem has So_Local, which destino lacks; destino's Dono has a default and Grande is a
    // generated column, so the tests can see which values a written row leaves to the server. Row
    // 50 makes the next auto-increment Id 51.
    execSql(
        "CREATE TABLE origem (Id INT PRIMARY KEY, Nome VARCHAR(40), Obs VARCHAR(40), Quando DATETIME,"
        " So_Local INT);"
        "CREATE TABLE destino (Id INT AUTO_INCREMENT PRIMARY KEY, Nome VARCHAR(40), Obs VARCHAR(40),"
        " Quando DATETIME, Dono VARCHAR(20) DEFAULT 'loja', Grande VARCHAR(50) AS (UPPER(Nome)) VIRTUAL);"
        "INSERT INTO origem VALUES (7, 'sete', 'local', '2024-03-04 10:00:00', 1), (8, 'oito', NULL, NULL, "
        "2);"
        "INSERT INTO destino (Id, Nome, Obs, Dono) VALUES (50, 'antigo', 'da loja', 'filial')");
    tabela_ = TTabela_Destino::Descreve(connection(), "destino");
    // Ordered by Id, so the cursor opens on row 7 and one next() moves it to row 8.
    origem_ = std::make_unique<db::Query>(connection());
    origem_->setSQL("SELECT * FROM origem ORDER BY Id");
    origem_->open();
    // Stays on row 50, the existing row the update test writes over.
    existente_ = std::make_unique<db::Query>(connection());
    existente_->setSQL("SELECT * FROM destino WHERE Id = 50");
    existente_->open();
  }

  std::string row(int id) {
    // Obs and Quando go through COALESCE because CONCAT_WS skips NULLs, which would drop fields;
    // with 'null' every row string keeps six fields.
    return firstValue(
        "SELECT CONCAT_WS('|', Id, Nome, COALESCE(Obs, 'null'), COALESCE(Quando, 'null'), Dono,"
        " Grande) FROM destino WHERE Id = " +
        std::to_string(id));
  }

  TTabela_Destino tabela_;
  std::unique_ptr<db::Query> origem_;
  std::unique_ptr<db::Query> existente_;
};

TEST_F(ReplicacaoDestinoTest, ANewRowTakesTheCopiedKeyOrTheServersId) {
  TLinha_Destino Copiada(tabela_, nullptr);
  Copiada.Copia(*origem_);
  // The lowercase name still reaches Obs, as the expected row shows.
  Copiada.Define("obs", db::Variant(std::string("trocada")));  // over the copied value
  Copiada.Grava(connection());
  EXPECT_EQ(row(7), "7|sete|trocada|2024-03-04 10:00:00|loja|SETE");
  EXPECT_EQ(Copiada.Valor("Id").toInt64(), 7);

  origem_->next();
  TLinha_Destino Nova(tabela_, nullptr);
  // Leaving Id out keeps it null, so the server assigns one: 51, one past the existing 50.
  Nova.Copia(*origem_, {"Id"});
  EXPECT_TRUE(Nova.Valor("Id").isNull());
  Nova.Grava(connection());
  EXPECT_EQ(Nova.Valor("Id").toInt64(), 51);
  EXPECT_EQ(row(51), "51|oito|null|null|loja|OITO");
  EXPECT_TRUE(Nova.Valor("Dono").isNull());  // not assigned: as a posted dataset row reads
  // destino has no So_Local column, so assigning it throws.
  EXPECT_THROW(Nova.Define("So_Local", db::Variant(1)), db::DbError);
  EXPECT_THROW(Nova.Valor("Nada"), db::DbError);
}

TEST_F(ReplicacaoDestinoTest, AnExistingRowIsUpdatedByItsOwnKeyWithWhatWasAssigned) {
  TLinha_Destino Linha(tabela_, existente_.get());
  // Id and Obs are not copied, so the row keeps Id 50 and Obs 'da loja', and Dono stays 'filial'.
  Linha.Copia(*origem_, {"Id", "Obs"});
  Linha.Grava(connection());
  EXPECT_EQ(row(50), "50|sete|da loja|2024-03-04 10:00:00|filial|SETE");
  // Still one row: Grava updated row 50 and inserted nothing.
  EXPECT_EQ(firstValue("SELECT COUNT(*) FROM destino"), "1");
  EXPECT_EQ(Linha.Valor("Id").toInt64(), 50);
  EXPECT_EQ(Linha.Valor("Dono").toString(), "filial");
  EXPECT_EQ(Linha.Valor("Nome").toString(), "sete");

  // The row found is gone by the time it is written.
  connection().execute("DELETE FROM destino");
  // With row 50 deleted the update matches no record, so Grava throws instead of inserting.
  try {
    Linha.Grava(connection());
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_STREQ(e.what(), "Update failed. Found 0 records");
  }
}

}  // namespace
