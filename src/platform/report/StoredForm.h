#pragma once
// The stored form of a definition: plain XML (UTF-8, with or without BOM) or that XML compressed
// with zlib, gzip or raw deflate, told apart by the first bytes.

#include <string>
#include <string_view>

namespace report {

// The definition's XML text without BOM. Throws ReportError naming what was found when the bytes
// are empty, compressed data that does not inflate, or neither XML nor compressed (an encrypted
// definition or the old binary form).
std::string decodeStoredForm(std::string_view bytes);

}  // namespace report
