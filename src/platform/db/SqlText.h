#pragma once
// Reading SQL text the way the server's lexer sees it: `:Name` parameters, `&Name` macros and the
// statements of a script, never inside quotes, back-ticks or comments. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db::sql {

struct Piece {
  enum class Kind { Text, Param, Macro };
  Kind kind = Kind::Text;
  std::string text;  // the text itself, or the parameter's / macro's name
};

// Splits SQL into text, `:Name` and `&Name` pieces. Left as text: anything inside '...', "...",
// `...`, -- and # comments, /* ... */ comments; `::` and `:=`; a ':' or '&' not followed by a
// letter or '_' (names go on with letters, digits and '_'); `&&`. Adjacent text is merged.
std::vector<Piece> parse(std::string_view sql);

// The names of the distinct parameters (first occurrence order, compared without case).
std::vector<std::string> paramNames(const std::vector<Piece>& pieces);
std::vector<std::string> macroNames(const std::vector<Piece>& pieces);

// The statements of a script: split at the delimiter (';' until a "DELIMITER x" line changes it;
// that line is not a statement) outside quotes and comments, and with ';' never inside the body of
// a stored routine, trigger or event (CREATE ... BEGIN ... END, BEGIN NOT ATOMIC ... END); each
// trimmed of blanks; empty statements (and ones holding only comments) are dropped.
std::vector<std::string> splitStatements(std::string_view script);

// The first table after the statement's first top-level FROM: `db`.`table` [AS] alias. nullopt
// when there is none (or it is a derived table).
struct TableRef {
  std::string database;
  std::string table;
  std::string alias;  // the table name when no alias is given
};
std::optional<TableRef> firstTable(std::string_view sql);

// Case-insensitive ASCII equality for names.
bool sameName(std::string_view a, std::string_view b);
// The name in ASCII lower case: equal for names that sameName takes as equal.
std::string foldedName(std::string_view name);

}  // namespace db::sql
