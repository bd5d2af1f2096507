/*
 * Filter text is turned into a tree of Nodes by a small tokenizer and recursive-descent parser,
 * and evaluated record by record. The constructor parses the text and throws DbError on a syntax
 * error. bind() then resolves each field operand's name to a field index through the dataset; this
 * must happen before matches(), which only ever uses those indices. matches() walks the tree and
 * asks the caller's callback for the value of field i in the record being tested.
 */
#include "platform/db/Filter.h"

#include <cctype>

#include "platform/core/Text.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Internal.h"
#include "platform/db/SqlText.h"

namespace db {

// Or and And use left and right, Not uses left only, Compare uses a, op and b, IsNull/IsNotNull
// use a only. Constant is the always-true node that an empty filter produces.
struct FilterExpr::Node {
  enum class Kind { Or, And, Not, Compare, IsNull, IsNotNull, Constant };
  enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
  // Either a field reference (name from the text, index filled in by bind) or a literal; a default
  // literal is Null.
  struct Operand {
    bool isField = false;
    std::string name;
    int index = -1;
    Variant literal;
  };
  Kind kind = Kind::Constant;
  Op op = Op::Eq;
  std::unique_ptr<Node> left, right;
  Operand a, b;
};

namespace {

using Node = FilterExpr::Node;

struct Token {
  enum class Kind { End, Name, Number, Text, Symbol } kind = Kind::End;
  std::string text;
};

class Parser {
 public:
  // Reads the first token at once, so tok_ always holds the lookahead that the parse methods test.
  explicit Parser(const std::string& s) : s_(s) { advance(); }

  std::unique_ptr<Node> parseAll() {
    auto n = parseOr();
    // Rejects leftover input, e.g. "a = 1 b" fails with "unexpected 'b'".
    if (tok_.kind != Token::Kind::End) fail("unexpected '" + tok_.text + "'");
    return n;
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    throw DbError("Invalid filter: " + why + " in \"" + s_ + "\"");
  }

  bool keyword(const char* kw) const {
    return tok_.kind == Token::Kind::Name && sql::sameName(tok_.text, kw);
  }
  bool symbol(const char* sym) const { return tok_.kind == Token::Kind::Symbol && tok_.text == sym; }

  void advance() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    tok_ = Token();
    if (pos_ >= s_.size()) return;
    const char c = s_[pos_];
    // Quoted text with a doubled quote as the escape: 'it''s' gives the text it's.
    if (c == '\'') {
      std::string text;
      for (++pos_;; ++pos_) {
        if (pos_ >= s_.size()) fail("unterminated text");
        if (s_[pos_] == '\'') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            text += '\'';
            ++pos_;
            continue;
          }
          ++pos_;
          break;
        }
        text += s_[pos_];
      }
      tok_ = {Token::Kind::Text, text};
    } else if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      const std::size_t end = s_.find(close, pos_ + 1);
      if (end == std::string::npos) fail("unterminated name");
      tok_ = {Token::Kind::Name, s_.substr(pos_ + 1, end - pos_ - 1)};
      pos_ = end + 1;
      quotedName_ = true;
      return;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               ((c == '-' || c == '+' || c == '.') && pos_ + 1 < s_.size() &&
                std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
      std::size_t end = pos_ + 1;
      while (end < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[end])) || s_[end] == '.' ||
                                 s_[end] == 'e' || s_[end] == 'E'))
        ++end;
      tok_ = {Token::Kind::Number, s_.substr(pos_, end - pos_)};
      pos_ = end;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80) {
      std::size_t end = pos_;
      while (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_' ||
                                 s_[end] == '.' || static_cast<unsigned char>(s_[end]) >= 0x80))
        ++end;
      tok_ = {Token::Kind::Name, s_.substr(pos_, end - pos_)};
      pos_ = end;
    } else {
      // Two-character operators are tried first so "<=" is not split into "<" and "=".
      static const char* const two[] = {"<>", "<=", ">=", "!="};
      for (const char* t : two)
        if (s_.compare(pos_, 2, t) == 0) {
          tok_ = {Token::Kind::Symbol, t};
          pos_ += 2;
          quotedName_ = false;
          return;
        }
      // Any other character becomes a one-character symbol; one that is not expected makes the
      // parser fail later.
      tok_ = {Token::Kind::Symbol, std::string(1, c)};
      ++pos_;
    }
    quotedName_ = false;
  }

  std::unique_ptr<Node> binary(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }

  // operand (keyword operand)*, left to right.
  std::unique_ptr<Node> chain(const char* kw, Node::Kind kind, std::unique_ptr<Node> (Parser::*operand)()) {
    auto n = (this->*operand)();
    while (keyword(kw)) {
      advance();
      n = binary(kind, std::move(n), (this->*operand)());
    }
    return n;
  }

  // Precedence comes from the call order: NOT binds tighter than AND, and AND tighter than OR.
  std::unique_ptr<Node> parseOr() { return chain("or", Node::Kind::Or, &Parser::parseAnd); }
  std::unique_ptr<Node> parseAnd() { return chain("and", Node::Kind::And, &Parser::parseNot); }

  std::unique_ptr<Node> parseNot() {
    if (keyword("not")) {
      advance();
      // Recurses into parseNot, so "not not x = 1" and "not (…)" both parse.
      return binary(Node::Kind::Not, parseNot(), nullptr);
    }
    if (symbol("(")) {
      advance();
      auto n = parseOr();
      if (!symbol(")")) fail("missing ')'");
      advance();
      return n;
    }
    return parseComparison();
  }

  Node::Operand operand() {
    Node::Operand o;
    switch (tok_.kind) {
      case Token::Kind::Text:
        o.literal = Variant(tok_.text);
        break;
      case Token::Kind::Number: {
        const auto n = internal::parseNumber(tok_.text);
        if (!n) fail("bad number '" + tok_.text + "'");
        o.literal = n->isWhole ? Variant(n->whole) : Variant(n->value);
        break;
      }
      case Token::Kind::Name:
        // An unquoted NULL leaves the literal at its Null default; any comparison with it later
        // evaluates to false.
        if (!quotedName_ && sql::sameName(tok_.text, "null")) break;
        if (!quotedName_ && sql::sameName(tok_.text, "true"))
          o.literal = Variant(true);
        else if (!quotedName_ && sql::sameName(tok_.text, "false"))
          o.literal = Variant(false);
        else
          o.isField = true, o.name = tok_.text;
        break;
      default:
        fail(tok_.kind == Token::Kind::End ? "unexpected end" : "unexpected '" + tok_.text + "'");
    }
    advance();
    return o;
  }

  // Reads an operand first, then either IS [NOT] NULL or one comparison operator and a second
  // operand. IS NULL also accepts a literal on the left.
  std::unique_ptr<Node> parseComparison() {
    auto n = std::make_unique<Node>();
    n->a = operand();
    if (keyword("is")) {
      advance();
      n->kind = Node::Kind::IsNull;
      if (keyword("not")) {
        advance();
        n->kind = Node::Kind::IsNotNull;
      }
      if (!keyword("null")) fail("NULL expected after IS");
      advance();
      return n;
    }
    static const std::pair<const char*, Node::Op> ops[] = {
        {"=", Node::Op::Eq},  {"<>", Node::Op::Ne}, {"!=", Node::Op::Ne}, {"<", Node::Op::Lt},
        {"<=", Node::Op::Le}, {">", Node::Op::Gt},  {">=", Node::Op::Ge}};
    bool found = false;
    for (const auto& [sym, op] : ops)
      if (symbol(sym)) n->op = op, found = true;
    if (!found) fail("comparison expected");
    advance();
    n->kind = Node::Kind::Compare;
    n->b = operand();
    return n;
  }

  const std::string& s_;
  std::size_t pos_ = 0;
  Token tok_;
  bool quotedName_ = false;
};

