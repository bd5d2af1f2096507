#include "platform/loop/Clock.h"

#include <chrono>
#include <ctime>

namespace loop {
namespace {

class SystemClock : public Clock {
 public:
  core::DateTime now() const override {
    const auto now = std::chrono::system_clock::now();
    const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(msecs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return core::DateTime::fromDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                        local.tm_min, local.tm_sec, static_cast<int>(msecs % 1000));
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace loop
