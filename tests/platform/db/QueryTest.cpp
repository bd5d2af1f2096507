#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Literals.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "support/DbTestFixture.h"

namespace {

class QueryTest : public testsupport::ScratchDatabaseTest {
 protected:
  QueryTest() : ScratchDatabaseTest("dbq") {}

  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    connection().execute(
        "CREATE TABLE t (Id INT AUTO_INCREMENT PRIMARY KEY, Nome VARCHAR(40) NOT NULL, Valor DECIMAL(12,2),"
        " Obs TEXT, Criado DATETIME NOT NULL DEFAULT '2024-01-01 00:00:00')");
    connection().execute("INSERT INTO t (Nome, Valor) VALUES ('um', 1.5), ('dois', 2), ('tres', NULL)");
  }

  // Reads one value with a query of its own, as a second user would see it.
  std::string lookup(const std::string& sql) {
    db::Query q(connection());
    q.setSQL(sql);
    q.open();
    return q.isEmpty() ? "<none>" : q.field(0).asString();
  }
};

TEST_F(QueryTest, OpensAndReadsTypedFields) {
  db::Query q(connection());
  q.setSQL("select * from t order by Id");
  q.open();
  ASSERT_EQ(q.recordCount(), 3);
  EXPECT_EQ(q.fieldByName("nome").dataType(), db::ftString);
  EXPECT_EQ(q.fieldByName("Nome").size(), 40);
  EXPECT_EQ(q.fieldByName("Valor").dataType(), db::ftFloat);
  EXPECT_DOUBLE_EQ(q.fieldByName("Valor").asFloat(), 1.5);
  EXPECT_EQ(q.fieldByName("Valor").asString(), "1,5");
  EXPECT_EQ(q.fieldByName("Criado").asDateTime(), core::DateTime::fromDate(2024, 1, 1));
  q.last();
  EXPECT_TRUE(q.fieldByName("Valor").isNull());
  EXPECT_EQ(q.fieldByName("Id").asInteger(), 3);
  EXPECT_THROW(q.fieldByName("Nada"), db::DbError);
}

TEST_F(QueryTest, ParametersAreBoundAndMacrosPasted) {
  db::Query q(connection());
  q.setSQL("select Nome from t where Id = :Id or Nome = :nome &Ordem");
  ASSERT_EQ(q.paramCount(), 2);
  q.paramByName("id").setAsInteger(2);
  q.paramByName("Nome").setAsString("x' or '1'='1");
  q.macroByName("ordem").setValue("order by Id");
  q.open();
  ASSERT_EQ(q.recordCount(), 1);
  EXPECT_EQ(q.field(0).asString(), "dois");

  // Values survive a change of text for the names that remain; a parameter never set is NULL.
  q.setSQL("select count(*) from t where Id = :Id or Valor = :Outro");
  EXPECT_EQ(q.paramByName("Id").value().toInt32(), 2);
  EXPECT_TRUE(q.paramByName("Outro").isNull());
  q.open();
  EXPECT_EQ(q.field(0).asInteger(), 1);
  EXPECT_THROW(q.paramByName("Nada"), db::DbError);
}

TEST_F(QueryTest, AwkwardTextsSurviveComposedSqlAndParameters) {
  const std::string values[] = {"O'Brien",
                                "back\\slash",
                                "\\'",
                                "end\\",
                                std::string("nul\0byte", 8),
                                "emoji \xF0\x9F\x98\x80 ç",
                                "''\\\\''",
                                "\"quoted\"",
                                "-- not a comment"};
  for (const std::string& v : values) {
    connection().execute("DELETE FROM t");
    connection().execute("INSERT INTO t (Id, Nome, Obs) VALUES (1, " + db::quoteText(v) + ", " +
                         db::quoteText(v) + ")");
    db::Query bound(connection());
    bound.setSQL("INSERT INTO t (Id, Nome, Obs) VALUES (2, :v, :v)");
    bound.paramByName("v").setAsString(v);
    bound.execSQL();

    db::Query q(connection());
    q.setSQL("select Nome, Obs, Nome = :v as Igual from t order by Id");
    q.paramByName("v").setAsString(v);
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    for (q.first(); !q.eof(); q.next()) {
      EXPECT_EQ(q.fieldByName("Nome").asString(), v);
      EXPECT_EQ(q.fieldByName("Obs").asString(), v);
      EXPECT_TRUE(q.fieldByName("Igual").asBoolean());
    }
  }
}

