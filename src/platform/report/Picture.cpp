/*
 * Decodes a picture stored as hexadecimal text into a QImage. decodePicture turns the hex into
 * bytes, skips an optional binary-property wrapper, then reads an optional length-prefixed graphic
 * class name and looks for image data at a few offsets after it. Only bytes that begin with a
 * known image signature reach QImage.
 */
#include "platform/report/Picture.h"

#include <QByteArray>
#include <array>
#include <string_view>

#include "platform/report/ReportError.h"

namespace report {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A length-prefixed short string at `pos`; moves pos past it. Empty when it does not fit.
std::string shortString(std::string_view bytes, std::size_t& pos) {
  // Returns empty and leaves pos unchanged when pos is past the end or the length byte overruns
  // the data, so callers can probe safely.
  if (pos >= bytes.size()) return {};
  const std::size_t n = static_cast<unsigned char>(bytes[pos]);
  if (pos + 1 + n > bytes.size()) return {};
  std::string s(bytes.substr(pos + 1, n));
  pos += 1 + n;
  return s;
}

bool startsWithImage(std::string_view b) {
  static const std::array<std::string_view, 4> magic = {"BM", "\xFF\xD8", "\x89PNG", "GIF8"};
  for (auto m : magic)
    if (b.substr(0, m.size()) == m) return true;
  return false;
}

}  // namespace

std::string hexToBytes(const std::string& hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    const int v = hexValue(c);
    if (v < 0) throw ReportError(std::string("Picture data is not hexadecimal (found '") + c + "')");
    // A digit waits in high until its partner arrives, so an odd final digit is never written out.
    if (high < 0) {
      high = v;
    } else {
      // For example, "4D" gives 4*16+13 = 77.
      bytes += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return bytes;
}

namespace {

QImage imageAt(std::string_view bytes, std::size_t start) {
  if (start >= bytes.size() || !startsWithImage(bytes.substr(start))) return {};
  const auto data = bytes.substr(start);
  return QImage::fromData(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
}

// The graphic after its class name at `pos`: straight after the name or after a 32-bit length.
QImage imageAfterClass(std::string_view bytes, std::size_t pos, std::string& graphicClass) {
  std::size_t afterName = pos;
  // The class name is read only when the bytes do not already start with an image; otherwise
  // afterName stays at pos.
  if (!startsWithImage(bytes.substr(pos))) graphicClass = shortString(bytes, afterName);
  // Tries right after the name, then past a 4-byte length, then pos itself in case the name was
  // misread.
  for (std::size_t start : {afterName, afterName + 4, pos}) {
    QImage image = imageAt(bytes, start);
    if (!image.isNull()) return image;
  }
  return {};
}

}  // namespace

QImage decodePictureBytes(std::string_view bytes) {
  std::string graphicClass;
  return imageAfterClass(bytes, 0, graphicClass);
}

QImage decodePicture(const std::string& propDataHex) {
  const std::string all = hexToBytes(propDataHex);
  if (all.empty()) return {};
  std::string_view bytes(all);
  std::size_t pos = 0;
  // The binary-property wrapper: "Data", the binary marker and a 32-bit length.
  std::size_t probe = 0;
  if (shortString(bytes, probe) == "Data" && probe + 5 <= bytes.size() && bytes[probe] == 0x0A)
    pos = probe + 5;
  std::string graphicClass;
  QImage image = imageAfterClass(bytes, pos, graphicClass);
  if (!image.isNull()) return image;
  throw ReportError("Unreadable picture" +
                    (graphicClass.empty() ? std::string() : " of class " + graphicClass));
}

}  // namespace report
