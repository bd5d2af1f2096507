#pragma once
// A fixture for tests on the private MariaDB: a scratch database named after the running test
// (created before, dropped after) and a connection to it. Header-only: link platform_db.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "support/TestDatabase.h"

namespace testsupport {

// Connection settings for the private server (TCP, no compression unless asked).
inline db::ConnectionSettings dbSettings(const std::string& database = std::string()) {
  const DbServer& s = dbServer();
  db::ConnectionSettings settings;
  settings.server = s.host;
  settings.port = s.port;
  settings.user = s.user;
  settings.password = s.password;
  settings.database = database;
  settings.compress = false;
  return settings;
}

// "prefix_Suite_Test" with anything but letters and digits as "_", cut to the server's 64.
inline std::string testDatabaseName(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = prefix + "_" + info->test_suite_name() + "_" + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name.substr(0, 64);
}

class ScratchDatabaseTest : public ::testing::Test {
 protected:
  explicit ScratchDatabaseTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    database_ = testDatabaseName(prefix_);
    ASSERT_TRUE(createScratchDatabase(database_));
    connection_ = std::make_unique<db::Connection>(dbSettings(database_));
    connection_->connect();
  }

  void TearDown() override {
    connection_.reset();
    if (!database_.empty()) dropDatabase(database_);
  }

  db::Connection& connection() { return *connection_; }
  const std::string& database() const { return database_; }

  // Runs one statement, or several separated by ";", on the connection.
  void execSql(const std::string& sql) {
    db::Script script(connection());
    script.setSQL(sql);
    script.execute();
  }
  // The first column of the first row as text ("NULL" for null, "<none>" without rows).
  std::string firstValue(const std::string& sql) {
    db::Query query(connection());
    query.setSQL(sql);
    query.open();
    if (query.isEmpty()) return "<none>";
    return query.field(0).isNull() ? "NULL" : query.field(0).asString();
  }

 private:
  std::string prefix_;
  std::string database_;
  std::unique_ptr<db::Connection> connection_;
};

}  // namespace testsupport
