// The expression language alone: whole-number operations and dates made from numbers at the edges
// of their range, display formats with their precision, and the formatters' failures, each either
// a value or the engine's own error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/report/Expression.h"
#include "platform/report/Layout.h"
#include "platform/report/ReportError.h"
#include "util/Formatos.h"

namespace {

using ::testing::HasSubstr;

// Scope with three variables at numeric edges: the smallest 64-bit integer, 1e19 stored as a
// double beyond the 64-bit range, and infinity. It has no datasets or fields, and now() returns a
// fixed day, so comparisons with Now give the same result on every run.
class Variaveis : public report::Scope {
 public:
  std::optional<db::Variant> variable(const std::string& name) const override {
    if (name == "Minimo") return db::Variant(std::numeric_limits<std::int64_t>::min());
    if (name == "Grande") return db::Variant(1e19);
    if (name == "Infinito") return db::Variant(std::numeric_limits<double>::infinity());
    return std::nullopt;
  }
  bool hasDataSet(const std::string&) const override { return false; }
  std::optional<db::Variant> field(const std::string&, const std::string&) const override {
    return std::nullopt;
  }
  core::DateTime now() const override { return core::DateTime::fromDate(2024, 3, 5); }
};

// The project's FormatFloat and FormatDateTime; their own errors surface as the expression's
// error.
const report::Formatters formatos{FormatFloat, FormatDateTime};

// Each case either evaluates to valor or throws a ReportError naming the expression, then the
// reason. -2^63 div -1 has no 64-bit result and is refused, while -(2^63-1) div -1 gives 2^63-1.
// mod by -1 is 0 for any dividend, and -7 mod 3 is -1, taking the dividend's sign. 7 div 0.5 is a
// division by zero, because the divisor truncates to 0. Round(2.5) is 2, so halves go to even.
// Copy with a huge negative start or count yields an empty string.
TEST(ReportExpression, WholeNumbersAndDaysOutOfRangeAreTheExpressionsError) {
  const Variaveis escopo;
  const struct {
    const char* expressao;
    const char* valor;  // nullptr: refused with `erro`
    const char* erro;
  } casos[] = {
      {"-9223372036854775808 div -1", nullptr, "number out of range in div: -9223372036854775808 div -1"},
      {"<Minimo> div -1", nullptr, "number out of range in div"},
      {"-9223372036854775807 div -1", "9223372036854775807", nullptr},
      {"-9223372036854775808 mod -1", "0", nullptr},
      {"<Minimo> mod -1", "0", nullptr},
      {"-7 mod 3", "-1", nullptr},
      {"9223372036854775808 div 2", nullptr, "Number out of range in div"},
      {"<Grande> mod 7", nullptr, "Number out of range in mod"},
      {"7 div <Infinito>", nullptr, "Number out of range in div"},
      {"7 div 0.5", nullptr, "division by zero"},
      {"StrToInt('1e30')", nullptr, "Number out of range in StrToInt"},
      {"StrToInt('-12,9')", "-12", nullptr},
      {"Round(<Grande>)", nullptr, "Number out of range in Round"},
      {"Round(2.5)", "2", nullptr},
      {"Round(<Minimo>)", "-9223372036854775808", nullptr},
      {"Copy('abcdef', <Grande>, 1)", nullptr, "Number out of range in Copy"},
      {"Copy('abcdef', <Minimo>, 2)", "", nullptr},
      {"Copy('abcdef', 2, <Minimo>)", "", nullptr},
      {"Copy('abcdef', 2, 3)", "bcd", nullptr},
      {"FormatDateTime('dd/mm/yyyy', 45356)", "05/03/2024", nullptr},
      {"FormatDateTime('dd/mm/yyyy', <Grande>)", nullptr, "Date out of range in FormatDateTime: 1E19 days"},
      {"FormatDateTime('dd/mm/yyyy', -693594)", nullptr, "Date out of range in FormatDateTime"},
      {"FormatDateTime('dd', 'x')", nullptr, "Not a date in FormatDateTime: \"x\""},
      {"IIF(Now > <Grande>, 'a', 'b')", nullptr, "cannot compare"},
      {"IIF(Now > 45000, 'depois', 'antes')", "depois", nullptr},
      // The formatters' own failures are the expression's errors too.
      {"FormatFloat('#,##0.00', <Grande>)", nullptr, "FormatFloat: Valor fora da faixa do tipo monetário"},
      {"FormatFloat('abc', 1)", nullptr, "FormatFloat: Formato numérico não suportado: abc"},
  };
  // A null valor means the case must throw; continue keeps an evaluating case out of the throw
  // check.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.expressao);
    if (c.valor) {
      EXPECT_EQ(report::evaluate(c.expressao, escopo, formatos).toString(), c.valor);
      continue;
    }
    try {
      const db::Variant v = report::evaluate(c.expressao, escopo, formatos);
      ADD_FAILURE() << "evaluated to " << v.toString();
    } catch (const report::ReportError& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("Error in expression \"") + c.expressao + "\": " + c.erro));
    }
  }
}

// %2.2n groups thousands with dots and uses a decimal comma. Precision 18 is accepted; anything
// above 18 is refused with a message naming the format and the limit. %.2f of 1e308 writes all 309
// integer digits, then the comma and two decimals: 312 characters. %d rounds -2.5 away from zero
// to -3 and refuses 1e19.
TEST(ReportExpression, ADisplayFormatsPrecisionIsBounded) {
  const auto numero = [](const std::string& formato, double valor) {
    return report::writeValue({report::FormatKind::Numeric, formato}, db::Variant(valor), formatos);
  };
  EXPECT_EQ(numero("%2.2n", 1234.5), "1.234,50");
  EXPECT_EQ(numero("%.18f", 0.5), "0," + std::string("5") + std::string(17, '0'));
  // A value of 309 digits is written whole.
  EXPECT_EQ(numero("%.2f", 1e308).size(), 309u + 3);
  EXPECT_EQ(numero("%d", -2.5), "-3");
  for (const char* formato : {"%.999999999n", "%2.19f", "%.99999999999999999999e", "%,25m"}) {
    SCOPED_TRACE(formato);
    try {
      numero(formato, 1.5);
      ADD_FAILURE() << "written";
    } catch (const report::ReportError& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("Display format \"") + formato + "\": precision "));
      EXPECT_THAT(e.what(), HasSubstr("is beyond the limit of 18"));
    }
  }
  EXPECT_THROW(numero("%d", 1e19), report::ReportError);
}

}  // namespace
