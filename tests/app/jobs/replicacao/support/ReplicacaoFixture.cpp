/*
 * Builds and tears down the scratch state behind the replication tests. SetUp derives a per-test
 * name prefix, creates the local database, a test client and a host with a fixed clock, then a
 * folder of send marks and a TReplicacao that shares it. makeTarget adds target databases, each
 * with its own MySQL user; addTargetRow and queue seed the local tables that point at them.
 * SqlClient runs the test's own SQL and renders every value as text, so checks compare strings.
 * TearDown destroys the objects in dependency order, clears the connection pool, then drops every
 * database and user it made.
 */
#include "ReplicacaoFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>

#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "support/DbTestFixture.h"
#include "support/TestDatabase.h"

namespace testsupport {
namespace {

// Values as the server's client shows them: Booleans 1/0, decimals with four places, date-times
// yyyy-mm-dd hh:nn:ss.
std::string text(const db::Field& f) {
  // Doubles get four places (2.5 gives "2.5000") and Booleans become "1"/"0". Every other type
  // falls back to the field's own string.
  const db::Variant v = f.value();
  switch (v.type()) {
    case db::VariantType::Null:
      return "NULL";
    case db::VariantType::Bool:
      return v.toBool() ? "1" : "0";
    case db::VariantType::Double: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.4f", v.toDouble());
      return buffer;
    }
    case db::VariantType::DateTime:
      return v.toDateTime().toSqlText();
    default:
      return f.asString();
  }
}

}  // namespace

// The zeroed address has port 0, so bind lets the system choose a free loopback port and
// getsockname reads it back. Closing the socket releases the port, so connections to it are
// refused while nothing else takes it.
int closedLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

SqlClient::SqlClient(const std::string& database) : conn_(dbSettings(database)) {}

void SqlClient::exec(const std::string& sql) {
  db::Script script(conn_);
  script.setSQL(sql);
  script.execute();
}

std::string SqlClient::value(const std::string& sql) {
  auto r = rows(sql);
  if (r.empty() || r[0].empty()) return "<none>";
  return r[0][0];
}

std::int64_t SqlClient::count(const std::string& sql) { return std::stoll(value(sql)); }

std::vector<std::vector<std::string>> SqlClient::rows(const std::string& sql) {
  db::Query q(conn_);
  q.setSQL(sql);
  q.open();
  std::vector<std::vector<std::string>> out;
  for (; !q.eof(); q.next()) {
    std::vector<std::string> row;
    for (int i = 0; i < q.fieldCount(); ++i) row.push_back(text(q.field(i)));
    out.push_back(std::move(row));
  }
  return out;
}

// The test name keeps only letters and digits, lowercased and cut to 40: "EveryOutcomeOfAnItem"
// gives base "rp_everyoutcomeofanitem" and local "rp_everyoutcomeofanitem_l". localConn_ is made
// before host_, which refers to it, and marcas_ comes after its folder.
void ReplicacaoFixture::SetUp() {
  std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string clean;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c))) clean += static_cast<char>(std::tolower(c));
  base_ = "rp_" + clean.substr(0, 40);
  local_ = base_ + "_l";
  ASSERT_TRUE(createScratchDatabase(local_));
  sql_ = std::make_unique<SqlClient>();
  localConn_ = std::make_unique<db::Connection>(dbSettings(local_));
  localConn_->connect();
  host_ = std::make_unique<TestJobHost>(*localConn_);
  host_->clock.set(core::DateTime::fromDateTime(2024, 3, 5, 10, 0, 0));
  marcasDir_ = std::make_unique<TempDir>("marcas");
  marcas_ = std::make_unique<TMarcas_Envio>(marcasDir_->path().string());
  newReplicacao();
}

void ReplicacaoFixture::newReplicacao() {
  replicacao_ = std::make_unique<TReplicacao>(host_->Papeis());
  replicacao_->Compartilha_Marcas_Envio(marcas_.get());
}

// The old pass object goes first, since it points at the marks reader about to be replaced; the
// new reader then reads the same folder afresh.
void ReplicacaoFixture::restartProgram() {
  replicacao_.reset();
  marcas_ = std::make_unique<TMarcas_Envio>(marcasDir_->path().string());
  newReplicacao();
}

TBase_Marcas ReplicacaoFixture::baseMarcas() const {
  const db::ConnectionSettings& s = localConn_->settings();
  return {s.server, s.port, s.database};
}

