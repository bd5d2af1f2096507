#include "platform/rest/AuthThrottle.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

namespace rest {

namespace {

class SteadyTimer final : public AuthThrottleTimer {
 public:
  ~SteadyTimer() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void setHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
  void wakeAt(std::chrono::steady_clock::time_point when) override {
    std::lock_guard lock(mutex_);
    due_ = when;
    // No thread until the first failed login.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (!due_) {
        wake_.wait(lock);
      } else if (std::chrono::steady_clock::now() < *due_) {
        wake_.wait_until(lock, *due_);
      } else {
        due_.reset();
        lock.unlock();
        if (handler_) handler_();
        lock.lock();
      }
    }
  }

  std::function<void()> handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AuthThrottleTimer> steadyAuthThrottleTimer() { return std::make_unique<SteadyTimer>(); }

AuthThrottle::AuthThrottle(Log log, Clock now, AuthThrottleSettings settings,
                           std::unique_ptr<AuthThrottleTimer> timer)
    : log_(std::move(log)), now_(std::move(now)), settings_(settings), timer_(std::move(timer)) {
  if (timer_) timer_->setHandler([this] { expire(); });
}

AuthThrottle::~AuthThrottle() { timer_.reset(); }

std::string AuthThrottle::line(const std::string& address, int failures) const {
  return "Servidor REST: " + std::to_string(failures) + (failures == 1 ? " falha" : " falhas") +
         " de autenticação de " + address + " em " + std::to_string(settings_.window.count()) + " segundos";
}

void AuthThrottle::sweep(std::chrono::steady_clock::time_point now, std::vector<std::string>& lines,
                         bool all) {
  std::optional<std::chrono::steady_clock::time_point> firstEnd;
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    if (all || now - it->second.windowStart >= settings_.window) {
      if (it->second.failures > 0) lines.push_back(line(it->first, it->second.failures));
      it = addresses_.erase(it);
    } else {
      const auto end = it->second.windowStart + settings_.window;
      if (!firstEnd || end < *firstEnd) firstEnd = end;
      ++it;
    }
  }
  if (!firstEnd) {
    // A wake still asked for finds nothing; the next failure asks for its own.
    wakeAt_.reset();
  } else if (!wakeAt_ || *firstEnd < *wakeAt_) {
    wakeAt_ = firstEnd;
    if (timer_) timer_->wakeAt(*firstEnd);
  }
}

AuthThrottle::Decision AuthThrottle::attempt(const std::string& address) {
  const auto now = now_();
  std::vector<std::string> lines;
  Decision decision;
  {
    std::lock_guard lock(mutex_);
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
    // Windows start in time order, so only the first one needs the timer.
    if (!wakeAt_) {
      wakeAt_ = now + settings_.window;
      if (timer_) timer_->wakeAt(*wakeAt_);
    }
  }
  ++it->second.failures;
}

void AuthThrottle::expire() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    // This wake is spent: the sweep asks for the next one.
    wakeAt_.reset();
    sweep(now_(), lines, false);
  }
  for (const std::string& l : lines) log_(l);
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
