#include <gtest/gtest.h>

#include "platform/db/Literals.h"
#include "platform/db/SqlText.h"

namespace {

using db::sql::Piece;

// The pieces written compactly: text as is, parameters as {:Name}, macros as {&Name}.
std::string render(const std::string& sql) {
  std::string out;
  for (const Piece& p : db::sql::parse(sql)) {
    if (p.kind == Piece::Kind::Text)
      out += p.text;
    else
      out += std::string("{") + (p.kind == Piece::Kind::Param ? ":" : "&") + p.text + "}";
  }
  return out;
}

TEST(SqlTextTest, ParametersAndMacrosOutsideQuotesAndComments) {
  const struct {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"select * from t where a = :Id and b=:b2", "select * from t where a = {:Id} and b={:b2}"},
      {"select * from t &Condicao order by x &Limite", "select * from t {&Condicao} order by x {&Limite}"},
      {"select ':Id', \":Id\", `:Id`, '&M'", "select ':Id', \":Id\", `:Id`, '&M'"},
      {"select 'it''s :x', 'a\\':y' , :z", "select 'it''s :x', 'a\\':y' , {:z}"},
      {"select 1 -- :x\n, :y", "select 1 -- :x\n, {:y}"},
      {"select 1 # :x &m\n, :y", "select 1 # :x &m\n, {:y}"},
      {"select /* :x &m */ :y", "select /* :x &m */ {:y}"},
      {"select 1--:x", "select 1--{:x}"},  // "--" without a blank is not a comment
      {"select a::int, @v := 5, b := :p", "select a::int, @v := 5, b := {:p}"},
      {"select a && b, c & 1, x&&y", "select a && b, c & 1, x&&y"},
      {"select `a``:b` , :c", "select `a``:b` , {:c}"},
      {"select 'unterminated :x", "select 'unterminated :x"},
      {"select 12:30, :_a1", "select 12:30, {:_a1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.sql), c.expected) << c.sql;
}

TEST(SqlTextTest, NamesAreDistinctWithoutRegardToCase) {
  const auto pieces = db::sql::parse("select :Id, :ID, :other, &M, &m");
  EXPECT_EQ(db::sql::paramNames(pieces), (std::vector<std::string>{"Id", "other"}));
  EXPECT_EQ(db::sql::macroNames(pieces), (std::vector<std::string>{"M"}));
}

TEST(SqlTextTest, SplitsScriptsAtSemicolonsOutsideQuotesAndComments) {
  const auto parts = db::sql::splitStatements(
      "delete from a where x = ';';\n"
      "  -- comment; with semicolon\n"
      "update b set y = \"q;\" /* ; */ where `c;` = 1 ;;\n"
      "# only a comment;\n"
      "insert into c values (1)");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "delete from a where x = ';'");
  EXPECT_EQ(parts[1], "-- comment; with semicolon\nupdate b set y = \"q;\" /* ; */ where `c;` = 1");
  EXPECT_EQ(parts[2], "# only a comment;\ninsert into c values (1)");  // the ";" is inside the comment
  EXPECT_TRUE(db::sql::splitStatements("  ; -- nothing\n ;").empty());
}

TEST(SqlTextTest, DelimiterBlocksAndRoutineBodiesStayWhole) {
  const std::string procedure =
      "CREATE PROCEDURE p(IN n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  WHILE i < n DO\n"
      "    SET i = i + 1;\n  END WHILE;\n  IF n > 0 THEN SELECT CASE WHEN n > 1 THEN 'v;' ELSE 'u' END; END "
      "IF;\n"
      "  BEGIN\n    SELECT 'END;';\n  END;\nEND";
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> statements;
  } cases[] = {
      {"routine body with ';'",
       "DROP PROCEDURE IF EXISTS p;\n" + procedure + ";\nCALL p(2)",
       {"DROP PROCEDURE IF EXISTS p", procedure, "CALL p(2)"}},
      {"DELIMITER blocks",
       "DELIMITER $$\n" + procedure + "$$\nDELIMITER ;\nCALL p(1);\ndelimiter //\nSELECT 1; SELECT 2//",
       {procedure, "CALL p(1)", "SELECT 1; SELECT 2"}},
      {"trigger",
       "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = 1; SET NEW.b = 2; END;\nINSERT "
       "INTO x VALUES ()",
       {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = 1; SET NEW.b = 2; END",
        "INSERT INTO x VALUES ()"}},
      {"BEGIN as a transaction",
       "BEGIN; INSERT INTO x VALUES (1); COMMIT",
       {"BEGIN", "INSERT INTO x VALUES (1)", "COMMIT"}},
      {"anonymous block",
       "BEGIN NOT ATOMIC SELECT 1; SELECT 2; END; SELECT 3",
       {"BEGIN NOT ATOMIC SELECT 1; SELECT 2; END", "SELECT 3"}},
      {"words inside quotes and comments",
       "CREATE TABLE e (a INT) COMMENT 'begin'; -- BEGIN\nSELECT 'END'",
       {"CREATE TABLE e (a INT) COMMENT 'begin'", "-- BEGIN\nSELECT 'END'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(db::sql::splitStatements(c.script), c.statements) << c.name;
}

TEST(SqlTextTest, FindsTheFirstTableOfTheStatement) {
  const struct {
    const char* sql;
    const char* database;
    const char* table;
    const char* alias;
  } cases[] = {
      {"select * from est_Produtos", "", "est_Produtos", "est_Produtos"},
      {"Select p.* From `est_Produtos` p left join x on x.a = p.a", "", "est_Produtos", "p"},
      {"select (select max(id) from b) as m, a.* from loja.`a t` as a where 1", "loja", "a t", "a"},
      {"select * from t\nwhere 'from x' = 'y'", "", "t", "t"},
      {"select * from t order by 1", "", "t", "t"},
  };
  for (const auto& c : cases) {
    const auto ref = db::sql::firstTable(c.sql);
    ASSERT_TRUE(ref) << c.sql;
    EXPECT_EQ(ref->database, c.database) << c.sql;
    EXPECT_EQ(ref->table, c.table) << c.sql;
    EXPECT_EQ(ref->alias, c.alias) << c.sql;
  }
  EXPECT_FALSE(db::sql::firstTable("select 1"));
  EXPECT_FALSE(db::sql::firstTable("select * from (select 1) d"));
}

TEST(LiteralsTest, QuoteTextDoublesQuotesAndEscapesBackslashes) {
  EXPECT_EQ(db::quoteText("O'Brien"), "'O''Brien'");
  EXPECT_EQ(db::quoteText(""), "''");
  EXPECT_EQ(db::quoteText("a\\b"), "'a\\\\b'");
  EXPECT_EQ(db::quoteText("\\'"), "'\\\\'''");
  EXPECT_EQ(db::quoteIdentifier("a`b"), "`a``b`");
}

}  // namespace
