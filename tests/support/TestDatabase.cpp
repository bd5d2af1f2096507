#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace testsupport {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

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

bool createScratchDatabase(const std::string& name) {
  std::string sql = "DROP DATABASE IF EXISTS `" + name + "`;\nCREATE DATABASE `" + name +
                    "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;\nUSE `" + name + "`;\n";
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = std::filesystem::path(TEST_FIXTURES_DIR) / "schema";
  if (std::filesystem::exists(dir))
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".sql") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) sql += readFixture("schema/" + f.filename().string()) + "\n";
  const int rc = runAsRoot(sql);
  if (rc != 0) ADD_FAILURE() << "loading the schema into " << name << " failed";
  return rc == 0;
}

void dropDatabase(const std::string& name) { runAsRoot("DROP DATABASE IF EXISTS `" + name + "`;"); }

std::string readFixture(const std::string& relativePath) {
  std::ifstream in(std::string(TEST_FIXTURES_DIR) + "/" + relativePath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace testsupport
