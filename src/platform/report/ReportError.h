#pragma once
// The one error type of the report engine: a definition it cannot read, an expression it cannot
// evaluate, a dataset that cannot run. The message names what was found.

#include <stdexcept>
#include <string>

namespace report {

class ReportError : public std::runtime_error {
 public:
  explicit ReportError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace report
