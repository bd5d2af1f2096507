#include "platform/core/StopRequest.h"

#include <time.h>

#include <atomic>
#include <cstdint>

namespace core {
namespace {

// Milliseconds of CLOCK_MONOTONIC (the steady clock's) when the stop was requested; 0: none.
std::atomic<std::int64_t> requestedAtMs{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the signal handler needs a lock-free atomic");

std::int64_t monotonicMs() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Never 0, which means "no request".
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

}  // namespace

void requestStop() noexcept {
  std::int64_t none = 0;
  requestedAtMs.compare_exchange_strong(none, monotonicMs());
}

bool stopRequested() noexcept { return requestedAtMs.load() != 0; }

bool stopRequestedFor(std::chrono::milliseconds grace) noexcept {
  const std::int64_t at = requestedAtMs.load();
  return at != 0 && monotonicMs() - at >= grace.count();
}

void resetStopRequestForTests() noexcept { requestedAtMs.store(0); }

}  // namespace core
