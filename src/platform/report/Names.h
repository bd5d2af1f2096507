#pragma once
// Names in a definition (objects, bands, datasets, variables, handlers, keywords) compare without
// regard to ASCII case, as the designer's Pascal does.

#include <string>
#include <string_view>

#include "platform/core/Text.h"

namespace report {

inline std::string lowerName(std::string_view s) { return core::lowerAscii(s); }

inline bool sameName(std::string_view a, std::string_view b) { return core::iequals(a, b); }

}  // namespace report
