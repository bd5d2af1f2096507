#include "platform/report/Script.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/core/Text.h"
#include "platform/report/Names.h"

namespace report {

namespace {

bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Statements and declarations the engine never runs, with how a message names them.
const std::map<std::string, std::string>& refusedWords() {
  static const std::map<std::string, std::string> words = {
      {"while", "a loop"},          {"for", "a loop"},           {"repeat", "a loop"},
      {"case", "a statement"},      {"with", "a statement"},     {"try", "a statement"},
      {"goto", "a statement"},      {"exit", "a statement"},     {"raise", "a statement"},
      {"break", "a statement"},     {"continue", "a statement"}, {"var", "a var section"},
      {"const", "a const section"}, {"type", "a type section"},  {"label", "a label section"},
      {"uses", "a uses clause"},    {"function", "a function"},  {"procedure", "a procedure"}};
  return words;
}

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  std::vector<ScriptHandler> parse() {
    std::vector<ScriptHandler> handlers;
    for (;;) {
      skip();
      if (i_ >= s_.size()) fail("it ends without its main block \"begin end.\"");
      const std::string word = peekWord();
      if (word == "procedure") {
        ScriptHandler h = procedure();
        for (const ScriptHandler& other : handlers)
          if (lowerName(other.name) == lowerName(h.name)) fail("procedure " + h.name + " is declared twice");
        handlers.push_back(std::move(h));
        continue;
      }
      if (word == "begin") break;
      const auto refused = refusedWords().find(word);
      if (refused != refusedWords().end()) fail(refused->second + " (\"" + word + "\") is not supported");
      fail("unexpected \"" + shown() + "\"");
    }
    // The main block runs when the report starts: it may hold empty blocks only.
    expectWord("begin");
    const auto body = statements(1);
    expectWord("end");
    if (!eat('.')) fail("its main block does not end with \"end.\"");
    for (const ScriptStatement& st : body)
      if (const ScriptStatement* code = firstCode(st))
        fail("its main block runs code (\"" + code->source + "\")");
    return handlers;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw ScriptError(procedure_, what); }

