// The REST server against hostile clients on loopback: clients that pipeline and never read, huge
// and trickled bodies, floods of line ends, bodies without credentials, crooked chunk framing.
// After each probe a normal request is still answered at once, and memory stays bounded.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/rest/RawHttp.h"
#include "platform/rest/ServicePooler.h"
#include "support/PicoMemoria.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RawConnection;

// Clients that send wrong credentials come from an address of their own, which the server slows
// down; the normal requests come from 127.0.0.1.
const std::string kAttacker = "127.0.0.3";

// One event: Eco answers its Texto and how many parameters the request brought.
class EcoModule : public rest::ServerMethodModule {
 public:
  EcoModule() {
    rest::ServerEvent eco;
    eco.name = "Eco";
    eco.params = {{"Texto", rest::ovString, rest::pdIn}, {"Saida", rest::ovString, rest::pdOut}};
    eco.onReply = [](rest::Params& p, std::string&) {
      p.byName("Saida").setAsString(p.byName("Texto").asString() + "|" + std::to_string(p.items().size()));
    };
    events_.add(eco);
  }
  rest::ServerEvents& events() override { return events_; }

 private:
  rest::ServerEvents events_;
};

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class HostileClients : public ::testing::Test {
 protected:
  void start(rest::HttpServerOptions options = rest::HttpServerOptions()) {
    server.stop();
    options.port = 0;
    server.setHttpOptions(options);
    server.setServerMethodClass([] { return std::make_unique<EcoModule>(); });
    server.setAuthentication("usuario", "senha");
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
  }
  void SetUp() override { start(); }

  std::string authorization() const {
    return "Authorization: " + testsupport::basicAuth("usuario", "senha") + "\r\n";
  }
  std::string get(const std::string& texto, bool withCredentials = true) const {
    return "GET /Eco?Texto=" + texto + " HTTP/1.1\r\nHost: x\r\n" + (withCredentials ? authorization() : "") +
           "\r\n";
  }

  // A normal request on a new connection gets its usual answer, well within the bound that tells
  // a stalled server from a busy one.
  void expectServing(const std::string& context) {
    SCOPED_TRACE(context);
    RawConnection c(server.port());
    ASSERT_TRUE(c.ok());
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.send(get("vivo")));
    auto res = c.read(10s);
    ASSERT_TRUE(res) << "no answer";
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"Saida":"vivo|2"})");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  }

  rest::ServicePooler server;
};

// Clients that pipeline requests as fast as the server takes them and never read: no handler
// slot waits on them, and each is closed once its unread answers pile up.
TEST_F(HostileClients, PipeliningClientsThatNeverReadHoldNoSlot) {
  // Wrong credentials pipelined here test the answers' bound; how failures slow an address down is
  // the subject of its own test.
  rest::AuthThrottleSettings unthrottled;
  unthrottled.freeFailures = 1 << 30;
  server.setAuthThrottle(unthrottled);
  // A smaller bound and write time than the defaults (1 MiB, 60 s), so that 64 clients reach them
  // quickly.
  rest::HttpServerOptions options;
  options.maxPendingAnswerBytes = 64 * 1024;
  options.writeTimeout = 2s;
  start(options);
  struct Case {
    const char* name;
    int clients;
    bool credentials;
  } cases[] = {{"33 without credentials", 33, false},
               {"64 without credentials", 64, false},
               {"33 with credentials", 33, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string burst;
    for (int i = 0; i < 64; ++i) burst += get("x", c.credentials);
    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < c.clients; ++i) {
      readers.push_back(std::make_unique<RawConnection>(server.port(), 4096, kAttacker));
      ASSERT_TRUE(readers.back()->ok());
      // A server that takes no request for this long has stopped reading: the fault itself.
      readers.back()->setSendTimeout(30s);
    }
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (auto& r : readers)
      senders.emplace_back([&, connection = r.get()] {
        // Sends until the server resets the connection; 32 MiB of requests is more than the
        // socket buffers hold, so the server must read them, and its answers pass the bound.
        for (std::size_t sent = 0; sent < 32u * 1024 * 1024; sent += burst.size())
          if (!connection->send(burst)) {
            if (errno == ECONNRESET || errno == EPIPE) ++refused;  // not a send that timed out
            return;
          }
      });
    std::this_thread::sleep_for(300ms);
    expectServing("while they pipeline");
    for (auto& t : senders) t.join();
    EXPECT_EQ(refused, c.clients) << "every client ended by the server";
    expectServing("after them");
  }
}

