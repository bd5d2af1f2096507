#include <gtest/gtest.h>

#include <memory>

#include "platform/db/Connection.h"
#include "platform/db/MemTable.h"
#include "platform/db/Query.h"
#include "support/DbTestFixture.h"
#include "util/qvJSON.h"

using core::DateTime;

namespace {

// Id (integer), Nome (text), Ativo (Boolean), three records or as many as asked.
std::unique_ptr<db::MemTable> People(int rows) {
  auto t = std::make_unique<db::MemTable>();
  t->addField("Id", db::ftInteger);
  t->addField("Nome", db::ftString, 40);
  t->addField("Ativo", db::ftBoolean);
  t->open();
  for (int i = 1; i <= rows; ++i) {
    t->append();
    t->fieldByName("Id").setAsInteger(i);
    t->fieldByName("Nome").setAsString("P" + std::to_string(i));
    t->fieldByName("Ativo").setAsBoolean(i % 2 == 1);
    t->post();
  }
  return t;
}

// One field of the given type holding one value (or null).
std::string OneField(db::FieldType type, const db::Variant& value, int size = 0) {
  db::MemTable t;
  t.addField("V", type, size);
  t.open();
  t.append();
  t.field(0).setValue(value);
  t.post();
  return DataSetToJSONObject(&t).value_or("<nothing>");
}

}  // namespace

TEST(qvJSON, ObjectOfTheCurrentRecordSkipsHiddenFields) {
  db::MemTable t;
  t.addField("Id", db::ftInteger);
  t.addField("Nome", db::ftString, 40);
  t.addField("Ativo", db::ftBoolean);
  t.addField("Oculto", db::ftWord).setVisible(false);
  t.open();
  t.append();
  t.fieldByName("Id").setAsInteger(7);
  t.fieldByName("Ativo").setAsBoolean(true);
  t.fieldByName("Oculto").setAsInteger(3);  // hidden, so its unsupported type does not matter
  t.post();
  EXPECT_EQ(DataSetToJSONObject(&t).value_or(""), R"({"Id":7,"Nome":null,"Ativo":true})");
}

TEST(qvJSON, MemberValueByFieldType) {
  const std::string blob57(57, '\xfb');
  // 0xFB 0xFB 0xFB is "+/v7"; 57 bytes fill one line of 76 characters, which ends in CR LF.
  std::string line57 = R"({"V":")";
  for (int i = 0; i < 19; ++i) line57 += "+\\/v7";
  line57 += R"(\r\n"})";
  struct Case {
    db::FieldType type;
    db::Variant value;
    const char* expected;
  };
  const Case cases[] = {
      {db::ftString, db::Variant("O'Brien \"x\" a/b\\c\r\n\t\x01 ção"),
       R"({"V":"O'Brien \"x\" a\/b\\c\r\n\t\u0001 ção"})"},
      {db::ftMemo, db::Variant("memo"), R"({"V":"memo"})"},
      {db::ftWideString, db::Variant("w"), R"({"V":"w"})"},
      {db::ftWideMemo, db::Variant("wm"), R"({"V":"wm"})"},
      {db::ftSmallint, db::Variant(-12), R"({"V":-12})"},
      {db::ftShortint, db::Variant(5), R"({"V":5})"},
      {db::ftInteger, db::Variant(2147483647), R"({"V":2147483647})"},
      {db::ftLargeint, db::Variant(std::int64_t{-9000000000000}), R"({"V":-9000000000000})"},
      {db::ftAutoInc, db::Variant(std::int64_t{42}), R"({"V":42})"},
      {db::ftBoolean, db::Variant(false), R"({"V":false})"},
      {db::ftFloat, db::Variant(1234.5), R"({"V":1234.5})"},
      {db::ftFloat, db::Variant(0.1), R"({"V":0.1})"},
      {db::ftFloat, db::Variant(-3.0), R"({"V":-3})"},
      {db::ftBCD, db::Variant(2.25), R"({"V":2.25})"},
      {db::ftFMTBcd, db::Variant(1e21), R"({"V":1e+21})"},
      {db::ftCurrency, db::Variant(12.5), R"({"V":"12,50"})"},
      {db::ftCurrency, db::Variant(3.14159), R"({"V":"3,1416"})"},
      {db::ftCurrency, db::Variant(-1234.0), R"({"V":"-1234,00"})"},
      {db::ftDate, db::Variant(DateTime::fromDate(2024, 3, 5)), R"({"V":"2024-03-05T00:00:00.000Z"})"},
      {db::ftDateTime, db::Variant(DateTime::fromDateTime(2024, 3, 5, 14, 7, 0, 9)),
       R"({"V":"2024-03-05T14:07:00.009Z"})"},
      {db::ftTimeStamp, db::Variant(DateTime::fromDateTime(1999, 12, 31, 23, 59, 59, 999)),
       R"({"V":"1999-12-31T23:59:59.999Z"})"},
      {db::ftTime, db::Variant(DateTime::fromDateTime(1899, 12, 30, 14, 7, 0)),
       R"({"V":"1899-12-30T14:07:00.000Z"})"},
      {db::ftBlob, db::Variant(db::Bytes{"Man"}), R"({"V":"TWFu"})"},
      {db::ftBlob, db::Variant(db::Bytes{"Ma"}), R"({"V":"TWE="})"},
      {db::ftBlob, db::Variant(db::Bytes{"M"}), R"({"V":"TQ=="})"},
      {db::ftBlob, db::Variant(db::Bytes{std::string("\xff\xfe\x00", 3)}), R"({"V":"\/\/4A"})"},
      // 57 bytes make exactly one line of 76 characters, followed by its line break.
      {db::ftBlob, db::Variant(db::Bytes{blob57}), nullptr},
      {db::ftInteger, db::Variant(), R"({"V":null})"},
      {db::ftWord, db::Variant(), R"({"V":null})"},
      {db::ftBytes, db::Variant(), R"({"V":null})"},
  };
  for (const auto& c : cases) {
    const std::string got = OneField(c.type, c.value, 60);
    EXPECT_EQ(got, c.expected ? std::string(c.expected) : line57) << db::fieldTypeName(c.type);
  }
}