TEST_F(QueryTest, EditWritesBackOnlyThatRowByPrimaryKey) {
  db::Query q(connection());
  q.setSQL("select Id, Nome, Valor from t order by Id");
  q.open();
  q.setRecNo(2);
  q.edit();
  q.fieldByName("Nome").setAsString("DOIS");
  q.fieldByName("Valor").setAsFloat(22.25);
  q.post();
  EXPECT_EQ(q.fieldByName("Nome").asString(), "DOIS");
  EXPECT_EQ(lookup("select group_concat(Nome order by Id) from t"), "um,DOIS,tres");
  EXPECT_EQ(lookup("select cast(Valor as char) from t where Id = 2"), "22.25");

  // Nothing assigned: nothing sent. Null goes back as NULL.
  q.edit();
  q.post();
  q.first();
  q.edit();
  q.fieldByName("Valor").setNull();
  q.post();
  EXPECT_EQ(lookup("select count(*) from t where Valor is null"), "2");
}

TEST_F(QueryTest, AppendReadsBackTheAutoIncrementIdAndDeleteRemovesByKey) {
  db::Query q(connection());
  q.setSQL("select * from t");
  q.open();
  q.append();
  q.fieldByName("Nome").setAsString("quatro");
  q.post();
  EXPECT_EQ(q.fieldByName("Id").asInteger(), 4);
  EXPECT_EQ(q.recordCount(), 4);
  EXPECT_EQ(lookup("select cast(Criado as char) from t where Id = 4"),
            "2024-01-01 00:00:00");  // the server's default

  // The appended row can be edited and deleted through its read-back key.
  q.edit();
  q.fieldByName("Obs").setAsString("nova");
  q.post();
  EXPECT_EQ(lookup("select Obs from t where Id = 4"), "nova");
  q.first();
  q.deleteRecord();
  EXPECT_EQ(lookup("select group_concat(Id order by Id) from t"), "2,3,4");
  EXPECT_EQ(q.recordCount(), 3);
}

TEST_F(QueryTest, RequiredFieldsAndRowsThatVanished) {
  db::Query q(connection());
  q.setSQL("select * from t order by Id");
  q.open();
  EXPECT_TRUE(q.fieldByName("Nome").required());
  EXPECT_FALSE(q.fieldByName("Id").required());
  EXPECT_FALSE(q.fieldByName("Criado").required());
  q.append();
  EXPECT_THROW(q.post(), db::DbError);
  EXPECT_EQ(q.state(), db::dsInsert);
  q.cancel();

  // Another session deleted the row: the post must fail, not report success.
  connection().execute("DELETE FROM t WHERE Id = 1");
  q.first();
  q.edit();
  q.fieldByName("Nome").setAsString("x");
  EXPECT_THROW(q.post(), db::DbError);
  EXPECT_EQ(q.state(), db::dsEdit);
  q.cancel();
  EXPECT_THROW(q.deleteRecord(), db::DbError);
}

TEST_F(QueryTest, JoinedColumnsAreReadOnlyUnlessAskedAndKeylessResultsRefuse) {
  connection().execute("CREATE TABLE u (Id_T INT, Extra VARCHAR(10))");
  connection().execute("INSERT INTO u VALUES (1, 'e1')");
  db::Query q(connection());
  q.setSQL("Select t.Id, t.Nome, u.Extra From t left join u on u.Id_T = t.Id order by t.Id");
  q.open();
  q.edit();
  EXPECT_THROW(q.fieldByName("Extra").setAsString("e2"), db::DbError);
  q.fieldByName("Nome").setAsString("UM");
  q.post();
  EXPECT_EQ(lookup("select Nome from t where Id = 1"), "UM");

  q.close();
  q.setFieldsReadOnly(false);
  q.setSQL("select Nome from t");  // no key in the result
  q.open();
  q.edit();
  q.fieldByName("Nome").setAsString("y");
  EXPECT_THROW(q.post(), db::DbError);
  q.cancel();

  q.setSQL("select 1 + 1 as Dois");
  q.open();
  q.edit();
  q.fieldByName("Dois").setAsInteger(3);
  EXPECT_THROW(q.post(), db::DbError);
}

TEST_F(QueryTest, StatementsWithoutRowsAndErrors) {
  db::Query q(connection());
  q.setSQL("update t set Valor = 0 where Id >= :Id");
  q.paramByName("Id").setAsInteger(2);
  EXPECT_EQ(q.execSQL(), 2);
  EXPECT_THROW(q.open(), db::DbError);
  EXPECT_FALSE(q.active());
  q.setSQL("select * from nada");
  try {
    q.open();
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_EQ(e.code(), 1146);
    EXPECT_EQ(e.sqlState(), "42S02");
    EXPECT_FALSE(e.isConnectionLost());
  }
  EXPECT_FALSE(q.active());
  EXPECT_EQ(lookup("select count(*) from t"), "3");  // the session is still in order
}

