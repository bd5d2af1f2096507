#pragma once
// The one nesting limit of every JSON parser and writer that meets outside input (peer answers,
// REST requests): deeper documents are refused with a clear error instead of exhausting a stack.

namespace core {

inline constexpr int kMaxJsonNesting = 512;

}  // namespace core
