#pragma once
// The stored form of a definition: plain XML (UTF-8, with or without BOM) or that XML compressed
// with zlib, gzip or raw deflate, told apart by the first bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// The largest definition text the engine takes, stored or inflated: a real label definition is far
// below it, so a larger one is a damaged or hostile row, never something to hold in memory.
constexpr std::size_t MaxDefinitionBytes = 16 * 1024 * 1024;

// The definition's XML text without BOM. Throws ReportError naming what was found when the bytes
// are empty, compressed data that does not inflate, neither XML nor compressed (an encrypted
// definition or the old binary form), or more than MaxDefinitionBytes (stopping the inflation
// there).
std::string decodeStoredForm(std::string_view bytes);

}  // namespace report