std::string ReplicacaoFixture::mark(int log) {
  const std::string id = sql_->value("SELECT Id_Fila_Replicacao FROM " + L() +
                                     "sis_Fila_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(log));
  if (id == "<none>") return id;
  TMarcas_Envio reader(marcasDir_->path().string());
  return reader.Marcado(baseMarcas(), std::stoll(id)) ? "1" : "0";
}

// replicacao_ goes before the marks it points at, and host_ before the connection it refers to.
// Clearing the pool closes target sessions before their users and databases are dropped.
void ReplicacaoFixture::TearDown() {
  replicacao_.reset();
  marcas_.reset();
  marcasDir_.reset();
  host_.reset();
  localConn_.reset();
  sql_.reset();
  db::ConnectionPool::instance().clear();
  dropDatabase(local_);
  for (const auto& t : targets_) {
    dropDatabase(t.database);
    runAsRoot("DROP USER IF EXISTS '" + t.user + "'@'%';");
  }
}

Target ReplicacaoFixture::makeTarget(const std::string& suffix) {
  Target t;
  t.database = base_ + "_" + suffix;
  // The user name is "r" plus at most nine digits of the database name's hash.
  t.user = "r" + std::to_string(std::hash<std::string>{}(t.database) % 1000000000ULL);
  t.password = "Senha-" + suffix;
  EXPECT_TRUE(createScratchDatabase(t.database));
  // Dropping first replaces a user left behind by an earlier run.
  EXPECT_EQ(0, runAsRoot("DROP USER IF EXISTS '" + t.user + "'@'%';\nCREATE USER '" + t.user +
                         "'@'%' IDENTIFIED BY '" + t.password + "';\nGRANT ALL ON `" + t.database +
                         "`.* TO '" + t.user + "'@'%';\n"));
  targets_.push_back(t);
  return t;
}

// A port of 0 means the test server's own port.
void ReplicacaoFixture::addTargetRow(int idBanco, const Target& target, const std::string& flags, int port) {
  sql_->exec(
      "INSERT INTO `" + local_ + "`.sis_Bancos_Dados SET Id_Banco = " + std::to_string(idBanco) +
      ", IP_Servidor = '127.0.0.1', Porta_Servidor = " + std::to_string(port ? port : dbServer().port) +
      ", Nome_Banco = '" + target.database + "', Usuario_Banco = '" + target.user + "', Senha_Banco = '" +
      target.password + "'" + (flags.empty() ? "" : ", " + flags));
}

// Log ids come from nextLog_, which starts at 1 and only rises, so ids never repeat within a test.
int ReplicacaoFixture::queue(const std::string& tipo, const std::string& idRegistro, const std::string& uid,
                             int idBanco, std::optional<int> tentativas, bool withLog) {
  const int log = nextLog_++;
  if (withLog)
    sql_->exec("INSERT INTO `" + local_ + "`.sis_Log_Replicacao (Id_Log_Replicacao, Tentativas) VALUES (" +
               std::to_string(log) + ", 0)");
  sql_->exec("INSERT INTO `" + local_ +
             "`.sis_Fila_Replicacao (Tipo, Id_Registro, UID, Id_Banco_Destino, Tentativas, Id_Log_Replicacao)"
             " VALUES ('" +
             tipo + "', '" + idRegistro + "', '" + uid + "', " + std::to_string(idBanco) + ", " +
             (tentativas ? std::to_string(*tentativas) : "NULL") + ", " + std::to_string(log) + ")");
  return log;
}

// The clock moves 10000 ms (10 s) after every pass, so time-based checks see each pass at a later
// time.
void ReplicacaoFixture::runPass() {
  replicacao_->Executa_Sincronismo(host_->agenda);
  host_->clock.advance(10000);
}

// The queue is counted before each pass, so an empty queue returns 0 without running any.
int ReplicacaoFixture::runUntilSettled(int maxPasses) {
  int passes = 0;
  while (passes < maxPasses && sql_->count("SELECT COUNT(*) FROM `" + local_ + "`.sis_Fila_Replicacao") > 0) {
    runPass();
    ++passes;
  }
  return passes;
}

// The delimiter is switched to "//" so the semicolons inside the trigger body stay within the one
// statement.
void createTrigger(const std::string& database, const std::string& definition) {
  ASSERT_EQ(0, runAsRoot("SET NAMES utf8mb4;\nUSE `" + database + "`;\nDELIMITER //\n" + definition +
                         "//\nDELIMITER ;\n"));
}

std::vector<std::string> ReplicacaoFixture::columns(const std::string& table) {
  std::vector<std::string> out;
  for (auto& r : sql_->rows("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                            local_ + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION"))
    out.push_back(r[0]);
  return out;
}

// Each compared column adds IF(l.c <=> t.c, NULL, 'c'); <=> counts two NULLs as equal. CONCAT_WS
// skips NULLs, so a row whose columns all agree gives just "key:" and is dropped. One differing
// Descricao on key 3 gives "3:Descricao".
std::vector<std::string> ReplicacaoFixture::differences(const std::string& table, const Target& target,
                                                        const std::string& join, const std::string& where,
                                                        const std::vector<std::string>& except,
                                                        const std::string& key) {
  std::string diff;
  for (const auto& c : columns(table)) {
    bool skip = false;
    for (const auto& e : except) skip = skip || e == c;
    if (skip) continue;
    diff += ", IF(l.`" + c + "` <=> t.`" + c + "`, NULL, '" + c + "')";
  }
  std::vector<std::string> out;
  for (auto& r : sql_->rows("SELECT CONCAT_WS(':', " + key + ", CONCAT_WS(','" + diff + ")) FROM `" + local_ +
                            "`." + table + " l JOIN `" + target.database + "`." + table + " t ON " + join +
                            " WHERE " + where)) {
    const std::string& line = r[0];
    if (line.back() != ':') out.push_back(line);
  }
  return out;
}

}  // namespace testsupport
