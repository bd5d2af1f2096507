#include <gtest/gtest.h>

#include "platform/db/DbError.h"
#include "platform/db/MemTable.h"
#include "platform/db/Query.h"
#include "support/DbTestFixture.h"
#include "util/exSQL.h"

namespace {

class ExSqlTest : public testsupport::ScratchDatabaseTest {
 protected:
  ExSqlTest() : ScratchDatabaseTest("exsql") {}
};

// One column of each server type: the field type it gives and both text forms, for a value and
// for NULL.
TEST_F(ExSqlTest, ColumnTypesGiveTheirFieldTypesDisplayTextsAndSqlLiterals) {
  connection().execute(
      "CREATE TABLE tipos (Id INT PRIMARY KEY, b TINYINT(1), bt BIT(1), si SMALLINT, ti TINYINT, i INT,"
      " iu INT UNSIGNED, bi BIGINT, de DECIMAL(12,3), d DOUBLE, c CHAR(5), v VARCHAR(30), tx TEXT, bl BLOB,"
      " dt DATE, tm TIME, dtt DATETIME, ts TIMESTAMP NULL DEFAULT NULL)");
  connection().execute(
      "INSERT INTO tipos VALUES (1, 1, b'1', -12, -5, 0, 4000000000, 123456789012, 1234.567, -3, 'ab',"
      " 'O''Brien', 'abc', x'00FF', '2024-03-05', '14:07:00', '2024-03-05 14:07:09', '2024-03-05 14:07:09')");
  connection().execute("INSERT INTO tipos (Id) VALUES (2)");
  struct Row {
    const char* column;
    db::FieldType type;
    const char* display;
    const char* sql;
    const char* nullDisplay;
    const char* nullSql;
  };
  const Row rows[] = {
      {"b", db::ftBoolean, "Sim", "True", "Não", "False"},
      {"bt", db::ftBoolean, "Sim", "True", "Não", "False"},
      {"si", db::ftSmallint, "-12", "-12", "0", "0"},
      {"ti", db::ftShortint, "-5", "-5", "0", "0"},
      {"i", db::ftInteger, "", "0", "0", "0"},  // a stored 0 shows as an empty text
      {"iu", db::ftLargeint, "4000000000", "4000000000", "0", "0"},
      {"bi", db::ftLargeint, "123456789012", "123456789012", "0", "0"},
      {"de", db::ftFloat, "1.234,57", "1234.57", "0,00", "0.00"},
      {"d", db::ftFloat, "-3,00", "-3.00", "0,00", "0.00"},
      {"c", db::ftString, "ab", "'ab'", "", "Null"},
      {"v", db::ftString, "O'Brien", "'O''Brien'", "", "Null"},
      {"tx", db::ftMemo, "abc", "'abc'", "", "Null"},
      {"bl", db::ftBlob, "", "Null", "", "Null"},
      {"dt", db::ftDate, "05/03/24", "'2024-03-05'", "", "Null"},
      {"tm", db::ftTime, "14:07:00", "'14:07:00'", "", "Null"},
      {"dtt", db::ftDateTime, "05/03/24 14:07:09", "'2024-03-05 14:07:09'", "", "Null"},
      {"ts", db::ftDateTime, "05/03/24 14:07:09", "'2024-03-05 14:07:09'", "", "Null"},
  };
  db::Query q(connection());
  q.setSQL("select * from tipos order by Id");
  OpenDataSet(q);
  EXPECT_EQ(q.tag(), 1);
  for (const Row& r : rows) {
    const db::Field& f = q.fieldByName(r.column);
    q.first();
    EXPECT_EQ(f.dataType(), r.type) << r.column << " is " << db::fieldTypeName(f.dataType());
    EXPECT_EQ(FieldDisplayText(f), r.display) << r.column;
    EXPECT_EQ(FieldSqlValue(f), r.sql) << r.column;
    q.next();
    EXPECT_TRUE(f.isNull()) << r.column;
    EXPECT_EQ(FieldDisplayText(f), r.nullDisplay) << r.column;
    EXPECT_EQ(FieldSqlValue(f), r.nullSql) << r.column;
  }
  EXPECT_EQ(q.fieldByName("v").size(), 30);
}

TEST_F(ExSqlTest, OpenDataSetLeavesTheTagAloneOnError) {
  db::Query q(connection());
  q.setTag(7);
  q.setSQL("select * from nada");
  EXPECT_THROW(OpenDataSet(q), db::DbError);
  EXPECT_EQ(q.tag(), 7);
}

class ExSqlFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.addField("Id_Produto", db::ftInteger);
    table.addField("Texto", db::ftString, 20);
    table.addField("Memo", db::ftMemo);
    table.addField("Valor", db::ftFloat);
    table.addField("Ativo", db::ftBoolean);
    table.addField("Grande", db::ftLargeint);
    table.open();
    table.append();
  }
  db::Field& f(const char* name) { return table.fieldByName(name); }
  db::MemTable table;
};

