#pragma once
// Version information of the running executable. The build compiles a version resource into the
// util library (and so into every executable linking it) in place of the Windows one: file version
// PROJECT_VERSION.<build number> (CMake's TESSOVARIN_BUILD_NUMBER, by default the count of commits)
// and a string table of language 0416 (Portuguese - Brazil), code page 04E4. A build with build
// number 0 carries no resource. Any thread.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// What a version resource holds: the fixed file version as two 32-bit halves (major << 16 | minor,
// release << 16 | build), the translation list, and the string values keyed by their full path
// ("\StringFileInfo\041604E4\FileVersion").
struct TVersionResource {
  std::uint32_t fileVersionMS = 0;
  std::uint32_t fileVersionLS = 0;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
  std::map<std::string, std::string> strings;
};

// The resource compiled into this executable, or nullptr when it was built without one. Static
// storage; never freed.
const TVersionResource* ExecutableVersionResource();

// Part 0 major, 1 minor, 2 release, 3 build of the fixed file version; any other part, or no
// resource, gives 0.
std::uint16_t GetVersionPart(std::int32_t part);
std::uint16_t GetVersionPart(const TVersionResource* resource, std::int32_t part);

// GetVersionPart(3).
std::uint16_t GetBuildNumber();

// The string value under "\StringFileInfo\" + language + code page (four upper-case hex digits
// each, from the first translation) + "\" + key; empty when there is no resource, no translation
// or no such key.
std::string GetVersionInfoText(const std::string& key);
std::string GetVersionInfoText(const TVersionResource* resource, const std::string& key);

// GetVersionInfoText("FileVersion").
std::string GetFileVersionText();

// The version text of Versao_Sistema: "1.0.0." followed by the build number in decimal.
std::string SystemVersionText();
