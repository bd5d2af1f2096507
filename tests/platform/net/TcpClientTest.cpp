// The TCP line client and its reader thread against the scale simulator on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/TcpClient.h"
#include "support/ScaleSimulator.h"
#include "support/SilentResolver.h"

namespace {

using testsupport::ScaleSimulator;
using testsupport::waitUntil;

// Shared fixture: a scale simulator on loopback, a client aimed at its port, and a reader thread.
// Status and disconnection callbacks append to events under the mutex, because they may run on the
// reader thread while the test thread takes snapshots. A disconnection seen on the reader's own
// thread is recorded as "disconnected (reader)".
class TcpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client.setHost("127.0.0.1");
    client.setPort(scale.port());
    client.setOnStatus([this](const std::string& s) { record("status " + s); });
    client.setOnDisconnected(
        [this] { record(std::string("disconnected") + (reader.onReaderThread() ? " (reader)" : "")); });
  }
  void record(const std::string& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  }
  // Copies under the lock, so checks never read events while a callback appends to them.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
  bool has(const std::string& e) {
    for (const auto& x : snapshot())
      if (x == e) return true;
    return false;
  }

  ScaleSimulator scale;
  net::TcpClient client;
  net::ReaderThread reader;
  std::mutex mutex;
  std::vector<std::string> events;
};

// Terminator CR, cap 20 bytes. The stream holds two frames, the second ending in two CRs, then 50
// x's, a CR and an unterminated tail. The reads give: the first frame; then the LF from the CR LF,
// at the head of the second frame; then an empty line for the extra CR; then the 50-byte line,
// flagged tooLong with no text. The tail waits until "!\r" arrives and completes it.
TEST_F(TcpClientTest, ReadsLinesUpToTheTerminator) {
  client.connect();
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(scale.waitForConnections(1));
  ASSERT_TRUE(
      scale.send("\x02"
                 "001\r\n\x02"
                 "002\r\r"));
  ASSERT_TRUE(scale.send(std::string(50, 'x') + "\rtail"));
  const auto read = [&] { return client.readLine('\r', 20); };
  auto l = read();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->text,
            "\x02"
            "001");
  EXPECT_EQ(read()->text,
            "\n\x02"
            "002");             // CR LF: the LF starts the next line
  EXPECT_EQ(read()->text, "");  // a lone CR
  l = read();
  EXPECT_TRUE(l->tooLong);  // over the cap: dropped whole
  EXPECT_EQ(l->text, "");
  scale.send("!\r");
  EXPECT_EQ(read()->text, "tail!");
  // A plain connect reports only these two status messages.
  EXPECT_EQ(snapshot(),
            (std::vector<std::string>{"status Connecting to 127.0.0.1:" + std::to_string(scale.port()) + ".",
                                      "status Connected."}));
}

// The reader loop stops itself once readLine returns nothing. After two lines the simulator drops
// the client. On run three the reader sees end of stream, the client turns disconnected, and the
// disconnection is reported on the reader thread. runs staying at 3 shows the loop body ran no
// more after requestStop.
TEST_F(TcpClientTest, EndOfStreamEndsTheReaderAndIsReportedOnItsThread) {
  std::atomic<int> lines{0}, runs{0};
  client.connect();
  ASSERT_TRUE(scale.waitForConnections(1));
  reader.start([&] {
    ++runs;
    if (client.readLine('\r', 100))
      ++lines;
    else
      reader.requestStop();
  });
  scale.send("a\rb\r");
  ASSERT_TRUE(waitUntil([&] { return lines == 2; }));
  scale.dropClient();
  ASSERT_TRUE(waitUntil([&] { return !reader.running(); }));
  EXPECT_FALSE(client.connected());
  EXPECT_TRUE(has("disconnected (reader)"));
  reader.stop();
  EXPECT_EQ(runs.load(), 3) << "no spinning after the end";
}

// shutdown wakes a readLine blocked with nothing to read, and that wake is not reported as a
// disconnection. Only the explicit disconnect afterwards reports Disconnecting, Disconnected and
// the disconnection callback. These arrive on the test thread, so without "(reader)", and the
// simulator then sees the socket closed.
TEST_F(TcpClientTest, ShutdownWakesABlockedReaderWithoutReportingADisconnection) {
  client.connect();
  std::atomic<bool> started{false}, ended{false};
  reader.start([&] {
    started = true;
    if (!client.readLine('\r', 100)) {
      ended = true;
      reader.requestStop();
    }
  });
  // Nothing is sent: the reader blocks (or is about to).
  ASSERT_TRUE(waitUntil([&] { return started.load(); }));
  client.shutdown();
  reader.stop();  // returns: the read was woken
  EXPECT_TRUE(ended);
  EXPECT_FALSE(has("disconnected (reader)"));
  client.disconnect();
  EXPECT_TRUE(has("status Disconnecting."));
  EXPECT_TRUE(has("status Disconnected."));
  EXPECT_TRUE(has("disconnected"));
  EXPECT_TRUE(waitUntil([&] { return scale.clientClosed(); }));
}