TEST(qvJSON, UnsupportedTypesRaiseNamingTheField) {
  const db::FieldType unsupported[] = {db::ftWord, db::ftFixedChar, db::ftBytes, db::ftVarBytes};
  for (const db::FieldType type : unsupported) {
    db::MemTable t;
    t.addField("Id", db::ftInteger);
    t.addField("Codigo", type, 4);
    t.open();
    t.append();
    t.fieldByName("Id").setAsInteger(1);
    t.fieldByName("Codigo").setValue(type == db::ftWord ? db::Variant(7) : db::Variant("ab"));
    t.post();
    try {
      DataSetToJSONObject(&t);
      ADD_FAILURE() << "no exception for " << db::fieldTypeName(type);
    } catch (const EDataSetConverterException& e) {
      EXPECT_STREQ(e.what(), "Tipo desconhecido para o campo \"Codigo\"");
    }
  }
}

TEST(qvJSON, ArrayOfAllRecordsRestoresTheCursor) {
  EXPECT_FALSE(DataSetToJSONArray(nullptr).has_value());
  EXPECT_FALSE(DataSetToJSONObject(nullptr).has_value());
  auto empty = People(0);
  EXPECT_FALSE(DataSetToJSONArray(empty.get()).has_value());
  EXPECT_FALSE(DataSetToJSONObject(empty.get()).has_value());
  auto closed = People(2);
  closed->close();
  EXPECT_FALSE(DataSetToJSONArray(closed.get()).has_value());

  auto t = People(3);
  t->first();
  t->next();
  EXPECT_EQ(DataSetToJSONArray(t.get()).value_or(""),
            R"([{"Id":1,"Nome":"P1","Ativo":true},{"Id":2,"Nome":"P2","Ativo":false},)"
            R"({"Id":3,"Nome":"P3","Ativo":true}])");
  EXPECT_EQ(t->recNo(), 2);
  EXPECT_EQ(t->fieldByName("Id").asInteger(), 2);
  EXPECT_EQ(DataSetToJSONObject(t.get()).value_or(""), R"({"Id":2,"Nome":"P2","Ativo":false})");

  // While filtered only the visible records are written.
  t->setFilter("Ativo = True");
  t->setFiltered(true);
  t->last();
  EXPECT_EQ(DataSetToJSONArray(t.get()).value_or(""),
            R"([{"Id":1,"Nome":"P1","Ativo":true},{"Id":3,"Nome":"P3","Ativo":true}])");
  EXPECT_EQ(t->fieldByName("Id").asInteger(), 3);
}

