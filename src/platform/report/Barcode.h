#pragma once
// Barcodes through zint: the one table of the type names the definitions use, the designer's
// CalcCheckSum and data lengths per type, and drawing a symbol into a rectangle of a painter.

#include <QRectF>
#include <string>

class QPainter;

namespace report {

struct BarcodeOptions {
  int symbology = 0;          // zint's BARCODE_*
  std::string typeName;       // as the definition wrote it
  char upcSystem = 0;         // UPC-E: the number system '0' (E0) or '1' (E1)
  int digits = 0;             // UPC add-ons: exactly this many digits (2 or 5)
  bool calcChecksum = false;  // `CalcCheckSum`: the check digit is computed from the data
  bool showText = true;       // human-readable text under the bars
  double rotation = 0;        // degrees: 0, 90, 180, 270
};

// Sets the symbology (and the UPC-E number system or add-on length) of a definition's type name,
// matched tolerantly (case, an optional "bc"/"bs" prefix, "Code" and separators left out, common
// aliases). Throws ReportError naming the type when it matches none zint can draw.
void resolveBarcodeType(const std::string& typeName, BarcodeOptions& barcode);

// The data zint is given for that type. With calcChecksum a check digit the data already carries
// (EAN-13, EAN-8, UPC-A, UPC-E, ITF-14) is dropped so that zint computes it anew; without it a
// full-length code keeps its own digit, which must be right. Throws ReportError when the data's
// length does not fit the type.
std::string barcodeData(const BarcodeOptions& barcode, const std::string& data);

// Encodes without drawing: throws ReportError with zint's message when the data cannot be encoded
// in that type.
void validateBarcode(const BarcodeOptions& barcode, const std::string& data);

// Draws the symbol for `data` filling `box` (painter units), rotated as the options say. Throws
// ReportError with zint's message when the data cannot be encoded in that type.
void drawBarcode(QPainter& painter, const QRectF& box, const BarcodeOptions& barcode,
                 const std::string& data);

}  // namespace report