// With the listener gone, the error names host and port and ends with the system's refusal text.
// Ports 0, -1 and 65536, all outside 1 to 65535, throw TcpError as well.
TEST_F(TcpClientTest, RefusedAndBadPortsFailWithTheirReason) {
  scale.stopListening();
  try {
    client.connect();
    FAIL() << "connected";
  } catch (const net::TcpError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not connect to 127.0.0.1:" + std::to_string(scale.port()) + ": Connection refused");
  }
  EXPECT_FALSE(client.connected());
  for (int port : {0, -1, 65536}) {
    client.setPort(port);
    EXPECT_THROW(client.connect(), net::TcpError) << port;
  }
}

// The hanging listener never completes the connection, so only the 300 ms connect time-out can end
// it, and the error carries the time-out text.
TEST_F(TcpClientTest, AConnectThatHangsEndsAtItsTimeOut) {
  testsupport::HangingListener hanging;
  client.setPort(hanging.port());
  client.setConnectTimeout(300);
  const auto start = std::chrono::steady_clock::now();
  try {
    client.connect();
    FAIL() << "connected";
  } catch (const net::TcpError& e) {
    EXPECT_NE(std::string(e.what()).find("Connection timed out"), std::string::npos) << e.what();
  }
  // Far below the system's two-minute default, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The silent resolver never answers. With the default time-out, the lookup is given up after about
// 5 s (at least 4.9 s, under 10 s). A second connect with a 200 ms time-out must wait on the
// lookup still pending, so the resolver sees a single request.
TEST_F(TcpClientTest, ALookupThatNeverAnswersIsGivenUpWithinTheConnectTimeOut) {
  testsupport::SilentResolver silent;
  client.setResolver(silent.resolver());
  client.setHost("balanca.linha1");
  const auto give_up = [&] {
    const auto start = std::chrono::steady_clock::now();
    try {
      client.connect();
      ADD_FAILURE() << "connected";
    } catch (const net::TcpError& e) {
      EXPECT_EQ(std::string(e.what()), "Could not resolve balanca.linha1: name lookup timed out");
    }
    return std::chrono::steady_clock::now() - start;
  };
  // The default bound, the lookup included.
  const auto waited = give_up();
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(10));
  // A reconnect waits on the lookup still pending instead of starting another one.
  client.setConnectTimeout(200);
  give_up();
  EXPECT_EQ(silent.lookups(), 1);
  EXPECT_FALSE(client.connected());
}

// Work events report the bytes taken from the socket as running totals: begin with 0, then 3 after
// "abc", then 9 after the six bytes of "de\rfg\r". The second line is already buffered, so reading
// it adds no events.
TEST_F(TcpClientTest, ReadsRaiseWorkEventsForTheBytesTakenFromTheSocket) {
  client.setOnWorkBegin([this](net::WorkMode m, std::int64_t n) {
    record(std::string("begin ") + net::workModeText(m) + " " + std::to_string(n));
  });
  client.setOnWork([this](net::WorkMode m, std::int64_t n) {
    record(std::string("work ") + net::workModeText(m) + " " + std::to_string(n));
  });
  client.setOnWorkEnd([this](net::WorkMode m) { record(std::string("end ") + net::workModeText(m)); });
  client.connect();
  ASSERT_TRUE(scale.waitForConnections(1));
  const std::size_t before = snapshot().size();
  ASSERT_TRUE(scale.send("abc"));
  std::optional<net::TcpClient::Line> line;
  std::thread reading([&] { line = client.readLine('\r', 100); });
  // Waiting for begin and the first work event before sending the rest keeps the two socket reads
  // apart, which gives the totals 3 and 9.
  ASSERT_TRUE(waitUntil([&] { return snapshot().size() >= before + 2; }));
  ASSERT_TRUE(scale.send("de\rfg\r"));
  reading.join();
  EXPECT_EQ(line->text, "abcde");
  // The second line was already received: no socket work for it.
  EXPECT_EQ(client.readLine('\r', 100)->text, "fg");
  const auto events = snapshot();
  EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(before), events.end()),
            (std::vector<std::string>{"begin Read 0", "work Read 3", "work Read 9", "end Read"}));
}

}  // namespace
