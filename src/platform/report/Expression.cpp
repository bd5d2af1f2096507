#include "platform/report/Expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "platform/report/ReportError.h"

namespace report {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool isText(const db::Variant& v) { return v.type() == db::VariantType::Text; }

double number(const db::Variant& v, const std::string& what) {
  if (v.isNull()) return 0;
  if (v.isNumeric()) return v.toDouble();
  if (v.type() == db::VariantType::Bool) return v.toBool() ? 1 : 0;
  const std::string t = trim(v.toString());
  std::string p = t;
  std::replace(p.begin(), p.end(), ',', '.');
  char* end = nullptr;
  const double d = std::strtod(p.c_str(), &end);
  if (p.empty() || *end) throw ReportError("Not a number in " + what + ": \"" + t + "\"");
  return d;
}

db::Variant numberValue(double d) {
  if (std::floor(d) == d && std::fabs(d) < 9e15) return db::Variant(static_cast<std::int64_t>(d));
  return db::Variant(d);
}

class Parser {
 public:
  Parser(std::string_view text, const Scope& scope, const Formatters& formatters)
      : s_(text), scope_(scope), fmt_(formatters) {}

  db::Variant parse() {
    db::Variant v = sum();
    skip();
    if (i_ < s_.size()) fail("unexpected '" + std::string(1, s_[i_]) + "'");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw ReportError("Error in expression \"" + std::string(s_) + "\": " + why);
  }
  void skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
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
    if (lower(std::string(s_.substr(i_, n))) != w) return false;
    if (i_ + n < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_ + n])) || s_[i_ + n] == '_'))
      return false;
    i_ += n;
    return true;
  }

  db::Variant sum() {
    db::Variant left = product();
    for (;;) {
      if (eat('+')) {
        db::Variant right = product();
        if (isText(left) || isText(right))
          left = db::Variant(left.toString() + right.toString());
        else
          left = numberValue(number(left, "+") + number(right, "+"));
      } else if (eat('-')) {
        left = numberValue(number(left, "-") - number(product(), "-"));
      } else {
        return left;
      }
    }
  }

  db::Variant product() {
    db::Variant left = unary();
    for (;;) {
      if (eat('*')) {
        left = numberValue(number(left, "*") * number(unary(), "*"));
      } else if (eat('/')) {
        const double d = number(unary(), "/");
        if (d == 0) fail("division by zero");
        left = db::Variant(number(left, "/") / d);
      } else if (eatWord("div")) {
        const auto d = static_cast<std::int64_t>(number(unary(), "div"));
        if (d == 0) fail("division by zero");
        left = db::Variant(static_cast<std::int64_t>(number(left, "div")) / d);
      } else if (eatWord("mod")) {
        const auto d = static_cast<std::int64_t>(number(unary(), "mod"));
        if (d == 0) fail("division by zero");
        left = db::Variant(static_cast<std::int64_t>(number(left, "mod")) % d);
      } else {
        return left;
      }
    }
  }

  db::Variant unary() {
    if (eat('-')) return numberValue(-number(unary(), "-"));
    return primary();
  }

  std::string quoted(char q) {
    std::string out;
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
    while (i_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' || s_[i_] == '#'))
      ++i_;
    return std::string(s_.substr(b, i_ - b));
  }

  // `Name` or `DataSet."Field"` (also DataSet.Field); `inside` is the text of a <...> reference.
  db::Variant reference(const std::string& inside) {
    const auto dot = inside.find('.');
    if (dot != std::string::npos) {
      const std::string ds = trim(inside.substr(0, dot));
      std::string fieldName = trim(inside.substr(dot + 1));
      if (fieldName.size() >= 2 && fieldName.front() == '"' && fieldName.back() == '"')
        fieldName = fieldName.substr(1, fieldName.size() - 2);
      if (scope_.hasDataSet(ds)) {
        auto v = scope_.field(ds, fieldName);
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
    skip();
    if (i_ >= s_.size()) fail("value expected");
    const char c = s_[i_];
    if (c == '(') {
      ++i_;
      db::Variant v = sum();
      if (!eat(')')) fail("')' expected");
      return v;
    }
    if (c == '\'') return db::Variant(quoted('\''));
    if (c == '"') return db::Variant(quoted('"'));
    if (c == '<') {
      std::string inside;
      bool inQuote = false;
      for (++i_; i_ < s_.size(); ++i_) {
        if (s_[i_] == '"') inQuote = !inQuote;
        if (s_[i_] == '>' && !inQuote) break;
        inside += s_[i_];
      }
      if (i_ >= s_.size()) fail("'>' expected");
      ++i_;
      return reference(inside);
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      const std::size_t b = i_;
      while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
      const std::string t(s_.substr(b, i_ - b));
      if (t.find('.') == std::string::npos) return db::Variant(static_cast<std::int64_t>(std::stoll(t)));
      return db::Variant(std::stod(t));
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::string name = identifier();
      skip();
      if (i_ < s_.size() && s_[i_] == '.') {
        ++i_;
        skip();
        std::string fieldName = (i_ < s_.size() && s_[i_] == '"') ? quoted('"') : identifier();
        return reference(name + ".\"" + fieldName + "\"");
      }
      if (eat('(')) {
        std::vector<db::Variant> args;
        if (!eat(')')) {
          do args.push_back(sum());
          while (eat(','));
          if (!eat(')')) fail("')' expected");
        }
        return call(name, args);
      }
      const std::string l = lower(name);
      if (l == "true") return db::Variant(true);
      if (l == "false") return db::Variant(false);
      if (l == "date" || l == "time" || l == "now") return call(name, {});
      return reference(name);
    }
    fail("unexpected '" + std::string(1, c) + "'");
  }

  db::Variant call(const std::string& name, const std::vector<db::Variant>& a) {
    const std::string f = lower(name);
    const auto need = [&](std::size_t n) {
      if (a.size() != n) fail(name + " takes " + std::to_string(n) + " argument(s)");
    };
    if (f == "uppercase" || f == "lowercase" || f == "trim") {
      need(1);
      std::string t = a[0].toString();
      if (f == "trim") return db::Variant(trim(t));
      for (auto& ch : t)
        ch = static_cast<char>(f == "uppercase" ? std::toupper(static_cast<unsigned char>(ch))
                                                : std::tolower(static_cast<unsigned char>(ch)));
      return db::Variant(t);
    }
    if (f == "copy") {
      need(3);
      const std::string t = a[0].toString();
      const auto from = static_cast<std::int64_t>(number(a[1], name)) - 1;
      const auto count = static_cast<std::int64_t>(number(a[2], name));
      if (from < 0 || from >= static_cast<std::int64_t>(t.size()) || count <= 0) return db::Variant("");
      return db::Variant(t.substr(from, count));
    }
    if (f == "length") {
      need(1);
      return db::Variant(static_cast<std::int64_t>(a[0].toString().size()));
    }
    if (f == "inttostr" || f == "floattostr") {
      need(1);
      return db::Variant(numberValue(number(a[0], name)).toString());
    }
    if (f == "strtoint") {
      need(1);
      return db::Variant(static_cast<std::int64_t>(number(a[0], name)));
    }
    if (f == "formatfloat") {
      need(2);
      if (!fmt_.formatFloat) fail("no number format");
      return db::Variant(fmt_.formatFloat(a[0].toString(), number(a[1], name)));
    }
    if (f == "formatdatetime") {
      need(2);
      if (!fmt_.formatDateTime) fail("no date format");
      if (a[1].isNull()) return db::Variant("");
      return db::Variant(fmt_.formatDateTime(a[0].toString(), a[1].toDateTime()));
    }
    if (f == "date" || f == "time" || f == "now") {
      need(0);
      const core::DateTime now = scope_.now();
      if (f == "now") return db::Variant(now);
      if (f == "date")
        return db::Variant(core::DateTime::fromDateTime(now.year(), now.month(), now.day(), 0, 0, 0));
      return db::Variant(now);
    }
    throw ReportError("Unknown function \"" + name + "\"");
  }

  std::string_view s_;
  std::size_t i_ = 0;
  const Scope& scope_;
  const Formatters& fmt_;
};

}  // namespace

db::Variant evaluate(std::string_view expression, const Scope& scope, const Formatters& formatters) {
  return Parser(expression, scope, formatters).parse();
}

std::string expandText(const std::string& text, const Scope& scope, const Formatters& formatters,
                       const std::function<std::string(const db::Variant&)>& write) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '[') {
      out += text[i++];
      continue;
    }
    int depth = 0;
    char quote = 0;
    std::size_t j = i;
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
    if (j >= text.size()) throw ReportError("Unclosed '[' in text \"" + text + "\"");
    out += write(evaluate(std::string_view(text).substr(i + 1, j - i - 1), scope, formatters));
    i = j + 1;
  }
  return out;
}

}  // namespace report
