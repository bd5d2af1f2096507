#include "util/exAPI.h"

#include <cstdio>
#include <string>

std::uint16_t GetVersionPart(const TVersionResource* resource, std::int32_t part) {
  if (resource == nullptr) return 0;
  switch (part) {
    case 0:
      return static_cast<std::uint16_t>(resource->fileVersionMS >> 16);
    case 1:
      return static_cast<std::uint16_t>(resource->fileVersionMS & 0xFFFF);
    case 2:
      return static_cast<std::uint16_t>(resource->fileVersionLS >> 16);
    case 3:
      return static_cast<std::uint16_t>(resource->fileVersionLS & 0xFFFF);
    default:
      return 0;
  }
}

std::uint16_t GetVersionPart(std::int32_t part) { return GetVersionPart(ExecutableVersionResource(), part); }

std::uint16_t GetBuildNumber() { return GetVersionPart(3); }

std::string GetVersionInfoText(const TVersionResource* resource, const std::string& key) {
  if (resource == nullptr || resource->translations.empty()) return std::string();
  char block[16];
  std::snprintf(block, sizeof block, "%04X%04X", resource->translations.front().first,
                resource->translations.front().second);
  const auto it = resource->strings.find("\\StringFileInfo\\" + std::string(block) + "\\" + key);
  return it == resource->strings.end() ? std::string() : it->second;
}

std::string GetVersionInfoText(const std::string& key) {
  return GetVersionInfoText(ExecutableVersionResource(), key);
}

std::string GetFileVersionText() { return GetVersionInfoText("FileVersion"); }

std::string SystemVersionText() { return "1.0.0." + std::to_string(GetBuildNumber()); }