// A huge chunked body is read once, byte by byte: refused at the size limit within seconds; many
// parameters cost linear time.
TEST_F(HostileClients, BigBodiesCostTimeInProportionToTheirSize) {
  {
    SCOPED_TRACE("200 MB chunked");
    RawConnection c(server.port());
    ASSERT_TRUE(c.send("POST /Eco HTTP/1.1\r\nHost: x\r\n" + authorization() +
                       "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "100000\r\n" + std::string(1 << 20, 'a') + "\r\n";
    const double cpuBefore = cpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    std::thread sender([&] {
      for (int i = 0; i < 200; ++i)
        if (!c.send(chunk)) return;
      c.send("0\r\n\r\n");
    });
    auto res = c.read(60s);
    sender.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_EQ(res->body, "Request body too large");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);
    EXPECT_LT(cpuSeconds() - cpuBefore, 30.0) << "client and server together";
  }
  expectServing("after the chunked body");
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "100,000 parameters, chunked in small pieces" : "100,000 parameters");
    std::string form = "Texto=muitos";
    for (int i = 0; i < 100000; ++i) form += "&p" + std::to_string(i) + "=" + std::to_string(i);
    std::string body;
    if (chunked) {
      char size[16];
      for (std::size_t pos = 0; pos < form.size(); pos += 10) {
        const std::string piece = form.substr(pos, 10);
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        body += size + piece + "\r\n";
      }
      body += "0\r\n\r\n";
    } else {
      body = form;
    }
    RawConnection c(server.port());
    ASSERT_TRUE(c.send("POST /Eco HTTP/1.1\r\nHost: x\r\n" + authorization() +
                       "Content-Type: application/x-www-form-urlencoded\r\n" +
                       (chunked ? "Transfer-Encoding: chunked\r\n"
                                : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                       "\r\n" + body));
    auto res = c.read(60s);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"Saida":"muitos|100002"})");
    expectServing("after many parameters");
  }
}

// Line ends before a request line count as its header: their number against the header limit,
// their trickle against the header time.
TEST_F(HostileClients, LineEndsBeforeTheRequestLineCountAsHeader) {
  rest::HttpServerOptions options;
  options.headerTimeout = 1000ms;
  start(options);
  {
    SCOPED_TRACE("a flood of CR LF");
    RawConnection c(server.port());
    std::string flood;
    for (int i = 0; i < 256 * 1024; ++i) flood += "\r\n";
    c.setSendTimeout(5s);
    c.send(flood);
    auto res = c.read(10s);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 431);
    EXPECT_TRUE(c.closedWithin(10s));
  }
  expectServing("after the flood");
  {
    SCOPED_TRACE("CR LF trickled");
    RawConnection c(server.port());
    std::optional<testsupport::RawResponse> res;
    for (int i = 0; i < 50 && !(res = c.read(200ms)); ++i) c.send("\r\n");
    ASSERT_TRUE(res) << "no answer while trickling";
    EXPECT_EQ(res->status, 408);
  }
  expectServing("after the trickle");
  {
    SCOPED_TRACE("a stray line end between kept-alive requests is no request");
    RawConnection c(server.port());
    ASSERT_TRUE(c.send(get("a") + "\r\n"));
    ASSERT_TRUE(c.read());
    EXPECT_FALSE(c.read(1500ms)) << "no 408 for an idle client";
    ASSERT_TRUE(c.send(get("b")));
    auto res = c.read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
}

