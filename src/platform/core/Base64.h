#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding), one line, no breaks. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace core {

std::string base64Encode(std::string_view bytes);
// Padding optional; blanks and line breaks are skipped. nullopt on any other character outside
// the alphabet.
std::optional<std::string> base64Decode(std::string_view text);

// base64Encode of a text that arrives in pieces, appended to `out` as they come: the same
// characters as base64Encode of the pieces joined. Not thread-safe.
class Base64Writer {
 public:
  explicit Base64Writer(std::string& out) : out_(out) {}
  void append(std::string_view bytes);
  // Writes the last group and its padding; the writer takes nothing more after it.
  void finish();

 private:
  std::string& out_;
  unsigned char held_[3] = {};  // the bytes of an incomplete group
  std::size_t heldCount_ = 0;
};

}  // namespace core
