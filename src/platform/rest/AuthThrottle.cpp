#include "platform/rest/AuthThrottle.h"

#include <algorithm>
#include <vector>

namespace rest {

namespace {

// How often the windows of all addresses are looked at, so a count is logged even when its
// address sends nothing more.
constexpr std::chrono::seconds kSweepEvery{10};

}  // namespace

AuthThrottle::AuthThrottle(Log log, Clock now, AuthThrottleSettings settings)
    : log_(std::move(log)), now_(std::move(now)), settings_(settings) {}

std::string AuthThrottle::line(const std::string& address, int failures) const {
  return "Servidor REST: " + std::to_string(failures) + (failures == 1 ? " falha" : " falhas") +
         " de autenticação de " + address + " em " + std::to_string(settings_.window.count()) + " segundos";
}

void AuthThrottle::sweep(std::chrono::steady_clock::time_point now, std::vector<std::string>& lines,
                         bool all) {
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    if (all || now - it->second.windowStart >= settings_.window) {
      if (it->second.failures > 0) lines.push_back(line(it->first, it->second.failures));
      it = addresses_.erase(it);
    } else {
      ++it;
    }
  }
}

AuthThrottle::Decision AuthThrottle::attempt(const std::string& address) {
  const auto now = now_();
  std::vector<std::string> lines;
  Decision decision;
  {
    std::lock_guard lock(mutex_);
    if (now >= nextSweep_) {
      sweep(now, lines, false);
      nextSweep_ = now + kSweepEvery;
    }
    auto it = addresses_.find(address);
    if (it != addresses_.end() && now - it->second.windowStart >= settings_.window) {
      if (it->second.failures > 0) lines.push_back(line(address, it->second.failures));
      addresses_.erase(it);
      it = addresses_.end();
    }
    if (it != addresses_.end() && it->second.failures >= settings_.freeFailures) {
      Address& entry = it->second;
      const int beyond = std::min(entry.failures - settings_.freeFailures, 30);
      const auto step = std::min(settings_.firstDelay * (std::int64_t{1} << beyond), settings_.longestDelay);
      // Attempts of one address wait one after the other, however many connections it opens.
      const auto answerAt = std::max(now, entry.notBefore) + step;
      if (answerAt - now > settings_.longestDelay) {
        decision.refuseUnchecked = true;
      } else {
        entry.notBefore = answerAt;
        decision.delay = std::chrono::ceil<std::chrono::milliseconds>(answerAt - now);
      }
    }
  }
  for (const std::string& l : lines) log_(l);
  return decision;
}

void AuthThrottle::failed(const std::string& address) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  auto it = addresses_.find(address);
  if (it == addresses_.end()) {
    if (addresses_.size() >= settings_.maxAddresses) return;
    it = addresses_.emplace(address, Address{now, now, 0}).first;
  }
  ++it->second.failures;
}

void AuthThrottle::flush() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    sweep(now_(), lines, true);
  }
  for (const std::string& l : lines) log_(l);
}

}  // namespace rest