// Credentials are checked before any body is read; bodies held at once have a bound.
TEST_F(HostileClients, BodiesAreReadOnlyForTheRightCredentialsAndWithinTheirBound) {
  {
    SCOPED_TRACE("eight bodies of 127 MiB without credentials");
    const std::int64_t peakBefore = testsupport::statusKiB("VmHWM");
    const std::string piece(1 << 20, 'x');
    std::vector<std::thread> clients;
    std::atomic<int> refused{0};
    for (int i = 0; i < 8; ++i)
      clients.emplace_back([&, i] {
        RawConnection c(server.port(), 0, kAttacker);
        c.setSendTimeout(5s);
        const std::string head = i % 2 ? "Transfer-Encoding: chunked\r\n" : "Content-Length: 133169152\r\n";
        c.send("POST /Eco HTTP/1.1\r\nHost: x\r\nAuthorization: Basic eDp5\r\n" + head + "\r\n");
        // The refusal comes at the end of the headers; the body sent after it is dropped.
        auto res = c.read(10s);
        for (int m = 0; m < 127; ++m)
          if (!c.send(i % 2 ? "100000\r\n" + piece + "\r\n" : piece)) break;
        if (res && res->status == 401 && c.closedWithin(10s)) ++refused;
      });
    for (auto& t : clients) t.join();
    EXPECT_EQ(refused, 8);
    if (testsupport::kPeakMemoryIsMeaningful) {
      EXPECT_LT(testsupport::statusKiB("VmHWM") - peakBefore, 64 * 1024) << "KiB more at the peak";
    }
  }
  expectServing("after the bodies without credentials");

  rest::HttpServerOptions options;
  options.limits.maxBodyBytes = 32 * 1024 * 1024;
  options.maxBodiesHeldBytes = 48 * 1024 * 1024;
  start(options);
  const auto post = [&](std::size_t length) {
    return "POST /Eco HTTP/1.1\r\nHost: x\r\n" + authorization() +
           "Content-Type: text/plain\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  const std::size_t length = 32 * 1024 * 1024;
  RawConnection first(server.port());
  ASSERT_TRUE(first.send(post(length)));
  // More than the socket buffers hold: once sent, the server is surely reading this body.
  ASSERT_TRUE(first.send(std::string(24 * 1024 * 1024, 'a')));
  {
    SCOPED_TRACE("a second body beyond the bound");
    RawConnection second(server.port());
    ASSERT_TRUE(second.send(post(length) + "bbbb"));
    auto res = second.read(10s);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_NE(res->body.find("too many request bodies in memory"), std::string::npos) << res->body;
  }
  expectServing("while a big body arrives");
  ASSERT_TRUE(first.send(std::string(length - 24 * 1024 * 1024, 'a')));
  auto done = first.read(30s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200);
  {
    SCOPED_TRACE("the bound is free again");
    RawConnection again(server.port());
    ASSERT_TRUE(again.send(post(length) + std::string(length, 'c')));
    auto res = again.read(30s);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
}

// Failed logins are logged once a minute per address with their count and never with what was
// sent; an address that keeps failing waits for its answers (on a timer, no slot), others do not.
TEST_F(HostileClients, FailedLoginsAreLoggedOncePerMinuteAndSlowTheirAddressOnly) {
  std::mutex linesMutex;
  std::vector<std::string> lines;
  std::atomic<int> minutesLater{0};
  server.setLog([&](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  });
  rest::AuthThrottleSettings settings;
  settings.freeFailures = 3;
  settings.firstDelay = 2000ms;
  settings.longestDelay = 4000ms;
  server.setAuthThrottle(
      settings, [&] { return std::chrono::steady_clock::now() + std::chrono::minutes(minutesLater.load()); });
  start();
  const std::string guess = "GET /Eco?Texto=x HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                            testsupport::basicAuth("usuario", "Chute-Secreto") + "\r\n\r\n";
  RawConnection guesser(server.port(), 0, kAttacker);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(guesser.send(guess));
    auto res = guesser.read(5s);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
  }
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(guesser.send(guess));
  expectServing("another address while the guess waits");
  {
    SCOPED_TRACE("32 more guesses at once hold no slot");
    std::vector<std::unique_ptr<RawConnection>> more;
    for (int i = 0; i < 32; ++i) {
      more.push_back(std::make_unique<RawConnection>(server.port(), 0, kAttacker));
      ASSERT_TRUE(more.back()->send(guess));
    }
    expectServing("with 33 guesses waiting");
    for (auto& c : more) {
      auto res = c->read(10s);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 401);
    }
  }
  auto res = guesser.read(10s);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 2000ms) << "the fourth guess waited";

  // A minute later the address starts afresh, and its count is logged once.
  minutesLater = 1;
  ASSERT_TRUE(guesser.send(guess));
  res = guesser.read(5s);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  {
    std::lock_guard lock(linesMutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Servidor REST: 36 falhas de autenticação de 127.0.0.3 em 60 segundos");
  }
  // The stop logs the new minute's failure; no line holds what the client sent.
  server.stop();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Servidor REST: 1 falha de autenticação de 127.0.0.3 em 60 segundos");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("Chute"), std::string::npos);
    EXPECT_EQ(line.find(testsupport::basicAuth("usuario", "Chute-Secreto").substr(6)), std::string::npos);
  }
}

