// Failed logins per address on a clock the test moves: free failures, then waits that grow and
// queue one after the other, other addresses untouched, one log line per address and window.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rest/AuthThrottle.h"

namespace {

using namespace std::chrono_literals;

// A timer the test fires by hand; it records what the throttle asked for.
class HandTimer : public rest::AuthThrottleTimer {
 public:
  explicit HandTimer(std::vector<std::chrono::steady_clock::time_point>& requests) : requests_(requests) {}
  void setHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
  void wakeAt(std::chrono::steady_clock::time_point when) override { requests_.push_back(when); }
  void fire() { handler_(); }

 private:
  std::vector<std::chrono::steady_clock::time_point>& requests_;
  std::function<void()> handler_;
};

class AuthThrottleTest : public ::testing::Test {
 protected:
  const std::chrono::steady_clock::time_point start{std::chrono::hours(1000)};
  std::chrono::steady_clock::time_point now = start;
  std::vector<std::string> lines;
  std::vector<std::chrono::steady_clock::time_point> wakeRequests;
  HandTimer* timer = nullptr;
  rest::AuthThrottle throttle{[this](const std::string& l) { lines.push_back(l); }, [this] { return now; },
                              rest::AuthThrottleSettings(),
                              [this] {
                                auto t = std::make_unique<HandTimer>(wakeRequests);
                                timer = t.get();
                                return t;
                              }()};

  // An attempt that fails; its wait.
  std::chrono::milliseconds fail(const std::string& address) {
    const auto decision = throttle.attempt(address);
    throttle.failed(address);
    return decision.refuseUnchecked ? -1ms : decision.delay;
  }
};

TEST_F(AuthThrottleTest, AnAddressThatKeepsFailingWaitsLongerAndLongerOthersNever) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fail("10.0.0.1"), 0ms) << i;
  EXPECT_EQ(fail("10.0.0.1"), 250ms);
  now += 250ms;
  EXPECT_EQ(fail("10.0.0.1"), 500ms);
  now += 500ms;
  EXPECT_EQ(fail("10.0.0.1"), 1000ms);
  // Another address, and the right password from it, wait for nothing.
  EXPECT_EQ(fail("10.0.0.2"), 0ms);
  EXPECT_EQ(throttle.attempt("10.0.0.3").delay, 0ms);
  // Attempts sent at once from many connections queue behind each other, up to the longest wait;
  // beyond it they are refused unchecked.
  now += 1000ms;
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 6; ++i) waits.push_back(fail("10.0.0.1"));
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{2000ms, 6000ms, -1ms, -1ms, -1ms, -1ms}));
  EXPECT_TRUE(lines.empty()) << "nothing logged within the minute";
}

TEST_F(AuthThrottleTest, OneLinePerAddressAndMinuteWithTheCount) {
  for (int i = 0; i < 25; ++i) fail("10.0.0.1");
  fail("10.0.0.2");
  now += 59s;
  throttle.attempt("10.0.0.9");
  EXPECT_TRUE(lines.empty());
  now += 2s;
  // The next attempt of the address ends its minute: counted, and free again.
  EXPECT_EQ(throttle.attempt("10.0.0.1").delay, 0ms);
  EXPECT_EQ(lines,
            std::vector<std::string>{"Servidor REST: 25 falhas de autenticação de 10.0.0.1 em 60 segundos"});
  lines.clear();
  fail("10.0.0.1");
  // At stop, whatever was not logged yet.
  throttle.flush();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Servidor REST: 1 falha de autenticação de 10.0.0.1 em 60 segundos",
                                      "Servidor REST: 1 falha de autenticação de 10.0.0.2 em 60 segundos"}));
}

TEST_F(AuthThrottleTest, AMinuteThatEndsIsLoggedByTheTimerThoughItsAddressSendsNothingMore) {
  for (int i = 0; i < 5; ++i) fail("10.0.0.1");
  now += 30s;
  fail("10.0.0.2");
  ASSERT_EQ(wakeRequests, (std::vector{start + 60s}));
  // The attack stopped: the timer alone ends the first minute, then asks for the second one's end.
  now = start + 60s;
  timer->fire();
  EXPECT_EQ(lines,
            std::vector<std::string>{"Servidor REST: 5 falhas de autenticação de 10.0.0.1 em 60 segundos"});
  EXPECT_EQ(wakeRequests, (std::vector{start + 60s, start + 90s}));
  now = start + 90s;
  timer->fire();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Servidor REST: 1 falha de autenticação de 10.0.0.2 em 60 segundos");
  // Nothing left to follow: no wake until the next failure, which arms one a minute on.
  EXPECT_EQ(wakeRequests.size(), 2u);
  now += 5min;
  fail("10.0.0.1");
  EXPECT_EQ(wakeRequests.back(), now + 60s);
  EXPECT_EQ(lines.size(), 2u);
}

// The timer the server uses, on the real clock, with a window short enough to wait for.
TEST(AuthThrottleSteadyTimer, LogsTheWindowWhenItEnds) {
  std::mutex mutex;
  std::condition_variable logged;
  std::vector<std::string> lines;
  rest::AuthThrottleSettings settings;
  settings.window = 1s;
  rest::AuthThrottle throttle(
      [&](const std::string& l) {
        std::lock_guard lock(mutex);
        lines.push_back(l);
        logged.notify_all();
      },
      std::chrono::steady_clock::now, settings);
  throttle.attempt("10.0.0.1");
  throttle.failed("10.0.0.1");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(logged.wait_for(lock, 30s, [&] { return !lines.empty(); }));
  EXPECT_EQ(lines,
            std::vector<std::string>{"Servidor REST: 1 falha de autenticação de 10.0.0.1 em 1 segundos"});
}

}  // namespace
