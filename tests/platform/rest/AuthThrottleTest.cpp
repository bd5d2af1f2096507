// Failed logins per address on a clock the test moves: free failures, then waits that grow and
// queue one after the other, other addresses untouched, one log line per address and window.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/rest/AuthThrottle.h"

namespace {

using namespace std::chrono_literals;

class AuthThrottleTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  std::vector<std::string> lines;
  rest::AuthThrottle throttle{[this](const std::string& l) { lines.push_back(l); }, [this] { return now; }};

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

}  // namespace
