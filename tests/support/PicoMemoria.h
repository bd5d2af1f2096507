#pragma once
// The peak resident memory of a test process (or of the program it started), for tests that prove
// an outside input cannot grow the program without bound (each test runs in a process of its own).

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

inline std::int64_t peakMemoryMiB() {
  rusage uso{};
  ::getrusage(RUSAGE_SELF, &uso);
  return static_cast<std::int64_t>(uso.ru_maxrss) / 1024;
}

// False in an AddressSanitizer build: its allocator holds freed blocks back, so a peak there
// measures the sanitizer, not the program. The default build checks the memory bounds.
#if defined(__SANITIZE_ADDRESS__)
#define TESSOVARIN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang's way of saying it
#define TESSOVARIN_TEST_ASAN 1
#endif
#endif
#ifdef TESSOVARIN_TEST_ASAN
inline constexpr bool kPeakMemoryIsMeaningful = false;
#else
inline constexpr bool kPeakMemoryIsMeaningful = true;
#endif

// A line of /proc/PID/status in KiB ("VmRSS", "VmHWM"), of this process by default; 0 when
// missing.
inline std::int64_t statusKiB(const std::string& key, const std::string& pid = "self") {
  std::ifstream in("/proc/" + pid + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
  return 0;
}

// Starts the peak (VmHWM) afresh at the resident size of now, so that it tells what one step
// took; false where the system does not allow it.
inline bool resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good() && statusKiB("VmHWM") <= statusKiB("VmRSS") + 1024;
}

}  // namespace testsupport
