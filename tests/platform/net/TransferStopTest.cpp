// A stop of the program ends every libcurl transfer under way soon after its grace, also one that
// waits on a peer that took the connection and never answers; without a stop the same transfer
// waits for its own time-out.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/core/StopRequest.h"
#include "platform/net/FtpClient.h"
#include "platform/net/HttpClient.h"
#include "platform/net/SmtpClient.h"
#include "platform/net/TransferStop.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// Listens on 127.0.0.1: the kernel completes every connection, and nothing is ever sent on it.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPeer() { ::close(fd_); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// One transfer of each client against the silent peer, each with a time-out of timeoutMs; the
// error it ended with ("" for success).
struct Transfer {
  const char* name;
  std::function<std::string(int port, long timeoutMs)> run;
};

const Transfer kTransfers[] = {
    {"HTTP request",
     [](int port, long timeoutMs) {
       net::HttpRequest request;
       request.method = "POST";
       request.url = "http://127.0.0.1:" + std::to_string(port) + "/wp-json/wc/v3/products/1";
       request.body = "{}";
       net::HttpResponse response;
       std::string error;
       return net::httpRequest(request, {5000, timeoutMs}, response, error) ? std::string() : error;
     }},
    {"HTTP GET",
     [](int port, long timeoutMs) {
       net::HttpResponse response;
       std::string error;
       return net::httpGet("http://127.0.0.1:" + std::to_string(port) + "/", {5000, timeoutMs}, response,
                           error)
                  ? std::string()
                  : error;
     }},
    {"FTP login",
     [](int port, long timeoutMs) {
       net::FtpClient ftp;
       ftp.setSettings({"127.0.0.1", port, "u", "p", 5000, timeoutMs, 60});
       try {
         ftp.connect();
       } catch (const net::FtpError& e) {
         return std::string(e.what());
       }
       return std::string();
     }},
    {"SMTP sending",
     [](int port, long timeoutMs) {
       net::SmtpSettings settings;
       settings.host = "127.0.0.1";
       settings.port = port;
       settings.timeoutMs = timeoutMs;
       net::MailMessage message;
       message.from = {"servidor@loja.com.br", ""};
       message.to = {{"admin@loja.com.br", ""}};
       message.subject = "Teste";
       message.htmlBody = "<p>Teste</p>";
       std::string error;
       return net::SmtpClient().send(settings, message, error) ? std::string() : error;
     }},
};

class TransferStopTest : public ::testing::Test {
 protected:
  void SetUp() override { core::resetStopRequestForTests(); }
  void TearDown() override { core::resetStopRequestForTests(); }
  SilentPeer peer;
};

TEST_F(TransferStopTest, AStopEndsATransferThatWaitsOnAPeerThatNeverAnswers) {
  for (const Transfer& t : kTransfers) {
    SCOPED_TRACE(t.name);
    core::resetStopRequestForTests();
    auto transfer = std::async(std::launch::async, t.run, peer.port(), 120000L);
    // Under way (connected and waiting) before the stop comes.
    EXPECT_EQ(transfer.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    const auto stop = Clock::now();
    core::requestStop();
    ASSERT_EQ(transfer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_GE(Clock::now() - stop, std::chrono::milliseconds(core::kStopGrace));
    EXPECT_EQ(transfer.get(), net::kErroTransferenciaInterrompida);
  }
}

TEST_F(TransferStopTest, WithoutAStopATransferEndsByItsOwnTimeOut) {
  for (const Transfer& t : kTransfers) {
    SCOPED_TRACE(t.name);
    const std::string error = t.run(peer.port(), 1500);
    EXPECT_NE(error, "");
    EXPECT_THAT(error, Not(HasSubstr("interrompida")));
  }
}

}  // namespace
