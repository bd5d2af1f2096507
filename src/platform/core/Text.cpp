#include "platform/core/Text.h"

#include <algorithm>
#include <vector>

namespace core {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool icontains(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
    if (iequals(text.substr(i, part.size()), part)) return true;
  return false;
}

std::size_t iEditDistance(std::string_view a, std::string_view b) {
  // One row of the table at a time: row[j] is the distance from a's first i bytes to b's first j.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t replace = diagonal + (lowerAscii(a[i - 1]) == lowerAscii(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, replace});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool isBlank(char c, Blanks blanks) {
  switch (blanks) {
    case Blanks::Space:
      return c == ' ';
    case Blanks::SpaceTab:
      return c == ' ' || c == '\t';
    case Blanks::Whitespace:
      return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    case Blanks::CSpace:
      return c == ' ' || (c >= '\t' && c <= '\r');
    case Blanks::Controls:
      return static_cast<unsigned char>(c) <= ' ';
    case Blanks::LineEnds:
      return c == '\r' || c == '\n';
  }
  return false;
}

std::string_view trimLeft(std::string_view text, Blanks blanks) {
  while (!text.empty() && isBlank(text.front(), blanks)) text.remove_prefix(1);
  return text;
}

std::string_view trimRight(std::string_view text, Blanks blanks) {
  while (!text.empty() && isBlank(text.back(), blanks)) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text, Blanks blanks) {
  return trimRight(trimLeft(text, blanks), blanks);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string urlDecode(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else if (c == '+' && plusIsBlank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace core
