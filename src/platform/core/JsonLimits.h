#pragma once
// Limits shared by every reader and writer of JSON from outside (peer answers, REST requests).

namespace core {

// Deepest nesting of objects and arrays accepted; deeper documents are refused with an error
// instead of exhausting the stack of a recursive reader or writer.
inline constexpr int kMaxJsonNesting = 512;

}  // namespace core
