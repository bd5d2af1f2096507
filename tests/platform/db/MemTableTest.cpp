#include <gtest/gtest.h>

#include "platform/db/DbError.h"
#include "platform/db/MemTable.h"

namespace {

class MemTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.addField("Id", db::ftInteger);
    table.addField("Nome", db::ftString, 40);
    table.addField("Valor", db::ftFloat);
    table.open();
    const struct {
      int id;
      const char* nome;
      double valor;
    } rows[] = {{1, "Arroz", 10.5}, {2, "Feijão", 7}, {3, "Café", 18.25}, {4, "Açúcar", 7}};
    for (const auto& r : rows) {
      table.append();
      table.fieldByName("id").setAsInteger(r.id);
      table.fieldByName("NOME").setAsString(r.nome);
      table.fieldByName("Valor").setAsFloat(r.valor);
      table.post();
    }
  }

  std::vector<int> ids() {
    std::vector<int> out;
    for (table.first(); !table.eof(); table.next()) out.push_back(table.fieldByName("Id").asInteger());
    return out;
  }

  db::MemTable table;
};

TEST_F(MemTableTest, NavigationFollowsTheOriginalRules) {
  EXPECT_EQ(table.recordCount(), 4);
  table.first();
  EXPECT_TRUE(table.bof());
  EXPECT_FALSE(table.eof());
  table.prior();
  EXPECT_TRUE(table.bof());
  EXPECT_EQ(table.recNo(), 1);
  table.last();
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(table.fieldByName("Id").asInteger(), 4);
  table.next();
  EXPECT_EQ(table.recNo(), 4);
  table.setRecNo(2);
  EXPECT_EQ(table.fieldByName("Nome").asString(), "Feijão");
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MemTableTest, EditInsertCancelDelete) {
  table.setRecNo(2);
  table.edit();
  table.fieldByName("Valor").setAsFloat(8);
  table.cancel();
  EXPECT_DOUBLE_EQ(table.fieldByName("Valor").asFloat(), 7);

  table.insert();
  EXPECT_TRUE(table.fieldByName("Id").isNull());
  table.fieldByName("Id").setAsInteger(9);
  table.post();
  EXPECT_EQ(table.recNo(), 2);
  EXPECT_EQ(ids(), (std::vector<int>{1, 9, 2, 3, 4}));

  table.append();
  table.cancel();
  EXPECT_EQ(table.recordCount(), 5);

  table.setRecNo(5);
  table.deleteRecord();
  EXPECT_TRUE(table.eof());  // the last one went
  table.first();
  table.deleteRecord();
  EXPECT_EQ(table.fieldByName("Id").asInteger(), 9);
  EXPECT_EQ(ids(), (std::vector<int>{9, 2, 3}));

  // Moving while editing posts.
  table.first();
  table.edit();
  table.fieldByName("Nome").setAsString("Nove");
  table.next();
  table.first();
  EXPECT_EQ(table.fieldByName("Nome").asString(), "Nove");
}

TEST_F(MemTableTest, WritingOutsideEditAndBadValuesThrow) {
  EXPECT_THROW(table.fieldByName("Id").setAsInteger(5), db::DbError);
  EXPECT_THROW(table.post(), db::DbError);
  table.edit();
  EXPECT_THROW(table.fieldByName("Id").setAsString("12a"), db::ConversionError);
  EXPECT_THROW(table.fieldByName("Nada"), db::DbError);
  EXPECT_EQ(table.findField("Nada"), nullptr);
  table.fieldByName("Id").setReadOnly(true);
  EXPECT_THROW(table.fieldByName("Id").setAsInteger(5), db::DbError);
}

TEST_F(MemTableTest, LocateAndFilter) {
  EXPECT_TRUE(table.locate("Nome", db::Variant("Café")));
  EXPECT_EQ(table.recNo(), 3);
  EXPECT_FALSE(table.locate("Nome", db::Variant("café")));
  EXPECT_EQ(table.recNo(), 3);
  EXPECT_TRUE(table.locate("Nome", db::Variant("ARR"), {.caseInsensitive = true, .partialKey = true}));
  EXPECT_EQ(table.recNo(), 1);
  EXPECT_TRUE(table.locate("Id", db::Variant(std::string("4"))));

  const struct {
    const char* filter;
    std::vector<int> ids;
  } cases[] = {
      {"Valor = 7", {2, 4}},
      {"Valor = 7 and Id > 2", {4}},
      {"Id = 1 OR Nome = 'Café'", {1, 3}},
      {"not (Valor >= 10) and Nome <> 'Feijão'", {4}},
      {"Nome = 'nada'", {}},
      {"Id = Id", {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    table.setFilter(c.filter);
    table.setFiltered(true);
    EXPECT_EQ(ids(), c.ids) << c.filter;
    EXPECT_EQ(table.recordCount(), static_cast<int>(c.ids.size())) << c.filter;
  }
  table.setFilter("Valor = 7");
  table.first();
  table.edit();
  table.fieldByName("Valor").setAsFloat(1);
  table.post();
  EXPECT_EQ(table.recordCount(), 1);
  table.setFiltered(false);
  EXPECT_EQ(table.recordCount(), 4);
  EXPECT_THROW(table.setFilter("Id = "), db::DbError);
  EXPECT_THROW(table.setFilter("Nada = 1"), db::DbError);
}

TEST_F(MemTableTest, CloseDiscardsRowsAndKeepsFields) {
  table.close();
  EXPECT_EQ(table.recordCount(), 0);
  EXPECT_TRUE(table.fieldByName("Id").isNull());
  table.open();
  EXPECT_TRUE(table.isEmpty());
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(table.fieldCount(), 3);
  EXPECT_THROW(table.edit(), db::DbError);
}

}  // namespace
