#include "platform/db/SqlText.h"

#include <cctype>
#include <unordered_set>

#include "platform/core/Text.h"

namespace db::sql {
namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// When a quoted text, quoted name or comment starts at pos, the position just after it; else pos.
// Unterminated ones run to the end of the text, as the server would reject them anyway.
std::size_t skipNonCode(std::string_view s, std::size_t pos) {
  const std::size_t n = s.size();
  const char c = s[pos];
  if (c == '\'' || c == '"' || c == '`') {
    std::size_t i = pos + 1;
    while (i < n) {
      if (s[i] == '\\' && c != '`') {
        i += 2;
      } else if (s[i] == c) {
        if (i + 1 < n && s[i + 1] == c)
          i += 2;  // doubled quote
        else
          return i + 1;
      } else {
        ++i;
      }
    }
    return n;
  }
  const bool dashComment =
      c == '-' && pos + 1 < n && s[pos + 1] == '-' &&
      (pos + 2 >= n || isSpace(s[pos + 2]) || static_cast<unsigned char>(s[pos + 2]) < 32);
  if (c == '#' || dashComment) {
    const std::size_t eol = s.find('\n', pos);
    return eol == std::string_view::npos ? n : eol;
  }
  if (c == '/' && pos + 1 < n && s[pos + 1] == '*') {
    const std::size_t end = s.find("*/", pos + 2);
    return end == std::string_view::npos ? n : end + 2;
  }
  return pos;
}

void addText(std::vector<Piece>& out, std::string_view text) {
  if (text.empty()) return;
  if (!out.empty() && out.back().kind == Piece::Kind::Text)
    out.back().text += text;
  else
    out.push_back({Piece::Kind::Text, std::string(text)});
}

std::vector<std::string> namesOf(const std::vector<Piece>& pieces, Piece::Kind kind) {
  std::vector<std::string> names;
  // A composed request may hold thousands of parameters: each name is looked up once.
  std::unordered_set<std::string> seen;
  for (const auto& p : pieces) {
    if (p.kind != kind) continue;
    if (seen.insert(foldedName(p.text)).second) names.push_back(p.text);
  }
  return names;
}

bool onlyComments(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (isSpace(s[i])) {
      ++i;
      continue;
    }
    const std::size_t next = skipNonCode(s, i);
    if (next == i || s[i] == '\'' || s[i] == '"' || s[i] == '`') return false;
    i = next;
  }
  return true;
}

}  // namespace

std::string foldedName(std::string_view name) { return core::lowerAscii(name); }

bool sameName(std::string_view a, std::string_view b) { return core::iequals(a, b); }

std::vector<Piece> parse(std::string_view sql) {
  std::vector<Piece> out;
  std::size_t textStart = 0, i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    const std::size_t skipped = skipNonCode(sql, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    const char c = sql[i];
    if ((c == ':' || c == '&') && i + 1 < n && sql[i + 1] == c) {
      i += 2;  // "::" and "&&" stay as they are
      continue;
    }
    if ((c == ':' || c == '&') && i + 1 < n && isNameChar(sql[i + 1]) &&
        !std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      std::size_t end = i + 1;
      while (end < n && isNameChar(sql[end])) ++end;
      addText(out, sql.substr(textStart, i - textStart));
      out.push_back(
          {c == ':' ? Piece::Kind::Param : Piece::Kind::Macro, std::string(sql.substr(i + 1, end - i - 1))});
      i = textStart = end;
      continue;
    }
    ++i;
  }
  addText(out, sql.substr(textStart));
  return out;
}

std::vector<std::string> paramNames(const std::vector<Piece>& pieces) {
  return namesOf(pieces, Piece::Kind::Param);
}
std::vector<std::string> macroNames(const std::vector<Piece>& pieces) {
  return namesOf(pieces, Piece::Kind::Macro);
}

namespace {

bool wordIs(std::string_view word, std::string_view name) { return core::iequals(word, name); }

// The word (letters, digits, '_') at pos.
std::string_view wordAt(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size() && isNameChar(s[end])) ++end;
  return s.substr(pos, end - pos);
}

