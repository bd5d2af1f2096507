/*
 * Runs db::Batch against a scratch table t that starts with the single row (1, 'um'). Each batch
 * collects statements, begin and commit markers and bound values, and execute sends them as one
 * request; statementsDone and result then report how far it got and what each statement did. The
 * fixture's connection stays single-statement, while target() is a second session of the same
 * settings with multiStatements on. names() reads t from the fixture's own session, so it sees
 * only committed rows, and serverInTransaction() asks the target session's server whether a
 * transaction is open.
 */
#include <gtest/gtest.h>

#include "platform/db/Batch.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "support/DbTestFixture.h"
#include "support/TestDatabase.h"

namespace {

class BatchTest : public testsupport::ScratchDatabaseTest {
 protected:
  BatchTest() : ScratchDatabaseTest("dbb") {}

  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    // Nome NOT NULL is what makes the NULL insert fail in the later-request test; Id
    // AUTO_INCREMENT lets a NULL id take the next number.
    connection().execute(
        "CREATE TABLE t (Id INT AUTO_INCREMENT PRIMARY KEY, Nome VARCHAR(60) NOT NULL, Dados BLOB)");
    connection().execute("INSERT INTO t (Id, Nome) VALUES (1, 'um')");
    // The target copies the fixture's settings and differs only in multiStatements, so both
    // sessions reach the same database.
    db::ConnectionSettings settings = connection().settings();
    settings.multiStatements = true;
    target_ = std::make_unique<db::Connection>(settings);
  }

  db::Connection& target() { return *target_; }

  // What another session sees (so nothing uncommitted).
  std::string names() { return firstValue("SELECT COALESCE(GROUP_CONCAT(Nome ORDER BY Id), '') FROM t"); }
  std::string serverInTransaction() {
    db::Batch b;
    b.statement("SELECT 1 FROM DUAL WHERE @@in_transaction = 1");
    // The SELECT gives its row only while the server has a transaction open, and the return of
    // execute is read as true when that row came back.
    return b.execute(target()) ? "open" : "closed";
  }

  // An item of the request: its own transaction around two inserts.
  static void item(db::Batch& b, const std::string& first, const db::Variant& secondId) {
    // Four statements per item: begin, the two inserts and commit.
    b.begin();
    b.statement("INSERT INTO t (Nome) VALUES (").value(db::Variant(first)) << ")";
    b.statement("INSERT INTO t (Id, Nome) VALUES (").value(secondId) << ", 'par de item')";
    b.commit();
  }

 private:
  std::unique_ptr<db::Connection> target_;
};

TEST_F(BatchTest, ItemsTransactionsTravelInTheRequestAndAFailureRollsBackOnlyItsItem) {
  db::Batch b;
  // A null Variant sent as Id lets AUTO_INCREMENT choose the id, so this item goes in.
  item(b, "dois", db::Variant());   // committed
  // Id 1 is the fixture's row, so the server answers 1062 on this item's second insert.
  item(b, "tres", db::Variant(1));  // its second insert repeats a key
  b.statement("INSERT INTO t (Nome) VALUES ('nunca')");
  // Nine: two items of four statements each, plus the last insert.
  ASSERT_EQ(b.statementCount(), 9);
  try {
    b.execute(target());
    FAIL() << "the repeated key went in";
  } catch (const db::DbError& e) {
    EXPECT_EQ(e.code(), 1062);
  }
  // The first item's four statements and the begin and insert of the second ran.
  EXPECT_EQ(b.statementsDone(), 6);
  // The second item's 'tres' was rolled back and 'nunca' never ran; only the first item's rows are
  // committed.
  EXPECT_EQ(names(), "um,dois,par de item");
  EXPECT_FALSE(target().inTransaction());
  // Both the connection's own flag and the server agree that the failure left no transaction open.
  EXPECT_EQ(serverInTransaction(), "closed");

  // Run again once the key is free: every item goes, each committed.
  connection().execute("DELETE FROM t WHERE Id = 1");
  b.execute(target());
  EXPECT_EQ(b.statementsDone(), 9);
  EXPECT_FALSE(target().inTransaction());
  // Ordered by Id: the second item's pair now takes Id 1 and sorts first, then dois and par de
  // item (2, 3), then this run's dois, par de item, tres and nunca; 'tres' of the first run used
  // up an id when it was rolled back.
  EXPECT_EQ(names(), "par de item,dois,par de item,dois,par de item,tres,nunca");
}

