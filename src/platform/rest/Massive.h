#pragma once
// The pack's "Massive" documents: the inserted, edited and deleted rows of a client's remote
// dataset, applied to one table of the connection's database. The table and every field must be a
// real table and column of that database (read from the catalogue); names reach SQL only as the
// catalogue spells them, values only as bound parameters. One thread at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Connection;
}

namespace rest {

// What applying one document gives back.
struct MassiveResult {
  std::int64_t rowsAffected = 0;  // of the last statement, as the pack counts it
  bool reflect = false;           // the document asked for its changes back
  std::string myCompTag;          // the client dataset's tag ("mycomptag")
  // {"dwbookmark":"...", "reflectionlines":[{"F":"v"}, ...]} per inserted or edited line.
  std::vector<std::string> reflections;
};

// Applies one document (its JSON text) inside the transaction the caller holds, the lines'
// statements sent many in a request (a line that runs the client's own SQL alone) and, when the
// changes are read back, their rows read after each request in one query: throws std::exception
// with a clear message on the first line that fails, in line order, and none after it runs; the
// transaction may then be rolled back already.
MassiveResult applyMassive(db::Connection& connection, std::string_view document);

}  // namespace rest
