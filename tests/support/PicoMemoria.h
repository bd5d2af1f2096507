#pragma once
// The peak resident memory of the test process so far, for tests that prove an outside input
// cannot grow the program without bound (each test runs in a process of its own).

#include <sys/resource.h>

#include <cstdint>

namespace testsupport {

inline std::int64_t peakMemoryMiB() {
  rusage uso{};
  ::getrusage(RUSAGE_SELF, &uso);
  return static_cast<std::int64_t>(uso.ru_maxrss) / 1024;
}

}  // namespace testsupport
