/*
 * Evaluates the report expression language in one recursive-descent pass: evaluate() builds a
 * Parser over the text that computes each value as it parses, with precedence rising from or, and,
 * not and comparisons through + and - and the multiplying operators to signs and primaries.
 * checkExpression() runs the same Parser with skip_ at 1 and a NoScope, so everything is parsed,
 * nothing is computed and dotted field names are collected. expandText() finds each balanced [...]
 * in a text, splits off an inline " #" format, evaluates the rest and hands the value to the
 * caller's writer. The conversion helpers throw ReportError, which the Parser raises again through
 * fail() so its messages show the expression.
 */
#include "platform/report/Expression.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "platform/core/Text.h"
#include "platform/db/DbError.h"
#include "platform/report/Names.h"
#include "platform/report/ReportError.h"

namespace report {

namespace {

std::string trim(const std::string& s) { return std::string(core::trim(s, core::Blanks::Whitespace)); }

bool isText(const db::Variant& v) { return v.type() == db::VariantType::Text; }

double number(const db::Variant& v, const std::string& what) { return numberOf(v, what); }

}  // namespace

// Null is 0, numbers pass as doubles and Booleans as 1 or 0; any other value is read as trimmed
// text with each comma made a point, and strtod must consume all of it: "1,5" gives 1.5, while
// "1.000,5" becomes "1.000.5" and throws.
double numberOf(const db::Variant& v, const std::string& what) {
  if (v.isNull()) return 0;
  if (v.isNumeric()) return v.toDouble();
  if (v.type() == db::VariantType::Bool) return v.toBool() ? 1 : 0;
  const std::string t = trim(v.toString());
  std::string p = t;
  std::replace(p.begin(), p.end(), ',', '.');
  char* end = nullptr;
  const double d = std::strtod(p.c_str(), &end);
  // strtod takes nothing from an empty text yet leaves end on its terminator, so the emptiness
  // test is what refuses a blank text.
  if (p.empty() || *end) throw ReportError("Not a number in " + what + ": \"" + t + "\"");
  return d;
}

// Int32 and Int64 keep their exact value; other values go through numberOf() and are cut toward
// zero, so 2.9 gives 2 and -2.9 gives -2, before the 64-bit range and then [low, high] are
// checked.
std::int64_t wholeNumberOf(const db::Variant& v, const std::string& what, std::int64_t low,
                           std::int64_t high) {
  std::int64_t whole = 0;
  if (v.type() == db::VariantType::Int32 || v.type() == db::VariantType::Int64) {
    whole = v.toInt64();
  } else {
    const double d = std::trunc(numberOf(v, what));
    // 2^63 is exactly a double; the doubles below it and from -2^63 up convert exactly.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
      throw ReportError("Number out of range in " + what + ": " + v.toString());
    whole = static_cast<std::int64_t>(d);
  }
  // With low 0 and high 15, as for a style bitmask, a value of 16 is refused here although it is a
  // valid 64-bit number.
  if (whole < low || whole > high)
    throw ReportError("Number out of range in " + what + ": " + std::to_string(whole) + " (it takes " +
                      std::to_string(low) + " to " + std::to_string(high) + ")");
  return whole;
}

core::DateTime dateOf(const db::Variant& v, const std::string& what) {
  if (v.type() == db::VariantType::DateTime) return v.toDateTime();
  // Any numeric type counts as days, fractions included: 1.5 is noon of the day after 30/12/1899.
  if (v.isNumeric()) {
    // 01/01/0001 and the day after 31/12/9999, in days since 30/12/1899.
    const double days = v.toDouble();
    if (!(days >= -693593.0 && days < 2958466.0))
      throw ReportError("Date out of range in " + what + ": " + v.toString() + " days");
    return core::DateTime::fromDays(days);
  }
  // Texts and other types are left to Variant::toDateTime; only its ConversionError becomes a
  // ReportError naming `what`.
  try {
    return v.toDateTime();
  } catch (const db::ConversionError&) {
    throw ReportError("Not a date in " + what + ": \"" + v.toString() + "\"");
  }
}

bool truthOf(const db::Variant& v) {
  if (v.isNull()) return false;
  if (v.type() == db::VariantType::Bool) return v.toBool();
  if (v.isNumeric()) return v.toDouble() != 0;
  // Case and surrounding blanks do not matter, so " TRUE " is true and a blank text is false like
  // null.
  const std::string t = lowerName(trim(v.toString()));
  if (t == "true") return true;
  if (t == "false" || t.empty()) return false;
  throw ReportError("Not a truth value: \"" + v.toString() + "\"");
}

namespace {

// A double with no fraction and magnitude under 9e15, below 2^53 where every whole double is
// exact, becomes an Int64, so 2.5 + 2.5 gives the integer 5; NaN and infinities fail the tests and
// stay doubles.
db::Variant numberValue(double d) {
  if (std::floor(d) == d && std::fabs(d) < 9e15) return db::Variant(static_cast<std::int64_t>(d));
  return db::Variant(d);
}

// The functions call() knows.
bool isFunction(const std::string& name) {
  static const char* const names[] = {"iif",         "uppercase",      "lowercase",  "trim",  "copy",
                                      "length",      "inttostr",       "floattostr", "round", "strtoint",
                                      "formatfloat", "formatdatetime", "date",       "time",  "now"};
  // Matching ignores case, so IIF and Iif are both known; only a checking parse consults this
  // list.
  const std::string l = lowerName(name);
  return std::find(std::begin(names), std::end(names), l) != std::end(names);
}

// Holds the text, a read position and the skip depth; each grammar method consumes its part of the
// text from i_ and returns its value, or null while skipping.
class Parser {
 public:
  Parser(std::string_view text, const Scope& scope, const Formatters& formatters)
      : s_(text), scope_(scope), fmt_(formatters) {}
  // Syntax only: everything is skipped, the fields read are noted in `references`.
  Parser(std::string_view text, const Scope& scope, const Formatters& formatters,
         std::vector<std::string>* references)
      : s_(text), skip_(1), checking_(true), scope_(scope), fmt_(formatters), references_(references) {}

