#include "platform/loop/ManualLoop.h"

#include <algorithm>

namespace loop {

ManualClock::ManualClock(core::DateTime start) : now_(start) {}

core::DateTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::set(core::DateTime value) {
  std::lock_guard lock(mutex_);
  now_ = value;
}

void ManualClock::advance(std::int64_t msecs) {
  std::lock_guard lock(mutex_);
  now_ = now_.addMSecs(msecs);
}

class ManualLoop::ManualTimer : public Timer {
 public:
  explicit ManualTimer(ManualLoop& owner) : owner_(owner) { owner_.timers_.push_back(this); }
  ~ManualTimer() override { std::erase(owner_.timers_, this); }

  void setInterval(int msecs) override {
    interval_ = msecs;
    if (enabled_) arm();
  }
  int interval() const override { return interval_; }
  void setEnabled(bool enabled) override {
    enabled_ = enabled;
    if (enabled_) arm();
  }
  bool enabled() const override { return enabled_; }
  void setSingleShot(bool singleShot) override { singleShot_ = singleShot; }
  bool singleShot() const override { return singleShot_; }
  void setHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

  bool armed() const { return enabled_ && interval_ > 0; }
  void arm() {
    dueAt_ = owner_.elapsed_ + interval_;
    sequence_ = ++owner_.armSequence_;
  }

  ManualLoop& owner_;
  int interval_ = 1000;
  bool enabled_ = false;
  bool singleShot_ = false;
  std::function<void()> handler_;
  std::int64_t dueAt_ = 0;
  std::uint64_t sequence_ = 0;
};

ManualLoop::ManualLoop(core::DateTime start) : clock_(start) {}

ManualLoop::~ManualLoop() = default;

std::unique_ptr<Timer> ManualLoop::createTimer() { return std::make_unique<ManualTimer>(*this); }

void ManualLoop::post(std::function<void()> fn) {
  std::lock_guard lock(postMutex_);
  posted_.push_back(std::move(fn));
  ++postCount_;
}

std::size_t ManualLoop::pendingPosts() const {
  std::lock_guard lock(postMutex_);
  return posted_.size();
}

std::size_t ManualLoop::postCount() const {
  std::lock_guard lock(postMutex_);
  return postCount_;
}

void ManualLoop::runPosted() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(postMutex_);
      if (posted_.empty()) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    if (fn) fn();
  }
}

ManualLoop::ManualTimer* ManualLoop::nextDue(std::int64_t until) const {
  ManualTimer* best = nullptr;
  for (ManualTimer* t : timers_) {
    if (!t->armed() || t->dueAt_ > until) continue;
    if (!best || t->dueAt_ < best->dueAt_ || (t->dueAt_ == best->dueAt_ && t->sequence_ < best->sequence_))
      best = t;
  }
  return best;
}

void ManualLoop::fire(ManualTimer& timer) {
  // Re-armed (or disarmed) before the handler runs, so that the handler's own changes win.
  if (timer.singleShot_)
    timer.enabled_ = false;
  else
    timer.arm();
  // A copy: the handler may replace itself.
  auto handler = timer.handler_;
  if (handler) handler();
}

void ManualLoop::processEvents() {
  runPosted();
  while (ManualTimer* t = nextDue(elapsed_)) {
    fire(*t);
    runPosted();
  }
}

void ManualLoop::advance(std::int64_t msecs) {
  const std::int64_t target = elapsed_ + std::max<std::int64_t>(msecs, 0);
  runPosted();
  while (ManualTimer* t = nextDue(target)) {
    if (t->dueAt_ > elapsed_) {
      clock_.advance(t->dueAt_ - elapsed_);
      elapsed_ = t->dueAt_;
    }
    fire(*t);
    runPosted();
  }
  clock_.advance(target - elapsed_);
  elapsed_ = target;
  runPosted();
}

}  // namespace loop
