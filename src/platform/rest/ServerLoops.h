#pragma once
// The HTTP server's event loops and the threads that run them (used by HttpServer.cpp only).
//
// Each loop is an io_context of its own and owns the sockets and timers of its connections, so
// connections of different loops never wait on one another's locks. A loop is run by one thread,
// which also runs the handlers of the requests it reads: a quick handler costs no hand-over between
// threads (in a virtual machine each wake of a thread costs tens of microseconds). A watcher looks
// at the loops every few milliseconds while handlers run; a loop whose thread is still in the same
// handler gets a spare thread, so a long handler holds up its loop's other connections for a few
// milliseconds at most. Once that handler ends, its thread goes back to the spares.

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rest {

class ServerLoops {
 public:
  struct Loop {
    boost::asio::io_context io;
    // Asio opens a loop's descriptors (its epoll set, wake-up and timer) with the loop's first timer
    // or socket: this timer has them opened at start, not for a connection that arrives once every
    // descriptor is in use.
    boost::asio::steady_timer opensDescriptors{io};
    std::mutex mutex;  // guards the counts below
    int free = 0;      // threads running the loop and not in a handler
    unsigned handlersStarted = 0;
    unsigned handlersStartedWhenSeen = 0;  // the watcher's last look
  };

  // `handlers`: how many handlers may run at once; enough threads are started for every loop to
  // keep one out of a handler while they all run.
  ServerLoops(int loopCount, int handlers);
  // Joins the threads (see finish()).
  ~ServerLoops();
  ServerLoops(const ServerLoops&) = delete;
  ServerLoops& operator=(const ServerLoops&) = delete;

  Loop& loop(int index) { return *loops_[index]; }
  // The loops in turn, for new connections; from one thread (the accepting strand).
  Loop& next();

  void start();
  // Called by a handler's thread as it starts and ends the handler.
  void enterHandler(Loop& loop);
  void leaveHandler(Loop& loop);
  // Lets each loop's threads return once the loop has no work left, and joins them all.
  void finish();

 private:
  void run(Loop* loop);
  // A spare thread waits here until a loop needs it; null when the server stops.
  Loop* waitForLoop();
  void watch();

  // How often the watcher looks while handlers run.
  static constexpr std::chrono::milliseconds kLook{2};

  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  const int threadCount_;
  std::vector<std::thread> threads_;
  std::thread watcher_;
  std::size_t nextLoop_ = 0;

  std::mutex mutex_;  // guards what follows; taken before a loop's mutex, never after
  std::condition_variable assigned_;
  std::condition_variable wakeWatcher_;
  std::deque<Loop*> assignments_;  // loops given a spare thread that has not joined yet
  int spare_ = 0;
  bool stopping_ = false;
  // The watcher waits for a handler to start; read without the mutex by enterHandler.
  std::atomic<bool> watcherIdle_{false};
};

}  // namespace rest
