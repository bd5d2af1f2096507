#pragma once
// The one way the system's code learns the local time. Jobs and modules take a Clock& so tests
// can move time by hand instead of sleeping; production code uses systemClock().

#include "platform/core/DateTime.h"

namespace loop {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local civil time now. Thread-safe.
  virtual core::DateTime now() const = 0;
};

// The machine's local wall clock. Lives for the whole process.
Clock& systemClock();

}  // namespace loop