TEST(qvJSON, ArrayRestoresTheCursorWhenAConversionFails) {
  db::MemTable t;
  t.addField("Id", db::ftInteger);
  t.addField("Extra", db::ftWord);
  t.open();
  for (int i = 1; i <= 4; ++i) {
    t.append();
    t.fieldByName("Id").setAsInteger(i);
    if (i == 3) t.fieldByName("Extra").setAsInteger(9);  // only the third record has a value
    t.post();
  }
  t.setRecNo(2);
  EXPECT_THROW(DataSetToJSONArray(&t), EDataSetConverterException);
  EXPECT_EQ(t.recNo(), 2);
}

TEST(qvJSON, KindsFromOriginTexts) {
  EXPECT_EQ(BooleanFieldKindOf("  integer "), BooleanFieldKind::Integer);
  EXPECT_EQ(BooleanFieldKindOf("BOOLEAN"), BooleanFieldKind::Boolean);
  EXPECT_EQ(BooleanFieldKindOf("Int"), BooleanFieldKind::Unknown);
  EXPECT_EQ(BooleanFieldKindOf(""), BooleanFieldKind::Unknown);
  EXPECT_EQ(NestedDataSetKindOf("jsonArray"), NestedDataSetKind::JSONArray);
  EXPECT_EQ(NestedDataSetKindOf(" JSONObject"), NestedDataSetKind::JSONObject);
  EXPECT_EQ(NestedDataSetKindOf("array"), NestedDataSetKind::Unknown);
}

class qvJSONQuery : public testsupport::ScratchDatabaseTest {
 protected:
  qvJSONQuery() : ScratchDatabaseTest("qvjson") {}
};

TEST_F(qvJSONQuery, OneColumnOfEachMappedType) {
  connection().execute(
      "CREATE TABLE tipos (Id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, Ativo TINYINT(1), Nivel TINYINT,"
      " Qtde SMALLINT, Codigo BIGINT, Preco DECIMAL(12,2), Fator DOUBLE, Nome VARCHAR(40), Obs TEXT,"
      " Dia DATE, Hora TIME, Quando DATETIME, Foto BLOB)");
  connection().execute(
      "INSERT INTO tipos (Ativo, Nivel, Qtde, Codigo, Preco, Fator, Nome, Obs, Dia, Hora, Quando, Foto) "
      "VALUES"
      " (1, -5, 300, 9000000000, 1234.50, 0.1, 'O\\'Brien \"ção\"', 'a/b', '2024-03-05', '14:07:09',"
      " '2024-03-05 14:07:09', 'Man'),"
      " (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  db::Query q(connection());
  q.setSQL("SELECT * FROM tipos ORDER BY Id");
  q.open();
  q.last();
  EXPECT_EQ(DataSetToJSONArray(&q).value_or(""),
            R"([{"Id":1,"Ativo":true,"Nivel":-5,"Qtde":300,"Codigo":9000000000,"Preco":1234.5,"Fator":0.1,)"
            R"("Nome":"O'Brien \"ção\"","Obs":"a\/b","Dia":"2024-03-05T00:00:00.000Z",)"
            R"("Hora":"1899-12-30T14:07:09.000Z","Quando":"2024-03-05T14:07:09.000Z","Foto":"TWFu"},)"
            R"({"Id":2,"Ativo":null,"Nivel":null,"Qtde":null,"Codigo":null,"Preco":null,"Fator":null,)"
            R"("Nome":null,"Obs":null,"Dia":null,"Hora":null,"Quando":null,"Foto":null}])");
  EXPECT_EQ(q.recNo(), 2);
}

TEST_F(qvJSONQuery, ATypeItCannotWriteRaises) {
  connection().execute("CREATE TABLE bin (Id INT PRIMARY KEY, Hash VARBINARY(8))");
  connection().execute("INSERT INTO bin VALUES (1, NULL), (2, x'0102')");
  db::Query q(connection());
  q.setSQL("SELECT Id, Hash FROM bin ORDER BY Id");
  q.open();
  // The null value of the first record is written; the second record's value stops the conversion.
  EXPECT_EQ(DataSetToJSONObject(&q).value_or(""), R"({"Id":1,"Hash":null})");
  try {
    DataSetToJSONArray(&q);
    ADD_FAILURE() << "no exception";
  } catch (const EDataSetConverterException& e) {
    EXPECT_STREQ(e.what(), "Tipo desconhecido para o campo \"Hash\"");
  }
  EXPECT_EQ(q.recNo(), 1);
}
