#pragma once
// Pictures of the stored form: the hex text of `Picture.PropData`, a binary property ("Data",
// length) holding the graphic's class name and its bytes (JPEG, PNG, BMP or GIF).

#include <QImage>
#include <string>
#include <string_view>

namespace report {

// Decodes the property's hex text into bytes. Throws ReportError on a character that is not hex.
std::string hexToBytes(const std::string& hex);

// The picture in the bytes of a field: JPEG, PNG, BMP or GIF as they stand, or behind the
// designer's graphic class name as in the property. A null image when they hold none.
QImage decodePictureBytes(std::string_view bytes);

// The image inside the property; a null image for an empty property. Throws ReportError naming
// the graphic class when the bytes hold no picture Qt can read.
QImage decodePicture(const std::string& propDataHex);

}  // namespace report
