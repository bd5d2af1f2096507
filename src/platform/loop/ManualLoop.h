#pragma once
// A loop and a clock moved by hand, for tests: time passes only when the test calls advance(), and
// timers fire in due order at the exact moment they are due, with the clock showing that moment.
// No thread, no sleeping, no Qt.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/loop/Clock.h"
#include "platform/loop/EventLoop.h"

namespace loop {

// A clock that shows what it is told. Thread-safe.
class ManualClock : public Clock {
 public:
  explicit ManualClock(core::DateTime start = core::DateTime::fromDateTime(2024, 3, 5, 10, 0, 0));
  core::DateTime now() const override;
  void set(core::DateTime value);
  void advance(std::int64_t msecs);

 private:
  mutable std::mutex mutex_;
  core::DateTime now_;
};

class ManualLoop : public EventLoop {
 public:
  explicit ManualLoop(core::DateTime start = core::DateTime::fromDateTime(2024, 3, 5, 10, 0, 0));
  ~ManualLoop() override;

  // The loop's clock; advance() moves it, and a test may also set() it (timers keep counting in
  // elapsed time, not in clock time).
  ManualClock& clock() { return clock_; }

  std::unique_ptr<Timer> createTimer() override;
  // Thread-safe.
  void post(std::function<void()> fn) override;
  // Runs every posted callable (also those posted while running them) and every timer due at the
  // current moment; time does not move.
  void processEvents() override;

  // Moves time forward by msecs: before each due timer fires, the posted callables run and the
  // clock moves to the timer's due moment; at the end the clock stands at start + msecs and the
  // posted callables have run. Loop's thread only.
  void advance(std::int64_t msecs);

  // Milliseconds of loop time since construction.
  std::int64_t elapsed() const { return elapsed_; }
  // Posted callables not yet run. Thread-safe.
  std::size_t pendingPosts() const;
  // Total callables ever posted. Thread-safe.
  std::size_t postCount() const;

 private:
  class ManualTimer;
  friend class ManualTimer;

  void runPosted();
  // The enabled timer due first at or before `until` (arming order breaks ties), or nullptr.
  ManualTimer* nextDue(std::int64_t until) const;
  void fire(ManualTimer& timer);

  ManualClock clock_;
  std::int64_t elapsed_ = 0;
  std::uint64_t armSequence_ = 0;
  std::vector<ManualTimer*> timers_;
  mutable std::mutex postMutex_;
  std::deque<std::function<void()>> posted_;
  std::size_t postCount_ = 0;
};

}  // namespace loop
