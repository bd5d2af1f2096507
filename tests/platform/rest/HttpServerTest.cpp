// The HTTP server's event loops: a handler that takes long holds up no other connection, neither
// one of another loop nor one that shares its loop.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/rest/HttpServer.h"
#include "platform/rest/RawHttp.h"

namespace {

using namespace std::chrono_literals;

TEST(HttpServer, ALongHandlerHoldsUpNoConnectionOfItsLoop) {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false;
  rest::HttpServer server;
  rest::HttpServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  options.threads = 2;  // two slots, so two loops: the first and third connections share one
  std::string error;
  ASSERT_TRUE(server.start(
      options,
      [&](const rest::HttpRequest& request, rest::HttpResponse& response) {
        if (request.target == "/hold") {
          std::unique_lock lock(mutex);
          held = true;
          changed.notify_all();
          changed.wait_for(lock, 20s, [&] { return released; });
        }
        response.body = "ok";
      },
      error))
      << error;
  const std::string get = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::unique_ptr<testsupport::RawConnection>> connections;
  for (int i = 0; i < 3; ++i) {  // one by one, so that they reach the loops in turn
    connections.push_back(std::make_unique<testsupport::RawConnection>(server.port()));
    ASSERT_TRUE(connections.back()->send(get));
    ASSERT_TRUE(connections.back()->read());
  }
  ASSERT_TRUE(connections[0]->send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return held; }));
  }
  for (const int other : {1, 2}) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(connections[other]->send(get));
    auto res = connections[other]->read(5s);
    EXPECT_TRUE(res && res->body == "ok") << "connection " << other;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "connection " << other;
  }
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  auto res = connections[0]->read(10s);
  EXPECT_TRUE(res && res->body == "ok");
}

}  // namespace
