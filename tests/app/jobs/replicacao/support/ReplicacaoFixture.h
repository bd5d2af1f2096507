#pragma once
// Scratch databases for replication tests: one local store database and any number of target
// store databases, each target reached as a MySQL user of its own over its own TCP connection.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/replicacao/Main_Replicacao.h"
#include "app/jobs/replicacao/Marcas_Envio.h"
#include "platform/db/Connection.h"
#include "support/TempDir.h"
#include "support/TestJobHost.h"

namespace testsupport {

// A connection of the test itself (as the server's test account), for seeding and checking.
class SqlClient {
 public:
  explicit SqlClient(const std::string& database = std::string());
  // Runs a script (statements separated by ";").
  void exec(const std::string& sql);
  // The first column of the first row as text; "NULL" for null, "<none>" when no row.
  std::string value(const std::string& sql);
  std::int64_t count(const std::string& sql);
  // Every row, every column as text ("NULL" for null).
  std::vector<std::vector<std::string>> rows(const std::string& sql);
  db::Connection& connection() { return conn_; }

 private:
  db::Connection conn_;
};

struct Target {
  std::string database;
  std::string user;
  std::string password;
};

class ReplicacaoFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new target database (schema loaded) with a user that may reach only it.
  Target makeTarget(const std::string& suffix);
  // A sis_Bancos_Dados row for the target; `flags` is extra "Column = value" assignments.
  void addTargetRow(int idBanco, const Target& target, const std::string& flags, int port = 0);
  // A log row and its queue row; returns the log id. No log row when withLog is false (the queue
  // row then points at a log id that does not exist).
  int queue(const std::string& tipo, const std::string& idRegistro, const std::string& uid, int idBanco,
            std::optional<int> tentativas = 0, bool withLog = true);
  // A new pass object as the window makes it, with the test's own costs in flight.
  void newReplicacao();
  // The program's next run: a new reader of the same folder of costs in flight, a new pass object.
  void restartProgram();
  // The local database the marks of costs in flight belong to.
  TBase_Marcas baseMarcas() const;
  // "1" when the queue row of that log id is marked as a cost in flight, as a new reader of the
  // file finds it; "0" otherwise.
  std::string mark(int log);
  // Runs one tick of the replication timer, then moves the clock 10 s.
  void runPass();
  // Runs passes until the queue is empty (at most maxPasses); returns how many ran.
  int runUntilSettled(int maxPasses = 20);

  // Database prefixes ("`name`.") for the test's own SQL: the local database and a target's.
  std::string L() const { return "`" + local_ + "`."; }
  static std::string T(const Target& t) { return "`" + t.database + "`."; }

  // Column names of a table of the local database, in order.
  std::vector<std::string> columns(const std::string& table);
  // Rows of `table` matched by `join` (l = local, t = target) and filtered by `where`, giving for each
  // the key expression and the columns (outside `except`) whose values differ; empty when all agree.
  std::vector<std::string> differences(const std::string& table, const Target& target,
                                       const std::string& join, const std::string& where,
                                       const std::vector<std::string>& except, const std::string& key);

  std::string base_;
  std::string local_;
  std::vector<Target> targets_;
  std::unique_ptr<SqlClient> sql_;             // no default database: names are qualified
  std::unique_ptr<db::Connection> localConn_;  // the host's Db_Local
  std::unique_ptr<TestJobHost> host_;
  std::unique_ptr<TempDir> marcasDir_;  // the costs in flight, beside a would-be INI
  std::unique_ptr<TMarcas_Envio> marcas_;
  std::unique_ptr<TReplicacao> replicacao_;
  int nextLog_ = 1;
};

// Creates a trigger (one CREATE TRIGGER statement, body with inner ";") in the database; the text
// is sent as UTF-8.
void createTrigger(const std::string& database, const std::string& definition);

// A loopback TCP port nothing listens on (bound once by the system, then released).
int closedLoopbackPort();

// Local time of the fixture's clock at start.
inline const char* kStartTime = "2024-03-05 10:00:00";

}  // namespace testsupport