// A parameter meant for a date column is written as a date alone; a connection
// that allows several statements per request runs them in order and stops at the first that fails.
TEST_F(QueryTest, TypedParametersAndSeveralStatementsInOneRequest) {
  connection().execute("CREATE TABLE d (Dia DATE, Quando DATETIME)");
  const core::DateTime agora = core::DateTime::fromDateTime(2024, 3, 5, 10, 30, 15);
  db::Query q(connection());
  q.setSQL("insert into d values (:Dia, :Quando)");
  q.paramByName("Dia").setValue(db::Variant(agora), db::ftDate);
  q.paramByName("Quando").setValue(db::Variant(agora), db::ftDateTime);
  EXPECT_EQ(q.expandedSQL(), "insert into d values ('2024-03-05', '2024-03-05 10:30:15')");
  q.setSQL("insert into d values (:Dia, :Quando) -- again");
  EXPECT_EQ(q.paramByName("Dia").dataType(), db::ftDate);  // kept with the value
  EXPECT_EQ(q.execSQL(), 1);
  EXPECT_EQ(lookup("select concat(Dia, ' ', Quando) from d"), "2024-03-05 2024-03-05 10:30:15");

  db::Query juntas(connection());
  juntas.setSQL("insert into t (Nome) values ('quatro'); insert into t (Nome) values ('cinco')");
  EXPECT_THROW(juntas.execSQL(), db::DbError);  // one statement per request unless allowed
  db::ConnectionSettings varias = connection().settings();
  varias.multiStatements = true;
  db::Connection outra(varias);
  db::Query lote(outra);
  lote.setSQL(
      "insert into t (Nome) values (:Um); insert into t (Nome) values (:Dois); insert into t (Id, Nome)"
      " values (1, 'repetido'); insert into t (Nome) values ('nunca')");
  lote.paramByName("Um").setAsString("quatro");
  lote.paramByName("Dois").setAsString("cin'co; drop table t");
  try {
    lote.execSQL();
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_EQ(e.code(), 1062);  // the duplicate key of the third statement
  }
  EXPECT_EQ(lote.statementsDone(), 2);
  EXPECT_EQ(lookup("select group_concat(Nome order by Id) from t where Id > 3"),
            "quatro,cin'co; drop table t");
  EXPECT_EQ(outra.execute("select 1"), 1);  // the session is still in order
  lote.setSQL("select 1; update t set Nome = Nome where Id = 1");
  lote.execSQL();
  EXPECT_EQ(lote.statementsDone(), 2);
  lote.setSQL("insert into t (Id, Nome) values (1, 'repetido'); select 1");
  EXPECT_THROW(lote.execSQL(), db::DbError);
  EXPECT_EQ(lote.statementsDone(), 0);
}

TEST_F(QueryTest, ScriptRunsEveryStatementAndCountsRows) {
  db::Script s(connection());
  s.setSQL(
      "update t set Obs = 'a;b' where Id = 1;\n"
      "-- the next one touches two rows\n"
      "update t set Valor = 9 where Id > 1;\n"
      "select * from t;\n"
      "delete from t where Id = 99;");
  s.execute();
  EXPECT_EQ(s.rowsAffected(), 3);
  EXPECT_EQ(lookup("select Obs from t where Id = 1"), "a;b");

  s.setSQL("delete from t where Id = 1; insert into nada values (1); delete from t");
  EXPECT_THROW(s.execute(), db::DbError);
  EXPECT_EQ(lookup("select count(*) from t"), "2");
}

TEST_F(QueryTest, FilterAndLocateOnAQuery) {
  db::Query q(connection());
  q.setSQL("select * from t order by Id");
  q.open();
  q.setFilter("Valor = 2 or Valor IS NULL");
  q.setFiltered(true);
  EXPECT_EQ(q.recordCount(), 2);
  EXPECT_EQ(q.fieldByName("Id").asInteger(), 2);
  EXPECT_TRUE(q.locate("Nome", db::Variant("tres")));
  EXPECT_EQ(q.recNo(), 2);
  EXPECT_FALSE(q.locate("Nome", db::Variant("um")));
}

}  // namespace
