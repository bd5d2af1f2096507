#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

const DbServer& dbServer() {
  static const DbServer server = [] {
    DbServer s;
    s.host = env("TEST_DB_HOST");
    s.port = std::atoi(env("TEST_DB_PORT").c_str());
    s.user = env("TEST_DB_USER");
    s.password = env("TEST_DB_PASSWORD");
    s.socket = env("TEST_DB_SOCKET");
    s.restartCommand = env("TEST_DB_RESTART_CMD");
    s.rootCommand = env("TEST_DB_ROOT_CMD");
    return s;
  }();
  if (server.host.empty()) ADD_FAILURE() << "TEST_DB_* not set: run the tests through ./test";
  return server;
}

int runAsRoot(const std::string& sql) {
  const std::string command = dbServer().rootCommand + " 2>&1";
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) return -1;
  std::fwrite(sql.data(), 1, sql.size(), pipe);
  return pclose(pipe);
}

std::string readFixture(const std::string& relativePath) {
  std::ifstream in(std::string(TEST_FIXTURES_DIR) + "/" + relativePath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace testsupport
