// SQL text with :Name parameters and &Name macros: the pieces rebuild the input exactly, parse
// the rebuilt text the same way, and every statement of a script is a piece of the script.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/db/SqlText.h"

namespace {

[[noreturn]] void Falha(const char* what) {
  std::fprintf(stderr, "fuzz_sql: %s\n", what);
  std::abort();
}

std::string Monta(const std::vector<db::sql::Piece>& pecas) {
  std::string sql;
  for (const auto& p : pecas) {
    if (p.kind == db::sql::Piece::Kind::Param) sql += ':';
    if (p.kind == db::sql::Piece::Kind::Macro) sql += '&';
    sql += p.text;
  }
  return sql;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);
  const auto pecas = db::sql::parse(sql);
  if (Monta(pecas) != sql) Falha("pieces do not rebuild the text");
  for (std::size_t i = 0; i < pecas.size(); ++i) {
    if (pecas[i].kind != db::sql::Piece::Kind::Text && pecas[i].text.empty()) Falha("empty name");
    if (i > 0 && pecas[i].kind == db::sql::Piece::Kind::Text &&
        pecas[i - 1].kind == db::sql::Piece::Kind::Text)
      Falha("adjacent text not merged");
  }
  const auto again = db::sql::parse(Monta(pecas));
  if (again.size() != pecas.size()) Falha("rebuilt text parses differently");
  for (std::size_t i = 0; i < pecas.size(); ++i)
    if (again[i].kind != pecas[i].kind || again[i].text != pecas[i].text)
      Falha("rebuilt text parses differently");
  db::sql::paramNames(pecas);
  db::sql::macroNames(pecas);
  for (const std::string& comando : db::sql::splitStatements(sql)) {
    if (comando.empty()) Falha("empty statement");
    if (sql.find(comando) == std::string::npos) Falha("statement is not a piece of the script");
  }
  db::sql::firstTable(sql);
  return 0;
}