  // A complete expression must use the whole text: in "1 2" the top level ends after 1 and the 2
  // is reported as unexpected.
  db::Variant parse() {
    db::Variant v = disjunction();
    skip();
    if (i_ < s_.size()) fail("unexpected '" + std::string(1, s_[i_]) + "'");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    // A hostile expression may be long: the message shows its start.
    const std::string shown = s_.size() > 80 ? std::string(s_.substr(0, 80)) + "..." : std::string(s_);
    throw ReportError("Error in expression \"" + shown + "\": " + why);
  }
  void skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Blanks before a token are always passed over, so operators need no spacing.
  bool eat(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool eatWord(const char* w) {
    skip();
    const std::size_t n = std::char_traits<char>::length(w);
    if (lowerName(std::string(s_.substr(i_, n))) != w) return false;
    // A word must end at a non-name character: "order" does not begin with the keyword "or"
    // because 'd' follows.
    if (i_ + n < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_ + n])) || s_[i_ + n] == '_'))
      return false;
    i_ += n;
    return true;
  }

  // While skipping (the branch IIF does not take), names, calls and arithmetic are parsed only.
  bool skipping() const { return skip_ > 0; }

  // Both operands are parsed and evaluated before the operator applies, so the right side of or,
  // and likewise of and, runs even when the left already decides the result.
  db::Variant disjunction() {
    db::Variant left = conjunction();
    while (eatWord("or")) {
      const db::Variant right = conjunction();
      left = skipping() ? db::Variant() : db::Variant(truth(left) || truth(right));
    }
    return left;
  }

  db::Variant conjunction() {
    db::Variant left = negation();
    while (eatWord("and")) {
      const db::Variant right = negation();
      left = skipping() ? db::Variant() : db::Variant(truth(left) && truth(right));
    }
    return left;
  }

  db::Variant negation() {
    // Each `not` recurses through here, so a long run of them is bounded by Nesting.
    const Nesting nesting(*this);
    if (eatWord("not")) {
      const db::Variant v = negation();
      return skipping() ? db::Variant() : db::Variant(!truth(v));
    }
    return comparison();
  }

  // truthOf's error is raised again through fail() so the message quotes the expression.
  bool truth(const db::Variant& v) {
    try {
      return truthOf(v);
    } catch (const ReportError&) {
      fail("not a truth value: \"" + v.toString() + "\"");
    }
  }

  // Bounds the parser's recursion: each nesting level takes a few stack frames.
  struct Nesting {
    // Counting up on entry and down in the destructor keeps depth_ equal to the live nesting on
    // every return path.
    explicit Nesting(Parser& p) : p_(p) {
      if (++p_.depth_ > MaxExpressionNesting)
        p_.fail("nested deeper than " + std::to_string(MaxExpressionNesting) + " levels");
    }
    ~Nesting() { --p_.depth_; }
    Parser& p_;
  };

  db::Variant comparison() {
    db::Variant left = sum();
    skip();
    // Two-character operators come first so that "<=" is not read as "<" followed by "=".
    static const char* const ops[] = {"<>", "<=", ">=", "=", "<", ">"};
    for (const char* op : ops) {
      const std::size_t n = std::char_traits<char>::length(op);
      // Only one comparison is taken: in "1 < 2 < 3" the second "<" is left over and the caller
      // reports it.
      if (s_.substr(i_, n) != op) continue;
      i_ += n;
      const db::Variant right = sum();
      if (skipping()) return {};
      const int c = compare(left, right);
      const std::string o = op;
      if (o == "=") return db::Variant(c == 0);
      if (o == "<>") return db::Variant(c != 0);
      if (o == "<") return db::Variant(c < 0);
      if (o == ">") return db::Variant(c > 0);
      if (o == "<=") return db::Variant(c <= 0);
      return db::Variant(c >= 0);
    }
    return left;
  }

  // Texts compare as texts unless both sides are numbers; a number and a text compare as numbers.
  int compare(const db::Variant& a, const db::Variant& b) {
    // Two texts compare byte by byte, so 'B' < 'a' and '10' < '9'.
    if (isText(a) && isText(b)) {
      const std::string x = a.toString(), y = b.toString();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    // When either side is a date and neither is null, both pass through dateOf() and compare as
    // milliseconds; a number on the other side counts as days.
    const bool dates = a.type() == db::VariantType::DateTime || b.type() == db::VariantType::DateTime;
    try {
      // A number meeting a date is its days: checked, as every date made from a number.
      if (dates && !a.isNull() && !b.isNull()) {
        const std::int64_t x = dateOf(a, "=").msecsSinceEpoch(), y = dateOf(b, "=").msecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
      }
      // Other pairs, nulls beside dates included, use Variant::compare; any exception it throws
      // becomes this expression's error.
      return a.compare(b);
    } catch (const std::exception&) {
      fail("cannot compare \"" + a.toString() + "\" with \"" + b.toString() + "\"");
    }
  }

  db::Variant sum() {
    db::Variant left = product();
    for (;;) {
      // '+' joins texts when either side is text, so 'No ' + 5 gives "No 5", while '-' always
      // converts, so '5' - 2 gives 3.
      if (eat('+')) {
        db::Variant right = product();
        if (skipping())
          left = db::Variant();
        else if (isText(left) || isText(right))
          left = db::Variant(left.toString() + right.toString());
        else
          left = numberValue(number(left, "+") + number(right, "+"));
      } else if (eat('-')) {
        const db::Variant right = product();
        left = skipping() ? db::Variant() : numberValue(number(left, "-") - number(right, "-"));
      } else {
        return left;
      }
    }
  }

  db::Variant product() {
    db::Variant left = unary();
    for (;;) {
      // While skipping, operands are parsed without being converted, so a skipped branch raises no
      // division by zero or number error.
      if (skipping()) {
        if (eat('*') || eat('/') || eatWord("div") || eatWord("mod")) {
          unary();
          continue;
        }
        return left;
      }
      if (eat('*')) {
        left = numberValue(number(left, "*") * number(unary(), "*"));
      } else if (eat('/')) {
        const double d = number(unary(), "/");
        if (d == 0) fail("division by zero");
        left = db::Variant(number(left, "/") / d);
      } else if (eatWord("div")) {
        // div and mod take whole operands cut toward zero, and C++ division truncates too: 7.9 div
        // 2 is 3 and -7 div 2 is -3. The divisor is converted before the left operand.
        const std::int64_t d = whole(unary(), "div");
        if (d == 0) fail("division by zero");
        const std::int64_t n = whole(left, "div");
        // The one quotient of two 64-bit numbers that is not one.
        if (n == std::numeric_limits<std::int64_t>::min() && d == -1)
          fail("number out of range in div: " + std::to_string(n) + " div -1");
        left = db::Variant(n / d);
      } else if (eatWord("mod")) {
        const std::int64_t d = whole(unary(), "mod");
        if (d == 0) fail("division by zero");
        const std::int64_t n = whole(left, "mod");
        // Every number mod -1 is 0, and answering it here keeps the minimum 64-bit value out of %,
        // whose overflow C++ leaves undefined; otherwise the sign follows the left side: -7 mod 3
        // is -1.
        left = db::Variant(d == -1 ? std::int64_t{0} : n % d);
      } else {
        return left;
      }
    }
  }

  // A number for an integer operation; out of range is this expression's error.
  std::int64_t whole(const db::Variant& v, const std::string& what,
                     std::int64_t low = std::numeric_limits<std::int64_t>::min(),
                     std::int64_t high = std::numeric_limits<std::int64_t>::max()) {
    try {
      // wholeNumberOf's range error is raised again through fail() so its message carries the
      // expression.
      return wholeNumberOf(v, what, low, high);
    } catch (const ReportError& e) {
      fail(e.what());
    }
  }

  // A formatter's own failure (a pattern it does not take, a value it cannot hold) is this
  // expression's error.
  template <class Format>
  std::string formatted(const std::string& function, const Format& format) {
    try {
      return format();
    } catch (const ReportError& e) {
      fail(function + ": " + e.what());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      fail(function + ": " + e.what());
    }
  }

  db::Variant unary() {
    const Nesting nesting(*this);
    // A sign applies to the unary after it, so "--3" is 3 and -'2' converts the text to -2.
    if (eat('-')) {
      const db::Variant v = unary();
      if (skipping()) return {};
      // A whole number stays exact (-2^63 has no positive counterpart and goes on as a double).
      if ((v.type() == db::VariantType::Int32 || v.type() == db::VariantType::Int64) &&
          v.toInt64() != std::numeric_limits<std::int64_t>::min())
        return db::Variant(-v.toInt64());
      return numberValue(-number(v, "-"));
    }
    return primary();
  }

  std::string quoted(char q) {
    std::string out;
    // i_ starts on the opening quote; a doubled quote stands for one quote, so 'it''s' gives it's,
    // and i_ ends just past the closing quote.
    for (++i_; i_ < s_.size(); ++i_) {
      if (s_[i_] == q) {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
          out += q;
          ++i_;
          continue;
        }
        ++i_;
        return out;
      }
      out += s_[i_];
    }
    fail("unterminated text");
  }

  std::string identifier() {
    const std::size_t b = i_;
    // '#' counts as a name character so a name such as Page# reads as one word.
    while (i_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' || s_[i_] == '#'))
      ++i_;
    return std::string(s_.substr(b, i_ - b));
  }

  // `Name` or `DataSet."Field"` (also DataSet.Field); `inside` is the text of a <...> reference.
  db::Variant reference(const std::string& inside) {
    // Only the first dot splits, so DS."a.b" keeps a.b as the field name once its quotes are
    // stripped.
    const auto dot = inside.find('.');
    if (dot != std::string::npos) {
      const std::string ds = trim(inside.substr(0, dot));
      std::string fieldName = trim(inside.substr(dot + 1));
      if (fieldName.size() >= 2 && fieldName.front() == '"' && fieldName.back() == '"')
        fieldName = fieldName.substr(1, fieldName.size() - 2);
      if (scope_.hasDataSet(ds)) {
        auto v = scope_.field(ds, fieldName);
        // These name errors are thrown directly, without fail()'s expression prefix.
        if (!v) throw ReportError("Unknown field " + ds + ".\"" + fieldName + "\"");
        return *v;
      }
      throw ReportError("Unknown dataset \"" + ds + "\"");
    }
    auto v = scope_.variable(trim(inside));
    if (!v) throw ReportError("Unknown name \"" + trim(inside) + "\"");
    return *v;
  }

  db::Variant primary() {
    // A parenthesised expression passes through negation, unary and primary, taking three Nesting
    // levels per parenthesis.
    const Nesting nesting(*this);
    skip();
    if (i_ >= s_.size()) fail("value expected");
    const char c = s_[i_];
    if (c == '$') return hexLiteral();
    if (c == '(') {
      ++i_;
      db::Variant v = disjunction();
      if (!eat(')')) fail("')' expected");
      return v;
    }
    if (c == '\'') return db::Variant(quoted('\''));
    if (c == '"') return db::Variant(quoted('"'));
    if (c == '<') return bracketed();
    // Literals carry no sign of their own; a leading minus is handled by unary().
    if (std::isdigit(static_cast<unsigned char>(c))) return numberLiteral();
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return nameOrCall();
    fail("unexpected '" + std::string(1, c) + "'");
  }

  // $ and hexadecimal digits.
  db::Variant hexLiteral() {
    const std::size_t b = ++i_;
    while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    // At most 15 hexadecimal digits keep the value below 2^60, so stoll cannot overflow: $FF gives
    // 255.
    if (i_ == b || i_ - b > 15) fail("not a hexadecimal number");
    return db::Variant(static_cast<std::int64_t>(std::stoll(std::string(s_.substr(b, i_ - b)), nullptr, 16)));
  }

  // <dataset."field"> or <variable>; the name is only noted while a branch is skipped.
  db::Variant bracketed() {
    std::string inside;
    bool inQuote = false;
    // The scan stops at the first '>' outside double quotes, so <DS."a>b"> keeps a>b as the field
    // name; the quotes stay in `inside` for reference() or note() to strip.
    for (++i_; i_ < s_.size(); ++i_) {
      if (s_[i_] == '"') inQuote = !inQuote;
      if (s_[i_] == '>' && !inQuote) break;
      inside += s_[i_];
    }
    if (i_ >= s_.size()) fail("'>' expected");
    ++i_;
    // A skipped branch only notes the name, so the dataset or variable need not exist.
    if (skipping()) {
      note(inside);
      return {};
    }
    return reference(inside);
  }

  db::Variant numberLiteral() {
    const std::size_t b = i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
    const std::string t(s_.substr(b, i_ - b));
    // Integers beyond 64 bits become floating numbers; one beyond those is refused.
    if (t.find('.') == std::string::npos && t.size() <= 19) {
      // strtoll sets ERANGE for a 19-digit run such as 9999999999999999999, which then becomes a
      // double; longer runs go straight to strtod.
      errno = 0;
      const long long whole = std::strtoll(t.c_str(), nullptr, 10);
      if (errno == 0) return db::Variant(static_cast<std::int64_t>(whole));
    }
    const double d = std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(d)) fail("number out of range");
    return db::Variant(d);
  }

  // A name: dataset.field, a function call, true/false, or a variable.
  db::Variant nameOrCall() {
    const std::string name = identifier();
    skip();
    // A dotted name without brackets is a field: DS.Field and DS."Field" both become the reference
    // DS."Field".
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      skip();
      std::string fieldName = (i_ < s_.size() && s_[i_] == '"') ? quoted('"') : identifier();
      if (skipping()) {
        note(name + "." + fieldName);
        return {};
      }
      return reference(name + ".\"" + fieldName + "\"");
    }
    if (eat('(')) {
      // While evaluating, an unknown function is found only in call(), after its arguments are
      // evaluated.
      if (checking_ && !isFunction(name)) fail("unknown function \"" + name + "\"");
      // IIF gets its own parsing because its arguments must not all be evaluated.
      if (lowerName(name) == "iif") return iif();
      std::vector<db::Variant> args;
      if (!eat(')')) {
        do args.push_back(disjunction());
        while (eat(','));
        if (!eat(')')) fail("')' expected");
      }
      // Arguments are parsed in order, each a full disjunction; while skipping the call itself is
      // not made.
      return skipping() ? db::Variant() : call(name, args);
    }
    const std::string l = lowerName(name);
    // true and false are literals before any lookup; Date, Time and Now may be written without
    // parentheses.
    if (l == "true") return db::Variant(true);
    if (l == "false") return db::Variant(false);
    if (skipping()) return {};
    if (l == "date" || l == "time" || l == "now") return call(name, {});
    return reference(name);
  }

  // IIF(condition, then, else) after its '(': only the branch taken is evaluated.
  db::Variant iif() {
    // Example: IIF(1 = 1, 'a', 1 / 0) gives 'a' without a division by zero, since the third
    // argument is parsed with skip_ raised.
    const db::Variant condition = disjunction();
    // Inside an enclosing skipped branch, or while checking, both branches are skipped and the
    // result is null.
    const bool taken = skipping() ? false : truth(condition);
    db::Variant result;
    for (int branch = 0; branch < 2; ++branch) {
      if (!eat(',')) fail("IIF takes 3 argument(s)");
      // Branch 0 is wanted when the condition holds and branch 1 when it does not; skip_ is a
      // counter, so nested IIFs in a skipped branch stay skipped.
      const bool wanted = (branch == 0) == taken;
      if (!wanted) ++skip_;
      db::Variant v = disjunction();
      if (!wanted) --skip_;
      if (wanted) result = std::move(v);
    }
    if (!eat(')')) fail("')' expected");
    return skipping() ? db::Variant() : result;
  }

  db::Variant call(const std::string& name, const std::vector<db::Variant>& a) {
    const std::string f = lowerName(name);
    // `need` never returns on a mismatch, because fail() throws.
    const auto need = [&](std::size_t n) {
      if (a.size() != n) fail(name + " takes " + std::to_string(n) + " argument(s)");
    };
    if (f == "uppercase" || f == "lowercase" || f == "trim") {
      need(1);
      const std::string t = a[0].toString();
      if (f == "trim") return db::Variant(trim(t));
      return db::Variant(f == "uppercase" ? core::upperAscii(t) : core::lowerAscii(t));
    }
    if (f == "copy") {
      need(3);
      const std::string t = a[0].toString();
      const std::int64_t index = whole(a[1], name), count = whole(a[2], name);
      // Copy counts from 1 and substr clips the count at the end: Copy('abcdef', 3, 10) gives
      // "cdef", and an index outside the text or a count of zero or less gives "".
      if (index < 1 || index > static_cast<std::int64_t>(t.size()) || count <= 0) return db::Variant("");
      return db::Variant(t.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
    }
    if (f == "length") {
      need(1);
      // Length is the size in bytes of the value's text.
      return db::Variant(static_cast<std::int64_t>(a[0].toString().size()));
    }
    if (f == "inttostr" || f == "floattostr") {
      need(1);
      // Both go through numberValue(), so IntToStr(2.5) writes 2.5 and FloatToStr(3.0) writes the
      // integer 3.
      return db::Variant(numberValue(number(a[0], name)).toString());
    }
    if (f == "round") {
      need(1);
      // Delphi's Round: half to even.
      if (a[0].type() == db::VariantType::Int32 || a[0].type() == db::VariantType::Int64) return a[0];
      // nearbyint in the default rounding mode gives 2 for 2.5 and 4 for 3.5; a result beyond 64
      // bits is then refused by whole().
      return db::Variant(whole(db::Variant(std::nearbyint(number(a[0], name))), name));
    }
    if (f == "strtoint") {
      need(1);
      // StrToInt truncates like div: '3,7' gives 3.
      return db::Variant(whole(a[0], name));
    }
    if (f == "formatfloat") {
      need(2);
      // FormatFloat takes the pattern first and the value second; without a formatter it fails, a
      // case a checking parse never reaches.
      if (!fmt_.formatFloat) fail("no number format");
      const double value = number(a[1], name);
      return db::Variant(formatted(name, [&] { return fmt_.formatFloat(a[0].toString(), value); }));
    }
    if (f == "formatdatetime") {
      need(2);
      if (!fmt_.formatDateTime) fail("no date format");
      // A null date gives an empty text without any conversion.
      if (a[1].isNull()) return db::Variant("");
      core::DateTime value;
      try {
        value = dateOf(a[1], name);
      } catch (const ReportError& e) {
        fail(e.what());
      }
      return db::Variant(formatted(name, [&] { return fmt_.formatDateTime(a[0].toString(), value); }));
    }
    if (f == "date" || f == "time" || f == "now") {
      need(0);
      const core::DateTime now = scope_.now();
      if (f == "now") return db::Variant(now);
      // Date keeps today's calendar day at midnight; Now is the full moment the scope reports.
      if (f == "date")
        return db::Variant(core::DateTime::fromDateTime(now.year(), now.month(), now.day(), 0, 0, 0));
      // Time is the time of day alone, on the zero date.
      return db::Variant(core::DateTime::fromDateTime(1899, 12, 30, now.hour(), now.minute(), now.second()));
    }
    // Reached only while evaluating, for a name outside the list above.
    throw ReportError("Unknown function \"" + name + "\"");
  }

  // A dataset field read while checking: "DataSet.Field" without the field's quotes.
  void note(const std::string& inside) {
    // References are kept only for checkExpression(); during evaluate() the pointer is null, so an
    // untaken IIF branch notes nothing. Names without a dot are variables and are not noted.
    if (!references_) return;
    const auto dot = inside.find('.');
    if (dot == std::string::npos) return;
    std::string fieldName = trim(inside.substr(dot + 1));
    if (fieldName.size() >= 2 && fieldName.front() == '"' && fieldName.back() == '"')
      fieldName = fieldName.substr(1, fieldName.size() - 2);
    // DS."Field" is recorded as DS.Field.
    references_->push_back(trim(inside.substr(0, dot)) + "." + fieldName);
  }

  // A view of the caller's text, which must outlive the parse.
  std::string_view s_;
  std::size_t i_ = 0;
  // Number of enclosing branches being skipped; a checking parse starts it at 1, so that parser
  // computes nothing.
  int skip_ = 0;
  bool checking_ = false;
  // Current Nesting count, checked against MaxExpressionNesting.
  int depth_ = 0;
  const Scope& scope_;
  const Formatters& fmt_;
  // Receives noted field names; null unless checking with a list.
  std::vector<std::string>* references_ = nullptr;
};