// The next word after pos, skipping blanks and comments.
std::string_view nextWord(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    const std::size_t skipped = skipNonCode(s, pos);
    if (skipped != pos && s[pos] != '\'' && s[pos] != '"') {
      pos = skipped;
    } else if (isSpace(s[pos])) {
      ++pos;
    } else {
      return wordAt(s, pos);
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> splitStatements(std::string_view script) {
  std::vector<std::string> out;
  auto add = [&](std::string_view stmt) {
    stmt = core::trim(stmt, core::Blanks::CSpace);
    if (!stmt.empty() && !onlyComments(stmt)) out.emplace_back(stmt);
  };
  std::string delimiter = ";";
  std::size_t start = 0, i = 0;
  // Inside a stored routine's body (CREATE ... BEGIN ... END, BEGIN NOT ATOMIC ...) a ';' does not
  // end the statement: BEGIN/END blocks are counted, CASE ... END apart.
  int blocks = 0, cases = 0;
  bool compound = false;  // the statement is one that may hold a body
  bool atStart = true;    // nothing but blanks and comments since the statement began
  while (i < script.size()) {
    const std::size_t skipped = skipNonCode(script, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    const char c = script[i];
    if (isSpace(c)) {
      ++i;
      continue;
    }
    if (atStart) {
      const std::string_view word = wordAt(script, i);
      if (wordIs(word, "DELIMITER")) {
        // A client command, not SQL: the rest of its line is the new delimiter.
        std::size_t eol = script.find('\n', i);
        if (eol == std::string_view::npos) eol = script.size();
        const std::string_view value =
            core::trim(script.substr(i + word.size(), eol - i - word.size()), core::Blanks::CSpace);
        if (!value.empty()) delimiter = std::string(value.substr(0, value.find_first_of(" \t")));
        i = start = eol;
        continue;
      }
      compound = wordIs(word, "CREATE") || (wordIs(word, "BEGIN") && wordIs(nextWord(script, i + 5), "NOT"));
      atStart = false;
    }
    if (script.compare(i, delimiter.size(), delimiter) == 0 && (delimiter != ";" || blocks == 0)) {
      add(script.substr(start, i - start));
      i += delimiter.size();
      start = i;
      blocks = cases = 0;
      compound = false;
      atStart = true;
      continue;
    }
    if (isNameChar(c) && (i == 0 || !isNameChar(script[i - 1]))) {
      const std::string_view word = wordAt(script, i);
      if (compound) {
        if (wordIs(word, "BEGIN")) {
          ++blocks;
        } else if (wordIs(word, "CASE")) {
          ++cases;
        } else if (wordIs(word, "END")) {
          const std::string_view after = nextWord(script, i + 3);
          if (wordIs(after, "CASE")) {
            if (cases > 0) --cases;
          } else if (wordIs(after, "IF") || wordIs(after, "LOOP") || wordIs(after, "WHILE") ||
                     wordIs(after, "REPEAT") || wordIs(after, "FOR")) {
          } else if (cases > 0) {
            --cases;
          } else if (blocks > 0) {
            --blocks;
          }
        }
      }
      i += word.size();
      continue;
    }
    ++i;
  }
  add(script.substr(start));
  return out;
}

namespace {

// A token at parenthesis depth 0 of a statement.
struct Token {
  std::string text;
  bool name = false;
  bool quoted = false;
};

// Tokens at parenthesis depth 0: names (bare or back-ticked), "." and anything else.
std::vector<Token> topLevelTokens(std::string_view sql) {
  std::vector<Token> tokens;
  int depth = 0;
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '`') {
      std::string name;
      std::size_t k = i + 1;
      while (k < sql.size()) {
        if (sql[k] == '`') {
          if (k + 1 < sql.size() && sql[k + 1] == '`') {
            name += '`';
            k += 2;
            continue;
          }
          break;
        }
        name += sql[k++];
      }
      if (depth == 0) tokens.push_back({name, true, true});
      i = k < sql.size() ? k + 1 : sql.size();
      continue;
    }
    const std::size_t skipped = skipNonCode(sql, i);
    if (skipped != i) {
      if (depth == 0 && (c == '\'' || c == '"')) tokens.push_back({"'", false, false});
      i = skipped;
      continue;
    }
    if (isSpace(c)) {
      ++i;
      continue;
    }
    if (isNameChar(c)) {
      std::size_t end = i;
      while (end < sql.size() && (isNameChar(sql[end]) || static_cast<unsigned char>(sql[end]) >= 0x80))
        ++end;
      if (depth == 0) tokens.push_back({std::string(sql.substr(i, end - i)), true, false});
      i = end;
      continue;
    }
    if (c == '(') {
      if (depth == 0) tokens.push_back({"(", false, false});
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      tokens.push_back({std::string(1, c), false, false});
    }
    ++i;
  }
  return tokens;
}

const char* const kNotAlias[] = {"where",     "left",          "right",   "inner",    "outer",  "cross",
                                 "join",      "straight_join", "natural", "order",    "group",  "having",
                                 "limit",     "union",         "for",     "lock",     "on",     "using",
                                 "window",    "procedure",     "into",    "use",      "ignore", "force",
                                 "partition", "full",          "except",  "intersect"};

// The table named after the FROM at tokens[from], with its database and alias.
std::optional<TableRef> tableAfterFrom(const std::vector<Token>& tokens, std::size_t from) {
  std::size_t p = from + 1;
  if (p >= tokens.size() || !tokens[p].name) return std::nullopt;
  TableRef ref;
  ref.table = tokens[p++].text;
  if (p + 1 < tokens.size() && tokens[p].text == "." && tokens[p + 1].name) {
    ref.database = ref.table;
    ref.table = tokens[p + 1].text;
    p += 2;
  }
  ref.alias = ref.table;
  if (p < tokens.size() && tokens[p].name && !tokens[p].quoted && sameName(tokens[p].text, "as")) ++p;
  if (p < tokens.size() && tokens[p].name) {
    bool keyword = false;
    if (!tokens[p].quoted)
      for (const char* kw : kNotAlias) keyword = keyword || sameName(tokens[p].text, kw);
    if (!keyword) ref.alias = tokens[p].text;
  }
  return ref;
}

}  // namespace

std::optional<TableRef> firstTable(std::string_view sql) {
  const std::vector<Token> tokens = topLevelTokens(sql);
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (!(tokens[k].name && !tokens[k].quoted && sameName(tokens[k].text, "from"))) continue;
    return tableAfterFrom(tokens, k);
  }
  return std::nullopt;
}

}  // namespace db::sql