TEST_F(ExSqlFieldTest, ReadersNeverFail) {
  const struct {
    const char* field;
    db::Variant value;
    bool asBool;
    std::int32_t asInt;
    std::int64_t asInt64;
    double asFloat;
  } cases[] = {
      {"Texto", db::Variant("1"), true, 1, 1, 1},
      {"Texto", db::Variant("S"), false, 0, 0, 0},
      {"Texto", db::Variant("true"), false, 0, 0, 0},
      {"Texto", db::Variant(" 1"), false, 1, 1, 1},
      {"Texto", db::Variant("12a"), false, 0, 0, 0},
      {"Texto", db::Variant(""), false, 0, 0, 0},
      {"Memo", db::Variant("1"), true, 1, 1, 1},
      {"Id_Produto", db::Variant(std::int32_t{2}), false, 2, 2, 2},
      {"Id_Produto", db::Variant(std::int32_t{1}), true, 1, 1, 1},
      {"Id_Produto", db::Variant(), false, 0, 0, 0},
      {"Valor", db::Variant(2.5), false, 2, 2, 2.5},
      {"Valor", db::Variant(3.5), false, 4, 4, 3.5},
      {"Valor", db::Variant(1.0), true, 1, 1, 1},
      {"Ativo", db::Variant(true), true, -1, -1, -1},
      {"Grande", db::Variant(std::int64_t{1} << 40), false, 0, std::int64_t{1} << 40, 1099511627776.0},
  };
  for (const auto& c : cases) {
    f(c.field).setValue(c.value);
    EXPECT_EQ(GetFieldBool(f(c.field)), c.asBool) << c.field << " " << c.value.toString();
    EXPECT_EQ(GetFieldInt(f(c.field)), c.asInt) << c.field << " " << c.value.toString();
    EXPECT_EQ(GetFieldInt64(f(c.field)), c.asInt64) << c.field << " " << c.value.toString();
    EXPECT_DOUBLE_EQ(GetFieldFloat(f(c.field)), c.asFloat) << c.field << " " << c.value.toString();
  }
}

TEST_F(ExSqlFieldTest, WritersStoreByTypeAndLetErrorsThroughExceptSetFieldBool) {
  SetFieldBool(f("Texto"), true);
  EXPECT_EQ(f("Texto").asString(), "1");
  SetFieldBool(f("Id_Produto"), false);
  EXPECT_EQ(f("Id_Produto").value().type(), db::VariantType::Int32);
  EXPECT_EQ(f("Id_Produto").asInteger(), 0);
  SetFieldBool(f("Ativo"), true);
  EXPECT_TRUE(f("Ativo").asBoolean());
  SetFieldInt64(f("Grande"), std::int64_t{1} << 40);
  SetFieldFloat(f("Valor"), 1234.567);
  EXPECT_EQ(FieldDisplayText(f("Valor")), "1.234,57");
  EXPECT_EQ(FieldSqlValue(f("Valor")), "1234.57");
  table.post();

  EXPECT_THROW(SetFieldInt(f("Id_Produto"), 5), db::DbError);
  EXPECT_THROW(SetFieldInt64(f("Grande"), 5), db::DbError);
  EXPECT_THROW(SetFieldFloat(f("Valor"), 5), db::DbError);
  EXPECT_NO_THROW(SetFieldBool(f("Ativo"), false));  // swallowed, as is the fallback to null
  EXPECT_TRUE(f("Ativo").asBoolean());
}

TEST_F(ExSqlFieldTest, FieldIndexByNameIgnoresCase) {
  EXPECT_EQ(FieldIndexByName(table, "ID_PRODUTO"), 0);
  EXPECT_EQ(FieldIndexByName(table, "valor"), 3);
  EXPECT_EQ(FieldIndexByName(table, "Nada"), -1);
}

}  // namespace
