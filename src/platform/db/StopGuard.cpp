#include "platform/db/StopGuard.h"

#include <chrono>

#include "platform/core/StopRequest.h"
#include "platform/db/Connection.h"

namespace db {

namespace {
constexpr std::chrono::milliseconds kLook{100};
}  // namespace

StopGuard::StopGuard() : thread_([this] { watch(); }) {}

StopGuard::~StopGuard() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (cancelled_) allowStatements();
  if (interrupted_) resumeSessions();
}

void StopGuard::watch() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kLook, [this] { return ended_; })) {
    if (!core::stopRequestedFor(core::kStopGrace)) continue;
    lock.unlock();
    if (core::stopRequestedFor(2 * core::kStopGrace) && !interrupted_) {
      interrupted_ = true;
      interruptSessions();
    }
    cancelled_ = true;
    cancelStatements();
    lock.lock();
  }
}

}  // namespace db
