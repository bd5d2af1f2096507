#pragma once
// The try/finally of the jobs.

#include <functional>

// Runs Corpo, then Fim, also when Corpo throws (the error then goes on after Fim).
inline void Com_Final(const std::function<void()>& Corpo, const std::function<void()>& Fim) {
  try {
    Corpo();
  } catch (...) {
    Fim();
    throw;
  }
  Fim();
}
