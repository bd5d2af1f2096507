#pragma once
// The one error type of the report engine: a definition it cannot read, an expression it cannot
// evaluate, a dataset that cannot run. The message names what was found.

#include <new>
#include <stdexcept>
#include <string>

namespace report {

class ReportError : public std::runtime_error {
 public:
  explicit ReportError(const std::string& message) : std::runtime_error(message) {}
};

// Runs `step` for the object, band or parameter `name`: whatever it raises leaves as a ReportError
// whose message starts with that name, the engine's own errors and any failure of a formatter or a
// conversion alike. Only std::bad_alloc passes as it is.
template <class Step>
decltype(auto) named(const std::string& name, Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw ReportError(name + ": " + e.what());
  }
}

}  // namespace report