  // Blanks and the three kinds of comment.
  void skip() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (c == '{') {
        const auto e = s_.find('}', i_);
        if (e == std::string::npos) fail("a comment \"{\" is not closed");
        i_ = e + 1;
      } else if (c == '(' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        const auto e = s_.find("*)", i_ + 2);
        if (e == std::string::npos) fail("a comment \"(*\" is not closed");
        i_ = e + 2;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        const auto e = s_.find('\n', i_);
        i_ = e == std::string::npos ? s_.size() : e + 1;
      } else {
        return;
      }
    }
  }

  // The identifier at the cursor in lower case, without moving; empty when there is none.
  std::string peekWord() {
    skip();
    std::size_t j = i_;
    if (j >= s_.size() || !(std::isalpha(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) return {};
    while (j < s_.size() && wordChar(s_[j])) ++j;
    return lowerName(s_.substr(i_, j - i_));
  }

  std::string identifier() {
    skip();
    const std::size_t b = i_;
    if (i_ >= s_.size() || !(std::isalpha(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_'))
      fail("a name expected at \"" + shown() + "\"");
    while (i_ < s_.size() && wordChar(s_[i_])) ++i_;
    return s_.substr(b, i_ - b);
  }

  bool eatWord(const std::string& w) {
    if (peekWord() != w) return false;
    i_ += w.size();
    return true;
  }
  void expectWord(const std::string& w) {
    if (!eatWord(w)) fail("\"" + w + "\" expected at \"" + shown() + "\"");
  }
  bool eat(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!eat(c)) fail(std::string("\"") + c + "\" expected at \"" + shown() + "\"");
  }

  // A few characters from the cursor, for messages.
  std::string shown() const {
    std::string t = s_.substr(i_, 24);
    std::replace_if(
        t.begin(), t.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    return t;
  }

  // procedure Name(Sender: TfrxComponent); begin ... end;
  ScriptHandler procedure() {
    expectWord("procedure");
    ScriptHandler h;
    h.name = identifier();
    procedure_ = h.name;
    // The designer's handlers take (Sender: TfrxComponent); an empty procedure with other
    // parameters is kept (nothing may name it as a handler), one with code is refused.
    std::string parameters;
    if (eat('(')) {
      const auto close = s_.find(')', i_);
      if (close == std::string::npos) fail("procedure " + h.name + ": \")\" expected");
      for (char c : s_.substr(i_, close - i_))
        if (!std::isspace(static_cast<unsigned char>(c))) parameters += static_cast<char>(std::tolower(c));
      i_ = close + 1;
    }
    h.sender = parameters == "sender:tfrxcomponent";
    expect(';');
    const std::string word = peekWord();
    if (word != "begin") {
      const auto refused = refusedWords().find(word);
      if (refused != refusedWords().end()) fail(refused->second + " (\"" + word + "\") is not supported");
      fail("\"begin\" expected at \"" + shown() + "\"");
    }
    expectWord("begin");
    h.body = statements(1);
    expectWord("end");
    expect(';');
    if (!h.sender && !expressionsOf(h).empty())
      fail("procedure " + h.name + " takes other parameters than (Sender: TfrxComponent)");
    procedure_.clear();
    return h;
  }

  // Statements separated by ';' up to (not including) "end".
  std::vector<ScriptStatement> statements(int depth) {
    std::vector<ScriptStatement> list;
    for (;;) {
      skip();
      if (i_ >= s_.size()) fail("\"end\" expected at the end of the script");
      if (peekWord() == "end") return list;
      if (eat(';')) continue;
      list.push_back(statement(depth));
      skip();
      if (peekWord() != "end" && !eat(';')) fail("\";\" expected at \"" + shown() + "\"");
    }
  }

  ScriptStatement statement(int depth) {
    if (depth > MaxScriptNesting)
      fail("its blocks and ifs are nested deeper than " + std::to_string(MaxScriptNesting));
    skip();
    ScriptStatement st;
    st.source = shown();
    const std::string word = peekWord();
    if (word == "begin") {
      expectWord("begin");
      st.kind = ScriptStatement::Kind::Block;
      st.body = statements(depth + 1);
      expectWord("end");
      return st;
    }
    if (word == "if") {
      expectWord("if");
      st.kind = ScriptStatement::Kind::If;
      st.condition = expression({"then"});
      expectWord("then");
      st.body = branch(depth);
      if (eatWord("else")) st.otherwise = branch(depth);
      return st;
    }
    const auto refused = refusedWords().find(word);
    if (refused != refusedWords().end()) fail(refused->second + " (\"" + word + "\") is not supported");
    if (word.empty()) fail("a statement expected at \"" + shown() + "\"");
    if (word == "else" || word == "then" || word == "do" || word == "of" || word == "until")
      fail("\"" + word + "\" is out of place (a \";\" before it?)");
    // Object.Property[.Property] := expression
    const std::string target = identifier();
    std::string path;
    while (eat('.')) path += (path.empty() ? "" : ".") + identifier();
    skip();
    if (i_ + 1 < s_.size() && s_[i_] == ':' && s_[i_ + 1] == '=') {
      i_ += 2;
    } else if (i_ >= s_.size() || s_[i_] == '(' || s_[i_] == ';' || peekWord() == "end" ||
               peekWord() == "else") {
      fail("a call (\"" + target + (path.empty() ? "" : "." + path) + "\") is not supported");
    } else {
      fail("\":=\" expected at \"" + shown() + "\"");
    }
    if (path.empty()) fail("the assignment to " + target + " sets no property of an object");
    st.kind = ScriptStatement::Kind::Assign;
    st.target = target;
    st.property = property(target, path);
    st.expression = st.property == ScriptProperty::FontStyle ? styleValue() : expression({"end", "else"});
    return st;
  }

  // The statement after then/else: one statement, or none.
  std::vector<ScriptStatement> branch(int depth) {
    skip();
    const std::string word = peekWord();
    if (i_ >= s_.size() || s_[i_] == ';' || word == "end" || word == "else") return {};
    std::vector<ScriptStatement> one;
    one.push_back(statement(depth + 1));
    return one;
  }

  ScriptProperty property(const std::string& target, const std::string& path) {
    static const std::pair<const char*, ScriptProperty> table[] = {
        {"visible", ScriptProperty::Visible},      {"text", ScriptProperty::Text},
        {"memo.text", ScriptProperty::Text},       {"font.color", ScriptProperty::FontColor},
        {"font.style", ScriptProperty::FontStyle}, {"fill.backcolor", ScriptProperty::FillColor},
        {"height", ScriptProperty::Height},        {"width", ScriptProperty::Width}};
    const std::string p = lowerName(path);
    for (const auto& [name, prop] : table)
      if (p == name) return prop;
    fail("the property " + target + "." + path + " is not one a script may set");
  }

  // A Font.Style value: a set of fsBold, fsItalic, fsUnderline and fsStrikeOut (as its bitmask), or an
  // expression giving the bitmask.
  std::string styleValue() {
    if (!eat('[')) return expression({"end", "else"});
    static const char* const names[] = {"fsbold", "fsitalic", "fsunderline", "fsstrikeout"};
    int bits = 0;
    if (!eat(']')) {
      do {
        const std::string name = lowerName(identifier());
        const auto at = std::find(std::begin(names), std::end(names), name);
        if (at == std::end(names)) fail("\"" + name + "\" is not a font style");
        bits |= 1 << (at - std::begin(names));
      } while (eat(','));
      expect(']');
    }
    return std::to_string(bits);
  }

  // The expression text up to ';' or one of the words, outside quotes; comments become blanks.
  // Checked for its syntax here, evaluated when its event fires.
  std::string expression(const std::vector<std::string>& stopWords) {
    skip();
    std::string out;
    char quote = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (quote) {
        if (c == quote) quote = 0;
        out += c;
        ++i_;
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
        out += c;
        ++i_;
        continue;
      }
      if (c == ';') break;
      if (c == '{' || (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') ||
          (c == '(' && i_ + 1 < s_.size() && s_[i_ + 1] == '*')) {
        skip();
        out += ' ';
        continue;
      }
      if (wordChar(c) && (i_ == 0 || !wordChar(s_[i_ - 1]))) {
        std::size_t j = i_;
        while (j < s_.size() && wordChar(s_[j])) ++j;
        const std::string word = lowerName(s_.substr(i_, j - i_));
        if (std::find(stopWords.begin(), stopWords.end(), word) != stopWords.end()) break;
        if (word == "begin" || word == "do" || word == "of") break;
        out += s_.substr(i_, j - i_);
        i_ = j;
        continue;
      }
      out += c;
      ++i_;
    }
    if (quote) fail("a text is not closed");
    out.resize(core::trimRight(out, core::Blanks::Whitespace).size());
    if (out.empty()) fail("a value expected at \"" + shown() + "\"");
    try {
      checkExpression(out);
    } catch (const ReportError& e) {
      fail(e.what());
    }
    return out;
  }

  static const ScriptStatement* firstCode(const ScriptStatement& st) {
    if (st.kind != ScriptStatement::Kind::Block) return &st;
    for (const ScriptStatement& inner : st.body)
      if (const ScriptStatement* code = firstCode(inner)) return code;
    return nullptr;
  }

  const std::string& s_;
  std::size_t i_ = 0;
  std::string procedure_;
};

void collect(const std::vector<ScriptStatement>& list, std::vector<std::string>& out) {
  for (const ScriptStatement& st : list) {
    if (st.kind == ScriptStatement::Kind::Assign) out.push_back(st.expression);
    if (st.kind == ScriptStatement::Kind::If) out.push_back(st.condition);
    collect(st.body, out);
    collect(st.otherwise, out);
  }
}

void run(const std::vector<ScriptStatement>& list, ScriptHost& host, const Formatters& formatters) {
  for (const ScriptStatement& st : list) {
    switch (st.kind) {
      case ScriptStatement::Kind::Assign:
        named(st.target + "." + propertyName(st.property), [&] {
          host.assign(st.target, st.property, evaluate(st.expression, host.scope(), formatters));
        });
        break;
      case ScriptStatement::Kind::If:
        run(truthOf(evaluate(st.condition, host.scope(), formatters)) ? st.body : st.otherwise, host,
            formatters);
        break;
      case ScriptStatement::Kind::Block:
        run(st.body, host, formatters);
        break;
    }
  }
}

}  // namespace

const char* propertyName(ScriptProperty property) {
  switch (property) {
    case ScriptProperty::Visible:
      return "Visible";
    case ScriptProperty::Text:
      return "Text";
    case ScriptProperty::FontColor:
      return "Font.Color";
    case ScriptProperty::FontStyle:
      return "Font.Style";
    case ScriptProperty::FillColor:
      return "Fill.BackColor";
    case ScriptProperty::Height:
      return "Height";
    case ScriptProperty::Width:
      return "Width";
  }
  return "?";
}

std::vector<ScriptHandler> parseScript(const std::string& text) {
  if (text.size() > MaxScriptBytes)
    throw ScriptError({}, "it is " + std::to_string(text.size()) + " bytes long, beyond the limit of " +
                              std::to_string(MaxScriptBytes));
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  return Parser(text).parse();
}

std::vector<std::string> expressionsOf(const ScriptHandler& handler) {
  std::vector<std::string> out;
  collect(handler.body, out);
  return out;
}

void runHandler(const ScriptHandler& handler, ScriptHost& host, const Formatters& formatters) {
  named("Script handler " + handler.name, [&] { run(handler.body, host, formatters); });
}

}  // namespace report