TEST_F(BatchTest, ATransactionMayEndInALaterRequest) {
  db::Batch inicio;
  inicio.statement("SELECT 1 INTO @x");
  inicio.begin();
  // The batch ends on begin with nothing after it, so the transaction stays open after execute
  // returns.
  inicio.execute(target());
  EXPECT_TRUE(target().inTransaction());
  EXPECT_EQ(serverInTransaction(), "open");

  db::Batch escrita;
  escrita.statement("INSERT INTO t (Nome) VALUES ('dois')");
  escrita.commit();
  // The commit at the end of this second batch closes the transaction the first one opened.
  escrita.execute(target());
  EXPECT_FALSE(target().inTransaction());
  EXPECT_EQ(names(), "um,dois");

  // A failure while the earlier request's transaction is open rolls it back.
  inicio.execute(target());
  db::Batch falha;
  falha.statement("INSERT INTO t (Nome) VALUES ('tres')");
  // NULL into the NOT NULL Nome column fails, so only the first insert counts as done.
  falha.statement("INSERT INTO t (Nome) VALUES (NULL)");
  falha.commit();
  EXPECT_THROW(falha.execute(target()), db::DbError);
  EXPECT_EQ(falha.statementsDone(), 1);
  EXPECT_FALSE(target().inTransaction());
  EXPECT_EQ(serverInTransaction(), "closed");
  // 'tres' went in only inside the open transaction, and the rollback took it away.
  EXPECT_EQ(names(), "um,dois");
}

TEST_F(BatchTest, ValuesAreParametersThatNeverChangeTheStatements) {
  const std::string hostile[] = {"x'); DROP TABLE t; --", "a\\'; DELETE FROM t; #", "?; :v0 `q` \"d\"",
                                 "ção ;\n;"};
  const std::string bytes("\0\x01'\\;\xff", 6);
  db::Batch c;
  for (const std::string& text : hostile) {
    // Each value becomes a ? placeholder in the text, so quotes, semicolons and comment marks in
    // it never reach the SQL.
    c.statement("INSERT INTO t (Nome, Dados) VALUES (").value(db::Variant(text)) << ", ";
    // Sent as a blob, the bytes keep their NUL, quote, backslash and 0xff as they are.
    c.value(db::Variant(db::Bytes{bytes}), db::ftBlob) << ")";
  }
  // The statements are joined by "; " and every value is a ? in the text.
  EXPECT_EQ(c.text(),
            "INSERT INTO t (Nome, Dados) VALUES (?, ?); INSERT INTO t (Nome, Dados) VALUES (?, ?); "
            "INSERT INTO t (Nome, Dados) VALUES (?, ?); INSERT INTO t (Nome, Dados) VALUES (?, ?)");
  c.execute(target());
  EXPECT_EQ(c.statementsDone(), 4);
  // Five: the fixture's row plus the four inserts.
  EXPECT_EQ(firstValue("SELECT COUNT(*) FROM t"), "5");
  for (const std::string& text : hostile) {
    db::Batch q;
    q.statement("SELECT 1 FROM t WHERE Nome = ").value(db::Variant(text)) << " AND Dados = ";
    q.value(db::Variant(db::Bytes{bytes}));
    // Each hostile text, together with the bytes, finds exactly one row, so it was stored exactly
    // as it was sent.
    EXPECT_EQ(q.execute(target()), 1) << text;
  }
}

TEST_F(BatchTest, EachStatementsResultIsKept) {
  db::Batch b;
  b.statement("UPDATE t SET Nome = 'um' WHERE Id = 1");  // found, unchanged
  b.statement("INSERT INTO t (Nome) VALUES ('dois'), ('tres')");
  b.statement("SELECT * FROM t");
  b.statement("UPDATE t SET Nome = CONCAT(Nome, '!') WHERE Id > 1");
  EXPECT_EQ(b.execute(target()), 0);
  ASSERT_EQ(b.statementsDone(), 4);
  // The first UPDATE found its row but changed nothing: rows 0, matched 1.
  EXPECT_EQ(b.result(0).rows, 0);
  EXPECT_EQ(b.result(0).matched, 1);
  EXPECT_EQ(b.result(1).rows, 2);
  // For a multi-row insert the insert id is the first id generated, here 2, after the fixture's 1.
  EXPECT_EQ(b.result(1).insertId, 2);
  // For a SELECT, rows is the number of rows returned: um, dois and tres.
  EXPECT_EQ(b.result(2).rows, 3);
  EXPECT_EQ(b.result(3).rows, 2);
  EXPECT_EQ(b.result(3).matched, 2);
}

