#include "platform/report/StoredForm.h"

#include <zlib.h>

#include <cstdio>

#include "platform/core/Text.h"
#include "platform/report/ReportError.h"

namespace report {

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

const std::string& limitText() {
  static const std::string text = std::to_string(MaxDefinitionBytes / (1024 * 1024)) + " MiB";
  return text;
}

[[noreturn]] void tooLarge(const char* kind) {
  throw ReportError(std::string("The ") + kind + " report definition inflates beyond the limit of " +
                    limitText());
}

// Inflates with the given window bits (15 zlib, 31 gzip, -15 raw); false when the data is not a
// complete stream of that kind. Throws (naming `kind`) once the output would pass the limit.
bool inflateAll(std::string_view in, int windowBits, const char* kind, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  out.clear();
  char buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof buffer - z.avail_out;
    if (out.size() + produced > MaxDefinitionBytes) {
      inflateEnd(&z);
      tooLarge(kind);
    }
    out.append(buffer, produced);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

bool looksLikeXml(std::string_view text) {
  if (text.substr(0, Bom.size()) == Bom) text.remove_prefix(Bom.size());
  text = core::trimLeft(text, core::Blanks::Whitespace);
  return !text.empty() && text[0] == '<';
}

std::string firstBytes(std::string_view bytes) {
  std::string hex;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(bytes[i]));
    if (!hex.empty()) hex += ' ';
    hex += b;
  }
  return hex;
}

std::string withoutBom(std::string text) {
  if (std::string_view(text).substr(0, Bom.size()) == Bom) text.erase(0, Bom.size());
  return text;
}

}  // namespace

std::string decodeStoredForm(std::string_view bytes) {
  if (bytes.empty()) throw ReportError("Empty report definition");
  if (bytes.size() > MaxDefinitionBytes)
    throw ReportError("Report definition of " + std::to_string(bytes.size()) +
                      " bytes is beyond the limit of " + limitText());
  if (looksLikeXml(bytes)) return withoutBom(std::string(bytes));
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0;
  std::string xml;
  const char* kind = nullptr;
  if (b0 == 0x1F && b1 == 0x8B) {
    kind = "gzip";
    if (!inflateAll(bytes, 31, "gzip", xml)) throw ReportError("Damaged gzip report definition");
  } else if (b0 == 0x78 && (b1 == 0x01 || b1 == 0x5E || b1 == 0x9C || b1 == 0xDA)) {
    kind = "zlib";
    if (!inflateAll(bytes, 15, "zlib", xml)) throw ReportError("Damaged zlib report definition");
  } else if (inflateAll(bytes, -15, "deflate", xml)) {
    kind = "deflate";
  } else {
    throw ReportError(
        "Unreadable report definition (neither XML nor compressed; encrypted or old binary "
        "form?), first bytes: " +
        firstBytes(bytes));
  }
  if (!looksLikeXml(xml))
    throw ReportError(std::string("The ") + kind +
                      " report definition does not hold XML, first bytes: " + firstBytes(xml));
  return withoutBom(std::move(xml));
}

}  // namespace report