// The scope of a syntax check, which never asks it anything.
class NoScope : public Scope {
 public:
  std::optional<db::Variant> variable(const std::string&) const override { return std::nullopt; }
  bool hasDataSet(const std::string&) const override { return false; }
  std::optional<db::Variant> field(const std::string&, const std::string&) const override {
    return std::nullopt;
  }
  core::DateTime now() const override { return {}; }
};

}  // namespace

db::Variant evaluate(std::string_view expression, const Scope& scope, const Formatters& formatters) {
  // Each call builds a fresh Parser, so nothing carries from one expression to the next.
  return Parser(expression, scope, formatters).parse();
}

void checkExpression(std::string_view expression, std::vector<std::string>* references) {
  const NoScope none;
  // Empty formatters are enough, as a checking parse never reaches a format call.
  const Formatters formatters;
  Parser(expression, none, formatters, references).parse();
}

namespace {

// Splits `expr #n...` into the expression and its inline format ("n..."): the last " #" followed by
// n, d or b outside quotes.
std::pair<std::string_view, std::string> inlineFormat(std::string_view inside) {
  char quote = 0;
  std::size_t at = std::string_view::npos;
  // A '#' inside quotes is ignored, and each later match replaces the earlier one, so the last "
  // #" with a kind letter wins.
  for (std::size_t k = 0; k < inside.size(); ++k) {
    const char c = inside[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && k > 0 && inside[k - 1] == ' ' && k + 1 < inside.size() &&
               (inside[k + 1] == 'n' || inside[k + 1] == 'd' || inside[k + 1] == 'b' ||
                inside[k + 1] == 'N' || inside[k + 1] == 'D' || inside[k + 1] == 'B')) {
      at = k;
    }
  }
  if (at == std::string_view::npos) return {inside, {}};
  std::string format(inside.substr(at + 1));
  // The kind letter is lowered so the writer sees n, d or b whatever case was written.
  format[0] = core::lowerAscii(format[0]);
  // The blank before '#' is dropped with it: "<X> #n%2.2n" gives the expression "<X>" and the
  // format "n%2.2n".
  return {inside.substr(0, at - 1), format};
}

}  // namespace

std::string expandText(const std::string& text, const Scope& scope, const Formatters& formatters,
                       const ValueWriter& write) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Text outside brackets, a stray ']' included, is copied unchanged.
    if (text[i] != '[') {
      out += text[i++];
      continue;
    }
    int depth = 0;
    char quote = 0;
    std::size_t j = i;
    // From the opening bracket, nested brackets count up and down and brackets inside quotes are
    // ignored, so in "[IIF(<A> = 1, '[x]', 'y')]" the quoted [x] does not end the expression.
    for (; j < text.size(); ++j) {
      const char c = text[j];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || (c == '"' && depth > 0))
        quote = c;
      else if (c == '[')
        ++depth;
      else if (c == ']' && --depth == 0)
        break;
    }
    // An opening bracket without its match fails the whole text.
    if (j >= text.size()) throw ReportError("Unclosed '[' in text \"" + text + "\"");
    const auto [expression, format] = inlineFormat(std::string_view(text).substr(i + 1, j - i - 1));
    // Empty brackets evaluate an empty expression and fail with "value expected".
    out += write(evaluate(expression, scope, formatters), format);
    i = j + 1;
  }
  return out;
}

}  // namespace report
