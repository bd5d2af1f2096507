// The FTP client against the real FTP server of ./test, and the HTTP GET against an in-process stub.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/net/FtpClient.h"
#include "platform/net/HttpClient.h"
#include "support/FtpServer.h"
#include "support/HttpStub.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ftpServer;

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

net::FtpSettings account(int port = 0) {
  const auto& s = ftpServer();
  net::FtpSettings settings;
  settings.host = s.host;
  settings.port = port ? port : s.port;
  settings.user = s.user;
  settings.password = s.password;
  settings.connectTimeoutMs = 3000;
  settings.responseTimeoutMs = 5000;
  return settings;
}

class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remote = ftpServer().folder();
    served = ftpServer().root / remote;
  }
  std::string remote;
  fs::path served;
  testsupport::TempDir local{"ftp-client"};
};

TEST_F(FtpClientTest, DownloadsAFileWithItsSizeDateAndEvents) {
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 % 256);  // binary, CR LF too
  fs::create_directories(served / "sub pasta");
  writeFile(served / "sub pasta" / "bkp_seg.zip", bytes);
  // 2024-03-11 10:20:30 local time
  std::tm when{};
  when.tm_year = 124, when.tm_mon = 2, when.tm_mday = 11, when.tm_hour = 10, when.tm_min = 20,
  when.tm_sec = 30;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  utimbuf times{t, t};
  ASSERT_EQ(::utime((served / "sub pasta" / "bkp_seg.zip").c_str(), &times), 0);
  writeFile(local.file("copia.zip"), "old copy");

  net::FtpClient ftp;
  std::vector<std::string> status, events;
  std::int64_t last = -1;
  ftp.onStatus = [&](const std::string& s) { status.push_back(s); };
  ftp.onWorkBegin = [&] { events.push_back("begin"); };
  ftp.onWork = [&](std::int64_t n) {
    EXPECT_GE(n, last);
    last = n;
  };
  ftp.onAfterGet = [&] { events.push_back("after"); };
  ftp.setSettings(account());
  ftp.connect();
  EXPECT_TRUE(ftp.connected());
  ftp.changeDir("/" + remote);  // absolute
  ftp.changeDir("sub pasta");   // relative to it
  EXPECT_EQ(ftp.size("bkp_seg.zip"), 300000);
  EXPECT_EQ(ftp.modificationTime("bkp_seg.zip"), core::DateTime::fromDateTime(2024, 3, 11, 10, 20, 30));
  ftp.get("bkp_seg.zip", local.file("copia.zip"));
  ftp.disconnect();
  EXPECT_FALSE(ftp.connected());

  EXPECT_EQ(testsupport::readWholeFile(local.file("copia.zip")), bytes);
  EXPECT_FALSE(fs::exists(local.file("copia.zip.part")));
  EXPECT_EQ(last, 300000);
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "after"}));
  EXPECT_EQ(status, (std::vector<std::string>{"Conectando a " + ftpServer().host + ".", "Conectado.",
                                              "Desconectando.", "Desconectado."}));
}