// A request with no Authorization header at all (a monitor, a client's first try before the
// challenge) is challenged and is no failed login; a wrong password and a malformed or non-Basic
// header still are.
TEST_F(HostileClients, RequestsWithoutCredentialsAreChallengedAndSlowNoOne) {
  std::mutex linesMutex;
  std::vector<std::string> lines;
  server.setLog([&](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  });
  // The served number of free failures; any wait at all would take 30 s.
  rest::AuthThrottleSettings settings;
  settings.firstDelay = 30s;
  settings.longestDelay = 30s;
  server.setAuthThrottle(settings);
  start();
  const auto ask = [&](const std::string& authorization) {
    RawConnection c(server.port(), 0, kAttacker);
    EXPECT_TRUE(c.send("GET /Eco?Texto=x HTTP/1.1\r\nHost: x\r\n" + authorization + "\r\n"));
    auto res = c.read(20s);
    return res ? *res : testsupport::RawResponse{};
  };
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    const auto res = ask("");
    ASSERT_EQ(res.status, 401) << i;
    EXPECT_EQ(res.header("WWW-Authenticate").rfind("Basic realm=", 0), 0u);
  }
  const auto right = ask(authorization());
  EXPECT_EQ(right.status, 200);
  EXPECT_EQ(right.body, R"({"Saida":"x|2"})");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 15s) << "no throttle wait was applied";

  for (const std::string& header :
       {"Authorization: " + testsupport::basicAuth("usuario", "errada") + "\r\n",
        std::string("Authorization: Basic !!!\r\n"), std::string("Authorization: Bearer abc\r\n"),
        std::string("Authorization:\r\n")})
    EXPECT_EQ(ask(header).status, 401) << header;
  server.stop();
  std::lock_guard lock(linesMutex);
  EXPECT_EQ(lines,
            std::vector<std::string>{"Servidor REST: 4 falhas de autenticação de 127.0.0.3 em 60 segundos"});
}

// Framing a proxy in front of the server could read differently is refused.
TEST_F(HostileClients, CrookedFramingIsRefused) {
  const std::string head =
      "POST /Eco HTTP/1.1\r\nHost: x\r\n" + authorization() + "Content-Type: text/plain\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"chunk size smaller than its data",
       head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n0\r\n\r\n"},
      {"blank after the size", head + "Transfer-Encoding: chunked\r\n\r\n3 \r\nabc\r\n0\r\n\r\n"},
      {"blank before the size", head + "Transfer-Encoding: chunked\r\n\r\n 3\r\nabc\r\n0\r\n\r\n"},
      {"blank inside the size", head + "Transfer-Encoding: chunked\r\n\r\n1 0\r\nabc\r\n0\r\n\r\n"},
      {"trailer line without a colon",
       head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Fim\r\n\r\n"},
      {"two Transfer-Encoding lines",
       head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
      {"bare CR in a header value", head + "X-Nota: a\rb\r\nContent-Length: 3\r\n\r\nabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection raw(server.port());
    ASSERT_TRUE(raw.send(c.bytes));
    auto res = raw.read(10s);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(raw.closedWithin(10s));
    expectServing(c.name);
  }
}

}  // namespace
