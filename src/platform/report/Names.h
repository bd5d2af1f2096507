#pragma once
// Names in a definition (objects, bands, datasets, variables, handlers, keywords) compare without
// regard to ASCII case, as the designer's Pascal does.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace report {

inline std::string lowerName(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

inline bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace report
