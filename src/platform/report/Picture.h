#pragma once
// Pictures of the stored form: the hex text of `Picture.PropData`, a binary property ("Data",
// length) holding the graphic's class name and its bytes (JPEG, PNG, BMP or GIF).

#include <QImage>
#include <string>

namespace report {

// Decodes the property's hex text into bytes. Throws ReportError on a character that is not hex.
std::string hexToBytes(const std::string& hex);

// The image inside the property; a null image for an empty property. Throws ReportError naming
// the graphic class when the bytes hold no picture Qt can read.
QImage decodePicture(const std::string& propDataHex);

}  // namespace report
