#pragma once
// Checks shared by the fuzz targets. Header only: each target stays one source file.

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace fuzz {

// Reports the broken property and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] inline void Falha(const char* alvo, const char* what) {
  std::fprintf(stderr, "%s: %s\n", alvo, what);
  std::abort();
}

// Whether the bytes are well-formed UTF-8, judged by the JSON library rather than by our own
// decoder, so a fault in ours is not hidden by using it twice.
inline bool Utf8Valido(const std::string& texto) {
  try {
    (void)nlohmann::json(texto).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

}  // namespace fuzz
