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

}  // namespace core
