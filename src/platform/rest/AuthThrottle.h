#pragma once
// Failed logins per client address: a log line per address and minute with their count (never
// what the client sent), logged when the minute ends, and for an address that keeps failing, a
// growing wait before each of its next attempts is answered, so guessing the password from one
// address is slow while every other address is served at once. Thread-safe; the log is called
// outside the lock.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace rest {

struct AuthThrottleSettings {
  // Failures of one address within a window before its attempts wait.
  int freeFailures = 10;
  std::chrono::seconds window{60};
  // The wait after the free failures, doubled with every further failure up to the longest.
  std::chrono::milliseconds firstDelay{250};
  std::chrono::milliseconds longestDelay{8000};
  // Addresses followed at once; beyond, a new address is not followed.
  std::size_t maxAddresses = 4096;
};

// What wakes the throttle when an address's minute ends, so its count is logged even when the
// address sends nothing more. Tests hand one they fire by hand.
class AuthThrottleTimer {
 public:
  virtual ~AuthThrottleTimer() = default;
  // The handler the timer calls; set once by the throttle before any wakeAt.
  virtual void setHandler(std::function<void()> handler) = 0;
  // Calls the handler once when the throttle's clock reaches `when`, on the timer's own thread;
  // replaces the request before it. Thread-safe; never calls the handler from inside wakeAt. The
  // destructor returns once no call of the handler runs or will run.
  virtual void wakeAt(std::chrono::steady_clock::time_point when) = 0;
};

// A timer on std::chrono::steady_clock with a thread of its own, idle while nothing is due.
std::unique_ptr<AuthThrottleTimer> steadyAuthThrottleTimer();

class AuthThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Log = std::function<void(const std::string& line)>;

  // `timer` must follow the same clock as `now`.
  explicit AuthThrottle(Log log, Clock now = std::chrono::steady_clock::now,
                        AuthThrottleSettings settings = AuthThrottleSettings(),
                        std::unique_ptr<AuthThrottleTimer> timer = steadyAuthThrottleTimer());
  // Stops the timer; logs nothing (flush() does).
  ~AuthThrottle();
  AuthThrottle(const AuthThrottle&) = delete;
  AuthThrottle& operator=(const AuthThrottle&) = delete;

  struct Decision {
    // How long to hold the attempt before it is answered (or goes on), whatever its outcome.
    std::chrono::milliseconds delay{0};
    // The address has more attempts waiting than the longest wait allows: refuse this one
    // without looking at its credentials.
    bool refuseUnchecked = false;
  };
  // An attempt from `address` whose credentials are about to be checked.
  Decision attempt(const std::string& address);
  // The outcome of that check (a refused unchecked attempt counts as failed).
  void failed(const std::string& address);

  // Logs the counts not logged yet (at server stop).
  void flush();
  // Logs the counts of the minutes that are over (the timer's handler).
  void expire();

 private:
  struct Address {
    std::chrono::steady_clock::time_point windowStart;
    std::chrono::steady_clock::time_point notBefore;  // the last waiting attempt's answer time
    int failures = 0;
  };
  std::string line(const std::string& address, int failures) const;
  // Ends the windows that are over, collecting their lines, and asks the timer for the end of the
  // first one left; mutex held.
  void sweep(std::chrono::steady_clock::time_point now, std::vector<std::string>& lines, bool all);

  const Log log_;
  const Clock now_;
  const AuthThrottleSettings settings_;
  std::mutex mutex_;
  std::unordered_map<std::string, Address> addresses_;
  // When the timer will wake the throttle; none when no wake is needed.
  std::optional<std::chrono::steady_clock::time_point> wakeAt_;
  // Last, so it stops before the rest goes.
  std::unique_ptr<AuthThrottleTimer> timer_;
};

}  // namespace rest
