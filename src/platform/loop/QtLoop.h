#pragma once
// The real loop: Qt's event loop of the thread that creates the QtLoop (the user-interface thread).
// A QCoreApplication (or QApplication) must exist before it and outlive it.

#include <functional>
#include <memory>

#include "platform/loop/EventLoop.h"

class QObject;

namespace loop {

class QtLoop : public EventLoop {
 public:
  QtLoop();
  ~QtLoop() override;

  std::unique_ptr<Timer> createTimer() override;
  // Thread-safe; the callable runs through a queued event on the creating thread.
  void post(std::function<void()> fn) override;
  // QCoreApplication::processEvents on the calling thread.
  void processEvents() override;

 private:
  // Receiver of the posted callables; deleting it drops those still queued.
  std::unique_ptr<QObject> context_;
};

// Calls handler on the loop's thread, through the Qt event loop, when the process receives SIGTERM
// or SIGINT (the argument is the signal number). The signal handler itself only records the stop
// request (core::requestStop) and writes to a pipe.
// One handler per process; installing again replaces it. Call on the user-interface thread after
// the application object exists.
void onTerminationSignal(std::function<void(int)> handler);

}  // namespace loop
