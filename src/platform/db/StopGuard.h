#pragma once
// For whoever waits for work that runs on database sessions of its own threads (the REST server's
// stop): a stop of the program (core/StopRequest.h) must not wait for a long statement.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace db {

// While it lives, a stop of the program requested core::kStopGrace ago cancels the statements of
// cancellable sessions (cancelStatements(), again every fraction of a second, so that a statement
// sent just then is caught too), and one requested twice that long ago also ends the waits of
// interruptible sessions (interruptSessions(), for a server that no longer answers). Without a stop
// it does nothing. Its end allows statements and resumes the sessions again when it had stopped
// them. Uses a thread of its own; create and destroy on one thread.
class StopGuard {
 public:
  StopGuard();
  ~StopGuard();
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;

 private:
  void watch();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false;
  bool cancelled_ = false;
  bool interrupted_ = false;
  std::thread thread_;
};

}  // namespace db
