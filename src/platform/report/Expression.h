#pragma once
// The expressions of a definition: `[...]` inside texts, with `<Name>` and `<DataSet."Field">`
// references, bare names, 'text' and number literals, + - * / div mod, comparisons (= <> < > <= >=),
// and/or/not, parentheses and the common functions (IIF, UpperCase, LowerCase, Trim, Copy, Length,
// IntToStr, FloatToStr, StrToInt, Round, FormatFloat, FormatDateTime, Date, Time, Now), $hex
// numbers. IIF only evaluates the branch it takes. Values are db::Variant.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DateTime.h"
#include "platform/db/Variant.h"

namespace report {

// What names resolve to while a page is laid out.
class Scope {
 public:
  virtual ~Scope() = default;
  // A variable (the caller's or a system one such as Page#); nullopt when there is none.
  virtual std::optional<db::Variant> variable(const std::string& name) const = 0;
  // True when a dataset of that name exists.
  virtual bool hasDataSet(const std::string& name) const = 0;
  // A field of the current row of that dataset; nullopt when the dataset has no such field.
  virtual std::optional<db::Variant> field(const std::string& dataSet, const std::string& name) const = 0;
  // Local time now (Date, Time, Now).
  virtual core::DateTime now() const = 0;
};

// How numbers and dates are written with a pattern (the program's own FormatFloat/FormatDateTime).
struct Formatters {
  std::function<std::string(const std::string& pattern, double value)> formatFloat;
  std::function<std::string(const std::string& pattern, const core::DateTime& value)> formatDateTime;
};

// Evaluates one expression (without its brackets). Throws ReportError naming an unknown name,
// dataset, field or function, the place of a syntax error, a division by zero, a number out of the
// range its operation takes, a formatter's failure, or nesting beyond MaxExpressionNesting (a hostile
// text must not exhaust the stack). Nothing else leaves it but std::bad_alloc.
db::Variant evaluate(std::string_view expression, const Scope& scope, const Formatters& formatters);

// How deep the parser may recurse: each parenthesis, call argument, `not` or sign takes one to three
// levels, so this allows some 70 nested parentheses.
constexpr int MaxExpressionNesting = 200;

// Parses an expression without evaluating anything: throws ReportError as evaluate() does for its
// syntax and for a call of a function the language lacks. `references`, when given, receives each
// dataset field it reads as "DataSet.Field".
void checkExpression(std::string_view expression, std::vector<std::string>* references = nullptr);

// A value as a condition: Booleans, numbers (non-zero), 'True'/'False' texts, null as False.
// Throws ReportError for any other text.
bool truthOf(const db::Variant& value);

// A value as a number (texts with a point or comma, Booleans as 0/1, null as 0). Throws
// ReportError naming `what` for a text that is no number.
double numberOf(const db::Variant& value, const std::string& what);

// A value as a whole number where the engine needs one (div, mod, StrToInt, Copy, a colour, a font
// style): whole values exactly, others as numberOf() truncated toward zero. Throws ReportError
// naming `what` for a text that is no number and for a value outside [low, high] (NaN included).
std::int64_t wholeNumberOf(const db::Variant& value, const std::string& what,
                           std::int64_t low = std::numeric_limits<std::int64_t>::min(),
                           std::int64_t high = std::numeric_limits<std::int64_t>::max());

// A value as a date-time: a date-time as it is, a number as its days since 30/12/1899, a text as
// dd/mm/yyyy or yyyy-mm-dd. Throws ReportError naming `what` for a number of days outside the years
// 1 to 9999 and for a value that is no date.
core::DateTime dateOf(const db::Variant& value, const std::string& what);

// How a value is written into a text: `inlineFormat` is the expression's own display format
// (`[expr #n%2.2n]` gives "n%2.2n": its kind letter n, d or b, then the pattern), empty for none.
using ValueWriter = std::function<std::string(const db::Variant& value, const std::string& inlineFormat)>;

// The text with each `[...]` replaced by its value written by `write`. Brackets nest; quotes
// inside an expression may hold brackets. Throws as evaluate() does.
std::string expandText(const std::string& text, const Scope& scope, const Formatters& formatters,
                       const ValueWriter& write);

}  // namespace report