TEST_F(BatchTest, ARequestThatIsNeverSentRanNothing) {
  db::ConnectionSettings settings = target().settings();
  settings.cancellable = true;
  // A cancellable session of its own, so cancelStatements reaches it and not the target.
  db::Connection c(settings);
  db::Batch b;
  b.statement("SELECT 1");
  b.begin();
  // A batch ending on begin leaves c inside a transaction.
  b.execute(c);
  ASSERT_EQ(b.statementsDone(), 2);
  ASSERT_TRUE(c.inTransaction());
  db::Query anterior(c);
  anterior.setSQL("SELECT 1; SELECT 2");
  anterior.execSQL();
  // From here on, every statement of a cancellable session is refused until allowStatements.
  db::cancelStatements();
  // Nor does a query refused the same way count the statements of the one before.
  EXPECT_THROW(anterior.execSQL(), db::DbError);
  EXPECT_EQ(anterior.statementsDone(), 0);
  db::Batch d;
  d.statement("INSERT INTO t (Nome) VALUES ('dois')");
  d.commit();
  try {
    d.execute(c);
    ADD_FAILURE() << "a statement ran while statements were cancelled";
  } catch (const db::DbError& e) {
    EXPECT_EQ(e.code(), 1317);
  }
  // The refused request ran nothing, not even the insert that comes before its commit.
  EXPECT_EQ(d.statementsDone(), 0);
  // Its rollback was refused too: the transaction is still the server's, and the connection says so.
  EXPECT_TRUE(c.inTransaction());
  db::allowStatements();
  // Once statements are allowed again, the rollback that was refused above goes through.
  c.rollback();
  EXPECT_EQ(names(), "um");
}

// A connection opened for one statement a request runs a batch of several, and refuses a text of
// several statements again after it, whether the batch ran or failed.
TEST_F(BatchTest, ASessionForOneStatementTakesSeveralForTheBatchAlone) {
  // The fixture's connection, opened for one statement at a time.
  db::Connection& c = connection();
  ASSERT_FALSE(c.settings().multiStatements);
  const auto refusesTwoStatements = [&c] {
    try {
      c.execute("SELECT 1; SELECT 2");
      return false;
    } catch (const db::DbError& e) {
      return e.code() == 1064;
    }
  };
  db::Batch b;
  b.begin();
  // The semicolon in the value is a parameter, so the batch still holds two inserts and the row
  // reads "dois; tres".
  b.statement("INSERT INTO t (Nome) VALUES (").value(db::Variant(std::string("dois; tres"))) << ")";
  b.statement("INSERT INTO t (Nome) VALUES ('quatro')");
  b.commit();
  b.execute(c);
  // Four: begin, the two inserts and commit.
  EXPECT_EQ(b.statementsDone(), 4);
  EXPECT_EQ(names(), "um,dois; tres,quatro");
  EXPECT_TRUE(refusesTwoStatements());

  db::Batch repeated;
  repeated.begin();
  repeated.statement("INSERT INTO t (Nome) VALUES ('nunca')");
  repeated.statement("INSERT INTO t (Id, Nome) VALUES (1, 'repetido')");
  repeated.commit();
  EXPECT_THROW(repeated.execute(c), db::DbError);
  // Two: begin and the 'nunca' insert; the duplicate Id 1 failed, and the rollback took 'nunca'
  // away.
  EXPECT_EQ(repeated.statementsDone(), 2);
  EXPECT_FALSE(c.inTransaction());
  EXPECT_EQ(names(), "um,dois; tres,quatro");
  EXPECT_TRUE(refusesTwoStatements());
}

TEST_F(BatchTest, ALostSessionEndsItsTransaction) {
  db::Batch b;
  b.begin();
  b.statement("INSERT INTO t (Nome) VALUES ('dois')");
  b.execute(target());
  ASSERT_TRUE(target().inTransaction());
  // The kill comes from a separate root session while the target still holds its uncommitted
  // insert.
  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(target().threadId()) + ";"), 0);
  db::Batch d;
  d.statement("INSERT INTO t (Nome) VALUES ('tres')");
  d.commit();
  try {
    d.execute(target());
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.what();
  }
  // The request found its session gone, so nothing of it ran.
  EXPECT_EQ(d.statementsDone(), 0);
  EXPECT_FALSE(target().connected());
  // A lost session takes its open transaction with it: the flag is cleared and the server dropped
  // the uncommitted 'dois'.
  EXPECT_FALSE(target().inTransaction());
  EXPECT_EQ(names(), "um");
}

}  // namespace
