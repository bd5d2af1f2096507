#pragma once
// Barcodes through zint: the one table of the type names the definitions use, and drawing a
// symbol into a rectangle of a painter.

#include <QRectF>
#include <string>

class QPainter;

namespace report {

struct BarcodeOptions {
  int symbology = 0;          // zint's BARCODE_*
  std::string typeName;       // as the definition wrote it
  bool calcChecksum = false;  // compute (and replace) the check digit
  bool showText = true;       // human-readable text under the bars
  double rotation = 0;        // degrees: 0, 90, 180, 270
};

// The zint symbology of a definition's type name, matched tolerantly (case, an optional "bc"/"bs"
// prefix, "Code" and separators left out, common aliases). Throws ReportError naming the type when
// it matches none.
int resolveBarcodeType(const std::string& typeName);

// The data zint is given for that type: with calcChecksum, a check digit the data already carries
// (EAN-13, EAN-8, ITF-14, UPC-A) is dropped so that zint computes it anew.
std::string barcodeData(const BarcodeOptions& barcode, const std::string& data);

// Encodes without drawing: throws ReportError with zint's message when the data cannot be encoded
// in that type.
void validateBarcode(const BarcodeOptions& barcode, const std::string& data);

// Draws the symbol for `data` filling `box` (painter units), rotated as the options say. Throws
// ReportError with zint's message when the data cannot be encoded in that type.
void drawBarcode(QPainter& painter, const QRectF& box, const BarcodeOptions& barcode,
                 const std::string& data);

}  // namespace report
