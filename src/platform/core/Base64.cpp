#include "platform/core/Base64.h"

#include <cstdint>

namespace core {

namespace {
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digitOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Appends the groups of three bytes whole; returns how many bytes it took.
std::size_t appendGroups(std::string& out, std::string_view data) {
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(data[i]) << 16) |
                            (static_cast<unsigned char>(data[i + 1]) << 8) |
                            static_cast<unsigned char>(data[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  return i;
}

// The last one or two bytes with their padding.
void appendTail(std::string& out, std::string_view tail) {
  if (tail.empty()) return;
  const bool two = tail.size() > 1;
  const std::uint32_t v =
      (static_cast<unsigned char>(tail[0]) << 16) | (two ? static_cast<unsigned char>(tail[1]) << 8 : 0);
  out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], two ? kDigits[(v >> 6) & 63] : '=', '='};
}

}  // namespace

std::string base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  appendTail(out, data.substr(appendGroups(out, data)));
  return out;
}

void Base64Writer::append(std::string_view bytes) {
  // A group left incomplete by the last piece is completed first.
  while (heldCount_ > 0 && !bytes.empty()) {
    held_[heldCount_++] = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    if (heldCount_ == 3) {
      appendGroups(out_, std::string_view(reinterpret_cast<const char*>(held_), 3));
      heldCount_ = 0;
    }
  }
  bytes.remove_prefix(appendGroups(out_, bytes));
  for (const char c : bytes) held_[heldCount_++] = static_cast<unsigned char>(c);
}

void Base64Writer::finish() {
  const char tail[2] = {static_cast<char>(held_[0]), static_cast<char>(held_[1])};
  appendTail(out_, std::string_view(tail, heldCount_));
  heldCount_ = 0;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t value = 0;
  int bits = 0;
  bool padding = false;
  for (const char c : text) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const int digit = digitOf(c);
    if (digit < 0 || padding) return std::nullopt;
    value = (value << 6) | static_cast<std::uint32_t>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace core
