#pragma once
// The user-interface thread's loop as the system's code sees it: timers that fire on that thread,
// posting a callable to it from any thread, and pumping queued events while a long job runs.
// QtLoop is the real one; ManualLoop drives timers and the clock by hand for tests.

#include <functional>
#include <memory>

namespace loop {

// A timer of the user-interface thread, modelled on the timers the jobs hang on: created
// disabled; enabling it (or changing its interval while enabled) starts a fresh interval from now;
// a one-shot timer disables itself just before its handler runs; an interval of 0 or less never
// fires. Every member is called on the loop's thread; the timer must not outlive its loop.
class Timer {
 public:
  virtual ~Timer() = default;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  virtual void setInterval(int msecs) = 0;
  virtual int interval() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool enabled() const = 0;
  virtual void setSingleShot(bool singleShot) = 0;
  virtual bool singleShot() const = 0;
  // The handler runs on the loop's thread at each tick; it may disable, re-arm or re-time its own
  // timer and pump events. An empty handler makes ticks do nothing.
  virtual void setHandler(std::function<void()> handler) = 0;

  void start() { setEnabled(true); }
  void stop() { setEnabled(false); }

 protected:
  Timer() = default;
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // A new disabled timer of this loop; the caller owns it. Loop's thread only.
  virtual std::unique_ptr<Timer> createTimer() = 0;
  // Queues fn to run once on the loop's thread, after the callables posted before it. Thread-safe;
  // never runs fn inline. Callables still queued when the loop is destroyed are dropped unrun.
  virtual void post(std::function<void()> fn) = 0;
  // Runs what is queued now (posted callables, due timers, window events) and returns. Loop's
  // thread only; may be called from inside a timer handler.
  virtual void processEvents() = 0;

 protected:
  EventLoop() = default;
};

}  // namespace loop