TEST_F(FtpClientTest, FailuresThrowWithTheServersWordsAndKeepTheLocalFile) {
  writeFile(served / "existe.zip", "x");
  struct Caso {
    const char* name;
    std::function<void(net::FtpClient&)> step;
    const char* message;  // part of what()
    bool connectedAfter;
  };
  const std::string copy = local.file("copia.zip");
  const Caso casos[] = {
      {"wrong password",
       [](net::FtpClient& f) {
         auto s = account();
         s.password = "errada";
         f.setSettings(s);
         f.connect();
       },
       "530", false},
      {"server gone",
       [](net::FtpClient& f) {
         f.setSettings(account(ftpServer().closedPort));
         f.connect();
       },
       "", false},
      {"missing folder",
       [this](net::FtpClient& f) {
         f.setSettings(account());
         f.connect();
         f.changeDir(remote + "/nao_existe");
       },
       "550", true},
      {"missing file, size",
       [this](net::FtpClient& f) {
         f.setSettings(account()), f.connect(), f.changeDir(remote), f.size("falta.zip");
       },
       "550", true},
      {"missing file, download",
       [&](net::FtpClient& f) {
         f.setSettings(account());
         f.connect();
         f.changeDir(remote);
         f.get("falta.zip", copy);
       },
       "550", true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    writeFile(copy, "old copy");
    net::FtpClient ftp;
    bool afterGet = false;
    ftp.onAfterGet = [&] { afterGet = true; };
    try {
      c.step(ftp);
      ADD_FAILURE() << "no error";
    } catch (const net::FtpError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_EQ(ftp.connected(), c.connectedAfter);
    EXPECT_FALSE(afterGet);
    EXPECT_EQ(testsupport::readWholeFile(copy), "old copy");
    EXPECT_FALSE(fs::exists(copy + ".part"));
    if (ftp.connected()) {
      // The session survives a refused step.
      ftp.changeDir("/" + remote);
      ftp.get("existe.zip", copy);
      EXPECT_EQ(testsupport::readWholeFile(copy), "x");
    }
  }
}

// A backup holds the whole database: its copy is 0640 under the loosest umask, and a leftover
// ".part" of a killed run, world-writable, lends it none of its mode.
TEST_F(FtpClientTest, ADownloadIsReadableByItsOwnerAndGroupOnlyWhateverTheUmask) {
  writeFile(served / "bkp_ter.zip", "dados");
  const std::string copy = local.file("bkp_ter.zip");
  writeFile(copy + ".part", "resto");
  fs::permissions(copy + ".part", fs::perms::all);
  {
    struct Umask {
      mode_t before = ::umask(0);
      ~Umask() { ::umask(before); }
    } loosest;
    net::FtpClient ftp;
    ftp.setSettings(account());
    ftp.connect();
    ftp.changeDir("/" + remote);
    ftp.get("bkp_ter.zip", copy);
  }
  EXPECT_EQ(testsupport::readWholeFile(copy), "dados");
  EXPECT_EQ(fs::status(copy).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FtpClientTest, ACallFromInsideATransferIsRefusedAndTheTransferGoesOn) {
  writeFile(served / "grande.zip", std::string(2 << 20, 'b'));
  net::FtpClient ftp;
  ftp.setSettings(account());
  std::string refused;
  ftp.onWork = [&](std::int64_t) {
    if (!refused.empty()) return;
    try {
      ftp.size("grande.zip");
      refused = "<accepted>";
    } catch (const net::FtpError& e) {
      refused = e.what();
    }
  };
  ftp.connect();
  ftp.changeDir(remote);
  EXPECT_TRUE(ftp.busy() == false);
  ftp.get("grande.zip", local.file("g.zip"));
  EXPECT_EQ(refused, "Cliente FTP em uso");
  EXPECT_EQ(fs::file_size(local.file("g.zip")), 2u << 20);
}

TEST_F(FtpClientTest, UploadsBytesReplacingAFileOfTheCurrentFolder) {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 256);
  writeFile(served / "foto.jpg", "old");
  net::FtpClient ftp;
  ftp.setSettings(account());
  int afterPut = 0;
  ftp.onAfterPut = [&] { ++afterPut; };
  ftp.connect();
  ftp.changeDir(remote);
  ftp.put(bytes, "foto.jpg");
  ftp.put("", "vazio.txt");
  std::ifstream in(served / "foto.jpg", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(fs::file_size(served / "vazio.txt"), 0u);
  EXPECT_EQ(afterPut, 2);
  EXPECT_THROW(ftp.put("x", "pasta que nao existe/a.txt"), net::FtpError);
}

// Active mode: the server opens the data connections, so a database host whose firewall opens
// only port 21 (this account is refused PASV and EPSV) still serves the backups and the updates.
TEST_F(FtpClientTest, TransfersInActiveModeWhereThePassiveModeIsRefused) {
  const std::string user = "sem_passivo_" + std::to_string(::getpid());
  const fs::path home = ftpServer().root / user;
  fs::remove_all(home);
  fs::create_directories(home / "bin");
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 11 % 256);
  writeFile(home / "bin" / "Tessovarin.zip", bytes);
  net::FtpSettings settings = account();
  settings.user = user;
  net::FtpClient ftp;
  ftp.setSettings(settings);
  ftp.connect();
  ftp.changeDir("bin");
  EXPECT_EQ(ftp.size("Tessovarin.zip"), 70000);
  EXPECT_NO_THROW(ftp.get("Tessovarin.zip", local.file("Tessovarin.zip")));
  EXPECT_NO_THROW(ftp.put(bytes, "enviado.bin"));
  ftp.disconnect();
  EXPECT_EQ(testsupport::readWholeFile(local.file("Tessovarin.zip")), bytes);
  EXPECT_EQ(testsupport::readWholeFile((home / "bin" / "enviado.bin").string()), bytes);
  fs::remove_all(home);
}

// Every verb through the one web-API request: headers both ways, the body-less DELETE,
// credentials only after a challenge, and line breaks kept out of the request's head.
TEST(HttpRequestTest, SendsWhatWasAskedAndKeepsTheAnswersHeaders) {
  testsupport::HttpStub stub;
  stub.push({201, "{\"id\":1}", "application/json", {{"X-Total", "7"}}});
  net::HttpRequest post;
  post.method = "POST";
  post.url = stub.url() + "/wp-json/wc/v3/products?consumer_key=a%2Bb";
  post.headers = {{"Content-Type", "application/json"}};
  post.body = "{\"name\":\"x\"}";
  net::HttpResponse r;
  std::string error;
  ASSERT_TRUE(net::httpRequest(post, {}, r, error)) << error;
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.statusText, "Created");
  EXPECT_EQ(r.body, "{\"id\":1}");
  bool total = false;
  for (const auto& [name, value] : r.headers) total = total || (name == "X-Total" && value == "7");
  EXPECT_TRUE(total);

  net::HttpRequest del;
  del.method = "DELETE";
  del.url = stub.url() + "/wp-json/wc/v3/products/5?force=true";
  ASSERT_TRUE(net::httpRequest(del, {}, r, error)) << error;

  const auto seen = stub.received();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/wp-json/wc/v3/products?consumer_key=a%2Bb");
  EXPECT_EQ(seen[0].body, "{\"name\":\"x\"}");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_FALSE(seen[1].hasHeader("Content-Type"));
  EXPECT_FALSE(seen[1].hasHeader("Authorization"));

  for (const auto& bad : {std::pair<std::string, std::string>{"X-A", "1\r\nX-Injected: 2"},
                          std::pair<std::string, std::string>{"X-B\n", "1"}}) {
    net::HttpRequest evil;
    evil.url = stub.url() + "/";
    evil.headers = {bad};
    EXPECT_FALSE(net::httpRequest(evil, {}, r, error));
    EXPECT_NE(error.find("quebra de linha"), std::string::npos) << error;
  }
  EXPECT_EQ(stub.received().size(), 2u);
}

TEST(HttpRequestTest, OffersCredentialsOnlyWhenChallenged) {
  testsupport::HttpStub stub;
  stub.push({401, "", "text/plain", {{"WWW-Authenticate", "Basic realm=\"soap\""}}});
  stub.push({200, "<ok/>", "text/xml", {}});
  net::HttpRequest soap;
  soap.method = "POST";
  soap.url = stub.url() + "/api/v2_soap";
  soap.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
  soap.body = "<x/>";
  soap.user = "usuario";
  soap.password = "chave";
  net::HttpResponse r;
  std::string error;
  ASSERT_TRUE(net::httpRequest(soap, {}, r, error)) << error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<ok/>");
  const auto seen = stub.received();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].hasHeader("Authorization"));
  EXPECT_EQ(seen[1].header("Authorization"), "Basic dXN1YXJpbzpjaGF2ZQ==");
  EXPECT_EQ(seen[1].body, "<x/>");

  net::HttpRequestOptions quick;
  quick.connectTimeoutMs = 2000;
  quick.timeoutMs = 2000;
  soap.url = "http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/";
  EXPECT_FALSE(net::httpRequest(soap, quick, r, error));
  EXPECT_FALSE(error.empty());
}

TEST(HttpGetTest, GetsThePageAndReportsAnUnreachableHost) {
  httplib::Server server;
  std::string seen;
  server.Get("/seta_ip.php", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.target;
    res.set_content("ok", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  net::HttpResponse r;
  std::string error;
  ASSERT_TRUE(
      net::httpGet("http://127.0.0.1:" + std::to_string(port) + "/seta_ip.php?cliente=A%20B", {}, r, error))
      << error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  EXPECT_EQ(seen, "/seta_ip.php?cliente=A%20B");
  server.stop();
  t.join();

  net::HttpGetOptions quick;
  quick.connectTimeoutMs = 2000;
  quick.timeoutMs = 2000;
  EXPECT_FALSE(
      net::httpGet("http://127.0.0.1:" + std::to_string(ftpServer().closedPort) + "/", quick, r, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
