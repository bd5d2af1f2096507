#pragma once
// The process-wide request to stop: set once when the program is asked to end (a termination
// signal or the granted exit), read by whatever may block the user-interface thread for long (a
// network transfer, a pass), so the stop never waits on a stalled peer.

#include <chrono>

namespace core {

// A stop lets the work under way this long to end by itself; after it, a waiting target session or
// a network transfer is cut short (what it was doing is held and redone later).
constexpr std::chrono::milliseconds kStopGrace{3000};

// Records the request and its time (the first request's; a later one changes nothing).
// Async-signal-safe: only a lock-free atomic and clock_gettime(CLOCK_MONOTONIC). Any thread.
void requestStop() noexcept;

// Whether a stop was requested. Any thread.
bool stopRequested() noexcept;

// Whether a stop was requested at least grace ago (steady clock). Any thread.
bool stopRequestedFor(std::chrono::milliseconds grace) noexcept;

// For tests only: forgets the request, so the next test runs as if none was made.
void resetStopRequestForTests() noexcept;

}  // namespace core
