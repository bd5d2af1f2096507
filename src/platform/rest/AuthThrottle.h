#pragma once
// Failed logins per client address: a log line per address and minute with their count (never
// what the client sent), and for an address that keeps failing, a growing wait before each of its
// next attempts is answered, so guessing the password from one address is slow while every other
// address is served at once. Thread-safe; the log is called outside the lock.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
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

class AuthThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Log = std::function<void(const std::string& line)>;

  explicit AuthThrottle(Log log, Clock now = std::chrono::steady_clock::now,
                        AuthThrottleSettings settings = AuthThrottleSettings());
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

 private:
  struct Address {
    std::chrono::steady_clock::time_point windowStart;
    std::chrono::steady_clock::time_point notBefore;  // the last waiting attempt's answer time
    int failures = 0;
  };
  std::string line(const std::string& address, int failures) const;
  // Ends the windows that are over, collecting their lines; mutex held.
  void sweep(std::chrono::steady_clock::time_point now, std::vector<std::string>& lines, bool all);

  const Log log_;
  const Clock now_;
  const AuthThrottleSettings settings_;
  std::mutex mutex_;
  std::unordered_map<std::string, Address> addresses_;
  std::chrono::steady_clock::time_point nextSweep_{};
};

}  // namespace rest
