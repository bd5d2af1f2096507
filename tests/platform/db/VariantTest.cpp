#include <gtest/gtest.h>

#include "platform/db/DbError.h"
#include "platform/db/Variant.h"

namespace {

using db::Variant;

TEST(VariantTest, WholeNumbersFromFractionsRoundHalfToEven) {
  const struct {
    double value;
    std::int32_t expected;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}, {1e9, 1000000000}};
  for (const auto& c : cases) EXPECT_EQ(Variant(c.value).toInt32(), c.expected) << c.value;
  EXPECT_EQ(Variant(std::string("2,5")).toInt32(), 2);
  EXPECT_EQ(Variant(std::string(" 3.5 ")).toInt64(), 4);
  EXPECT_EQ(Variant(std::string("9007199254740993")).toInt64(), 9007199254740993LL);  // exact, not via double
}

TEST(VariantTest, ImpossibleConversionsThrow) {
  EXPECT_THROW(Variant(std::string("12a")).toInt32(), db::ConversionError);
  EXPECT_THROW(Variant(std::string("")).toInt32(), db::ConversionError);
  EXPECT_THROW(Variant(std::string("S")).toBool(), db::ConversionError);
  EXPECT_THROW(Variant(std::int64_t{1} << 40).toInt32(), db::ConversionError);
  EXPECT_THROW(Variant(1e30).toInt64(), db::ConversionError);
  EXPECT_THROW(Variant().toInt32(), db::ConversionError);
  EXPECT_THROW(Variant(std::string("31/02/2024")).toDateTime(), db::ConversionError);
}

TEST(VariantTest, TextsAreParsed) {
  EXPECT_DOUBLE_EQ(Variant(std::string("1234,5")).toDouble(), 1234.5);
  EXPECT_DOUBLE_EQ(Variant(std::string("-1.5e2")).toDouble(), -150);
  EXPECT_TRUE(Variant(std::string("true")).toBool());
  EXPECT_FALSE(Variant(std::string("False")).toBool());
  EXPECT_TRUE(Variant(std::string("2")).toBool());
  EXPECT_EQ(Variant(std::string("05/03/2024 14:07:09")).toDateTime(),
            core::DateTime::fromDateTime(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(Variant(std::string("2024-03-05")).toDateTime(), core::DateTime::fromDate(2024, 3, 5));
  EXPECT_EQ(Variant(std::string("2024-03-05T14:07:09.250")).toDateTime(),
            core::DateTime::fromDateTime(2024, 3, 5, 14, 7, 9, 250));
}

TEST(VariantTest, TextForms) {
  EXPECT_EQ(Variant(1234.5).toString(), "1234,5");
  EXPECT_EQ(Variant(0.1 + 0.2).toString(), "0,3");
  EXPECT_EQ(Variant(1e20).toString(), "1E20");
  EXPECT_EQ(Variant(-3.0).toString(), "-3");
  EXPECT_EQ(Variant(true).toString(), "True");
  EXPECT_EQ(Variant(std::int64_t{-42}).toString(), "-42");
  EXPECT_EQ(Variant(core::DateTime::fromDateTime(2024, 3, 5, 14, 7, 0)).toString(), "05/03/2024 14:07:00");
  EXPECT_EQ(Variant(core::DateTime::fromDate(2024, 3, 5)).toString(), "05/03/2024");
  EXPECT_EQ(Variant().toString(), "");
}

TEST(VariantTest, Comparisons) {
  EXPECT_TRUE(Variant(std::int32_t{1}).equals(Variant(1.0)));
  EXPECT_TRUE(Variant(std::string("1")).equals(Variant(std::int32_t{1})));
  EXPECT_FALSE(Variant(std::string("1")).equals(Variant(std::string("1.0"))));
  EXPECT_TRUE(Variant(true).equals(Variant(std::int32_t{1})));
  EXPECT_TRUE(Variant().equals(Variant()));
  EXPECT_FALSE(Variant().equals(Variant(std::int32_t{0})));
  EXPECT_LT(Variant(std::int64_t{2}).compare(Variant(std::string("10"))), 0);
  EXPECT_THROW(Variant(std::string("abc")).equals(Variant(std::int32_t{1})), db::ConversionError);
}

}  // namespace
