#pragma once
// The FTP server of ./test (tests/support/ftp_server.py): where it listens, its one account and the
// folder it serves. A test puts its files in a folder of its own under root (see folder()).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

struct FtpServer {
  std::string host;
  int port = 0;
  int closedPort = 0;  // nothing listens there
  std::string user;
  std::string password;
  std::filesystem::path root;

  // A fresh folder under root named after the running test (and the process); its name below
  // root is the remote folder to use.
  std::string folder() const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info ? info->test_suite_name() : "t") + "_" + (info ? info->name() : "t") +
                       "_" + std::to_string(::getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    std::filesystem::remove_all(root / name);
    std::filesystem::create_directories(root / name);
    return name;
  }
};

// The server of this run; fails the calling test (ADD_FAILURE) when ./test did not start it.
inline const FtpServer& ftpServer() {
  static const FtpServer server = [] {
    const auto v = [](const char* n) {
      const char* s = std::getenv(n);
      return std::string(s ? s : "");
    };
    FtpServer s;
    s.host = v("TEST_FTP_HOST");
    s.port = std::atoi(v("TEST_FTP_PORT").c_str());
    s.closedPort = std::atoi(v("TEST_FTP_CLOSED_PORT").c_str());
    s.user = v("TEST_FTP_USER");
    s.password = v("TEST_FTP_PASSWORD");
    s.root = v("TEST_FTP_ROOT");
    return s;
  }();
  if (server.host.empty()) ADD_FAILURE() << "TEST_FTP_* not set: run the tests through ./test";
  return server;
}

}  // namespace testsupport
