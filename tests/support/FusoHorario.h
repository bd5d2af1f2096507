#pragma once
// The process's time zone for the life of one object (a test), as TZ sets it; the previous one is
// put back afterwards. A POSIX rule such as "<-03>3" needs no zone database. Header-only.

#include <cstdlib>
#include <ctime>
#include <string>

namespace testsupport {

class FusoHorario {
 public:
  explicit FusoHorario(const char* tz) {
    if (const char* antes = std::getenv("TZ")) {
      tinha_ = true;
      antes_ = antes;
    }
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~FusoHorario() {
    if (tinha_)
      ::setenv("TZ", antes_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  FusoHorario(const FusoHorario&) = delete;
  FusoHorario& operator=(const FusoHorario&) = delete;

 private:
  bool tinha_ = false;
  std::string antes_;
};

}  // namespace testsupport
