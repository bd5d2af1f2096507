#pragma once
// Where the private MariaDB of ./test is: read from the TEST_DB_* environment it exports.

#include <string>

namespace testsupport {

struct DbServer {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string socket;
  std::string restartCommand;  // restarts the server in place (same data, same port)
  std::string rootCommand;     // a mariadb client command line logged in as root over the socket
};

// An environment variable's value, empty when unset.
std::string env(const char* name);

// The server of this test run; fails the calling test (ADD_FAILURE) when ./test did not set it up.
const DbServer& dbServer();

// Runs SQL through the mariadb client as root; returns its exit code. For set-up that must not
// depend on the code under test (creating databases, users, KILL).
int runAsRoot(const std::string& sql);

// Creates (or recreates) a database of that name and loads every ERP schema piece of
// tests/fixtures/schema/*.sql into it, in file-name order. Returns false (with a test failure) when
// the client reports an error. Use a name unique to the test so tests can run in parallel.
bool createScratchDatabase(const std::string& name);
void dropDatabase(const std::string& name);

// Reads a file under tests/fixtures.
std::string readFixture(const std::string& relativePath);

}  // namespace testsupport
