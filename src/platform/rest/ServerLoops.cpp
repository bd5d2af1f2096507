#include "platform/rest/ServerLoops.h"

#include <pthread.h>

namespace rest {

namespace {
// Set by leaveHandler when the thread's loop has another thread: once its handler returns, the
// thread leaves the loop for the spares.
thread_local bool leaveLoop = false;
}  // namespace

ServerLoops::ServerLoops(int loopCount, int handlers) : threadCount_(handlers + loopCount) {
  for (int i = 0; i < loopCount; ++i) {
    loops_.push_back(std::make_unique<Loop>());
    work_.emplace_back(boost::asio::make_work_guard(loops_.back()->io));
  }
}

ServerLoops::~ServerLoops() { finish(); }

ServerLoops::Loop& ServerLoops::next() { return *loops_[nextLoop_++ % loops_.size()]; }

void ServerLoops::start() {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < threadCount_; ++i) {
    Loop* first = nullptr;
    if (i < static_cast<int>(loops_.size())) {
      first = loops_[i].get();
      first->free = 1;
    } else {
      ++spare_;
    }
    threads_.emplace_back([this, first] { run(first); });
  }
  watcher_ = std::thread([this] { watch(); });
}

void ServerLoops::run(Loop* loop) {
  // Named so that `top -H` and profilers tell the server's threads apart.
  pthread_setname_np(pthread_self(), "rest-http");
  if (!loop) loop = waitForLoop();
  while (loop) {
    leaveLoop = false;
    while (!leaveLoop)
      if (loop->io.run_one() == 0) return;  // the loop has no work left: the server stops
    loop = waitForLoop();
  }
}

ServerLoops::Loop* ServerLoops::waitForLoop() {
  std::unique_lock lock(mutex_);
  assigned_.wait(lock, [this] { return !assignments_.empty() || stopping_; });
  if (assignments_.empty()) return nullptr;
  Loop* loop = assignments_.front();
  assignments_.pop_front();
  return loop;
}

void ServerLoops::enterHandler(Loop& loop) {
  bool lastThread = false;
  {
    std::lock_guard lock(loop.mutex);
    ++loop.handlersStarted;
    lastThread = --loop.free < 1;
  }
  if (!lastThread || !watcherIdle_) return;
  std::lock_guard lock(mutex_);
  watcherIdle_ = false;
  wakeWatcher_.notify_one();
}

void ServerLoops::leaveHandler(Loop& loop) {
  {
    std::lock_guard lock(loop.mutex);
    if (++loop.free <= 1) return;
    --loop.free;
  }
  std::lock_guard lock(mutex_);
  ++spare_;
  leaveLoop = true;
}

void ServerLoops::watch() {
  pthread_setname_np(pthread_self(), "rest-watch");
  std::unique_lock lock(mutex_);
  // True when a loop has every thread in a handler; with `help`, such a loop whose thread is in
  // the same handler as at the last look gets a spare thread.
  const auto look = [this](bool help) {
    bool busy = false;
    for (const auto& loop : loops_) {
      std::lock_guard loopLock(loop->mutex);
      if (loop->free < 1) {
        busy = true;
        if (help && loop->handlersStarted == loop->handlersStartedWhenSeen && spare_ > 0) {
          --spare_;
          ++loop->free;  // counted now, so that the next look does not send another
          assignments_.push_back(loop.get());
          assigned_.notify_one();
        }
      }
      loop->handlersStartedWhenSeen = loop->handlersStarted;
    }
    return busy;
  };
  while (!stopping_) {
    if (look(true)) {
      wakeWatcher_.wait_for(lock, kLook, [this] { return stopping_; });
      continue;
    }
    // Nothing runs: wait for a handler to start. The loops are looked at once more with the flag
    // up, so that a handler that started before enterHandler could see it is not missed.
    watcherIdle_ = true;
    if (look(false)) {
      watcherIdle_ = false;
      continue;
    }
    wakeWatcher_.wait(lock, [this] { return stopping_ || !watcherIdle_; });
  }
}

void ServerLoops::finish() {
  work_.clear();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  assigned_.notify_all();
  wakeWatcher_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  if (watcher_.joinable()) watcher_.join();
}

}  // namespace rest