// Resolves names in every node of the tree. fieldByName throws DbError for an unknown name, so a
// filter naming a missing field fails here rather than during matching.
void bindNode(Node* n, const DataSet& ds) {
  if (!n) return;
  for (Node::Operand* o : {&n->a, &n->b})
    if (o->isField) o->index = ds.fieldByName(o->name).index();
  bindNode(n->left.get(), ds);
  bindNode(n->right.get(), ds);
}

Variant valueOf(const Node::Operand& o, const std::function<Variant(int)>& get) {
  return o.isField ? get(o.index) : o.literal;
}

// And/Or short-circuit. A comparison involving a Null is false, so "x <> 1" also excludes records
// where x is null. A DbError from Variant::compare counts as no match instead of propagating.
bool eval(const Node& n, const std::function<Variant(int)>& get) {
  switch (n.kind) {
    case Node::Kind::Or:
      return eval(*n.left, get) || eval(*n.right, get);
    case Node::Kind::And:
      return eval(*n.left, get) && eval(*n.right, get);
    case Node::Kind::Not:
      return !eval(*n.left, get);
    case Node::Kind::IsNull:
      return valueOf(n.a, get).isNull();
    case Node::Kind::IsNotNull:
      return !valueOf(n.a, get).isNull();
    case Node::Kind::Constant:
      return true;
    case Node::Kind::Compare: {
      const Variant a = valueOf(n.a, get), b = valueOf(n.b, get);
      if (a.isNull() || b.isNull()) return false;
      int c;
      try {
        c = a.compare(b);
      } catch (const DbError&) {
        return false;
      }
      switch (n.op) {
        case Node::Op::Eq:
          return c == 0;
        case Node::Op::Ne:
          return c != 0;
        case Node::Op::Lt:
          return c < 0;
        case Node::Op::Le:
          return c <= 0;
        case Node::Op::Gt:
          return c > 0;
        case Node::Op::Ge:
          return c >= 0;
      }
    }
  }
  // Reached only for a kind or operator outside the listed values.
  return false;
}

}  // namespace

FilterExpr::FilterExpr(const std::string& text) {
  // Whitespace-only text is not parsed; it gives the always-true Constant root.
  if (core::trim(text, core::Blanks::Whitespace).empty()) {
    root_ = std::make_unique<Node>();  // an empty filter lets everything through
    return;
  }
  root_ = Parser(text).parseAll();
}

FilterExpr::~FilterExpr() = default;

void FilterExpr::bind(const DataSet& ds) { bindNode(root_.get(), ds); }

// The callback receives the field indices set by bind().
bool FilterExpr::matches(const std::function<Variant(int)>& get) const { return eval(*root_, get); }

}  // namespace db
