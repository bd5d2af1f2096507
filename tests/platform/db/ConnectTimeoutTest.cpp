// The connect time-out bounds the whole connect, whatever the server's name resolves to: the
// addresses a name gives are tried in turn within the one bound, and one that never answers leaves
// time for the next. The names live in a private copy of /etc/hosts, mounted over the machine's in
// a mount namespace of the test's own (the test runs itself again there), so nothing of the
// machine changes; the addresses are loopback ones, each with a listener of the test.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "support/DbTestFixture.h"
#include "support/Listener.h"
#include "support/TempDir.h"

namespace {

constexpr const char* kInside = "TESSOVARIN_TESTE_HOSTS_PRIVADO";

using testsupport::Listener;

struct Name {
  const char* name;
  std::vector<std::string> addresses;
};
// "loja-uma-responde" also gives the private MariaDB's address, after ::1 (the system puts IPv6
// loopback first), as "localhost" does on a machine whose server listens on IPv4 only.
const std::vector<Name> kNames = {
    {"loja-sem-resposta", {"127.0.0.2", "127.0.0.3", "::1", "127.0.0.4", "127.0.0.5"}},
    {"loja-sem-saudacao", {"127.0.0.6", "127.0.0.7", "127.0.0.8"}},
    {"loja-uma-responde", {"::1"}},
};

// Runs this test again in a mount namespace whose /etc/hosts holds kNames; false when this machine
// gives no such namespace.
bool runWithPrivateHosts(const std::string& folder, int& status) {
  const std::string hosts = folder + "/hosts";
  {
    std::ofstream out(hosts);
    out << "127.0.0.1 localhost\n";
    for (const Name& n : kNames)
      for (const std::string& a : n.addresses) out << a << " " << n.name << "\n";
    out << testsupport::dbServer().host << " loja-uma-responde\n";
  }
  const std::string unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
  const std::string mount = " sh -c 'mount --bind \"$0\" /etc/hosts' '" + hosts + "'";
  if (std::system((unshare + mount + " 2>/dev/null").c_str()) != 0) return false;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  const std::string command =
      std::string(kInside) + "=1 " + unshare +
      " sh -c 'mount --bind \"$0\" /etc/hosts && exec \"$1\" --gtest_filter=\"$2\"' '" + hosts + "' '" +
      self + "' '" + filter + "'";
  status = std::system(command.c_str());
  return true;
}

TEST(ConnectTimeout, BoundsTheWholeConnectWhateverTheNameResolvesTo) {
  if (!std::getenv(kInside)) {
    testsupport::TempDir folder("hosts");
    int status = 0;
    if (!runWithPrivateHosts(folder.path().string(), status))
      GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
    return;
  }
  const auto& server = testsupport::dbServer();
  ASSERT_EQ(server.host, "127.0.0.1") << "the test names the private MariaDB by its address";
  std::vector<std::unique_ptr<Listener>> listeners;
  const auto listen = [&](const Name& n, Listener::Kind kind, int port) {
    for (const std::string& a : n.addresses) {
      listeners.push_back(std::make_unique<Listener>(a, port, kind));
      if (port == 0) port = listeners.back()->port();
    }
    return port;
  };
  const int noAnswer = listen(kNames[0], Listener::NoAnswer, 0);
  const int noGreeting = listen(kNames[1], Listener::NoGreeting, 0);
  listen(kNames[2], Listener::NoAnswer, server.port);

  const struct {
    const char* name;
    int port;
    int timeout;
    bool connects;
  } cases[] = {
      // Five addresses (IPv6 among them) that drop every packet: one bound, not five.
      {"loja-sem-resposta", noAnswer, 2, false},
      // Three that take the connection and never greet.
      {"loja-sem-saudacao", noGreeting, 2, false},
      // The first (::1) never answers; the second, the real server, still gets its share.
      {"loja-uma-responde", server.port, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::ConnectionSettings settings = testsupport::dbSettings();
    settings.server = c.name;
    settings.port = c.port;
    settings.connectTimeout = c.timeout;
    db::Connection connection(settings);
    const auto start = std::chrono::steady_clock::now();
    try {
      connection.connect();
      EXPECT_TRUE(c.connects);
    } catch (const db::DbError& e) {
      EXPECT_FALSE(c.connects) << e.what();
      EXPECT_TRUE(e.code() == 2002 || e.code() == 2003 || e.code() == 2013) << e.code() << " " << e.what();
      // The administrator reads the name he configured.
      if (e.code() != 2013) {
        EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.timeout + 3));
  }
}

}  // namespace
