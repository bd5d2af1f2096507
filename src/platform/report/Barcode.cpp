#include "platform/report/Barcode.h"

#include <zint.h>

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include "platform/report/ReportError.h"

namespace report {

namespace {

// A type of the designer as zint draws it.
struct TypeEntry {
  int symbology;
  char upcSystem = 0;
  int digits = 0;
};

// Type names after normalisation (lower case, letters and digits only, without a "bc"/"bs" prefix
// and a leading "code"). The one table of names the engine accepts.
const std::map<std::string, TypeEntry>& typeTable() {
  static const std::map<std::string, TypeEntry> table = {
      {"128", {BARCODE_CODE128}},
      {"128a", {BARCODE_CODE128}},
      {"128b", {BARCODE_CODE128}},
      {"128c", {BARCODE_CODE128}},
      {"ean128", {BARCODE_GS1_128}},
      {"ean128a", {BARCODE_GS1_128}},
      {"ean128b", {BARCODE_GS1_128}},
      {"ean128c", {BARCODE_GS1_128}},
      {"gs1128", {BARCODE_GS1_128}},
      {"gs1code128", {BARCODE_GS1_128}},
      {"ucc128", {BARCODE_GS1_128}},
      {"uccean128", {BARCODE_GS1_128}},
      {"ean13", {BARCODE_EANX, 0, 13}},
      {"ean8", {BARCODE_EANX, 0, 8}},
      {"ean", {BARCODE_EANX}},
      {"upca", {BARCODE_UPCA}},
      {"upce", {BARCODE_UPCE, '0'}},
      {"upce0", {BARCODE_UPCE, '0'}},
      {"upce1", {BARCODE_UPCE, '1'}},
      {"upcsupp2", {BARCODE_EANX, 0, 2}},
      {"upcsupp5", {BARCODE_EANX, 0, 5}},
      {"supp2", {BARCODE_EANX, 0, 2}},
      {"supp5", {BARCODE_EANX, 0, 5}},
      {"ean2", {BARCODE_EANX, 0, 2}},
      {"ean5", {BARCODE_EANX, 0, 5}},
      {"25interleaved", {BARCODE_C25INTER}},
      {"2of5interleaved", {BARCODE_C25INTER}},
      {"interleaved2of5", {BARCODE_C25INTER}},
      {"interleaved25", {BARCODE_C25INTER}},
      {"i25", {BARCODE_C25INTER}},
      {"25i", {BARCODE_C25INTER}},
      {"itf", {BARCODE_C25INTER}},
      {"itf14", {BARCODE_ITF14}},
      {"25industrial", {BARCODE_C25IND}},
      {"2of5industrial", {BARCODE_C25IND}},
      {"25matrix", {BARCODE_C25STANDARD}},
      {"2of5matrix", {BARCODE_C25STANDARD}},
      {"matrix2of5", {BARCODE_C25STANDARD}},
      {"39", {BARCODE_CODE39}},
      {"3of9", {BARCODE_CODE39}},
      {"39extended", {BARCODE_EXCODE39}},
      {"39ext", {BARCODE_EXCODE39}},
      {"93", {BARCODE_CODE93}},
      {"93extended", {BARCODE_CODE93}},
      {"codabar", {BARCODE_CODABAR}},
      {"11", {BARCODE_CODE11}},
      {"msi", {BARCODE_MSI_PLESSEY}},
      {"plessey", {BARCODE_PLESSEY}},
      {"postnet", {BARCODE_POSTNET}},
      {"uspsintelligentmail", {BARCODE_USPS_IMAIL}},
      {"intelligentmail", {BARCODE_USPS_IMAIL}},
      {"pharmacode", {BARCODE_PHARMA}},
      {"deutscheidentcode", {BARCODE_DPIDENT}},
      {"deutschepostidentcode", {BARCODE_DPIDENT}},
      {"deutscheleitcode", {BARCODE_DPLEIT}},
      {"deutschepostleitcode", {BARCODE_DPLEIT}},
      {"japanpost", {BARCODE_JAPANPOST}},
      {"gs1databaromni", {BARCODE_DBAR_OMN}},
      {"gs1databarlimited", {BARCODE_DBAR_LTD}},
      {"gs1databarstacked", {BARCODE_DBAR_STK}},
      {"gs1databarstackedomni", {BARCODE_DBAR_OMNSTK}},
      {"gs1databare", {BARCODE_DBAR_EXP}},
      {"gs1databarexpanded", {BARCODE_DBAR_EXP}},
      {"gs1databares", {BARCODE_DBAR_EXPSTK}},
      {"qr", {BARCODE_QRCODE}},
      {"qrcode", {BARCODE_QRCODE}},
      {"datamatrix", {BARCODE_DATAMATRIX}},
      {"pdf417", {BARCODE_PDF417}},
      {"aztec", {BARCODE_AZTEC}},
      {"maxicode", {BARCODE_MAXICODE}},
  };
  return table;
}

std::string normalise(const std::string& name) {
  std::string key;
  for (unsigned char c : name)
    if (std::isalnum(c)) key += static_cast<char>(std::tolower(c));
  for (const char* prefix : {"bc", "bs"})
    if (key.rfind(prefix, 0) == 0 && key.size() > 2) {
      key.erase(0, 2);
      break;
    }
  if (key.rfind("code", 0) == 0 && key.size() > 4) key.erase(0, 4);
  return key;
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is2D(int symbology) {
  return symbology == BARCODE_QRCODE || symbology == BARCODE_DATAMATRIX || symbology == BARCODE_PDF417 ||
         symbology == BARCODE_AZTEC || symbology == BARCODE_MAXICODE;
}

[[noreturn]] void wrongLength(const BarcodeOptions& barcode, const std::string& data,
                              const std::string& takes) {
  throw ReportError("Barcode \"" + barcode.typeName + "\" cannot encode \"" + data + "\": it takes " + takes);
}

// A fixed-length numeric code: `length` digits with its check digit, one fewer without it.
std::string withCheckDigit(const BarcodeOptions& barcode, const std::string& data, std::size_t length) {
  const std::string takes =
      std::to_string(length - 1) + " digits (" + std::to_string(length) + " with its check digit)";
  if (!allDigits(data)) wrongLength(barcode, data, takes);
  if (data.size() == length) return barcode.calcChecksum ? data.substr(0, length - 1) : data;
  if (data.size() == length - 1) return data;
  wrongLength(barcode, data, takes);
}

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

}  // namespace

void resolveBarcodeType(const std::string& typeName, BarcodeOptions& barcode) {
  const auto it = typeTable().find(normalise(typeName));
  if (it == typeTable().end()) throw ReportError("Unknown barcode type \"" + typeName + "\"");
  barcode.typeName = typeName;
  barcode.symbology = it->second.symbology;
  barcode.upcSystem = it->second.upcSystem;
  barcode.digits = it->second.digits;
}

std::string barcodeData(const BarcodeOptions& barcode, const std::string& data) {
  switch (barcode.symbology) {
    case BARCODE_EANX:
      if (barcode.digits == 13 || barcode.digits == 8) return withCheckDigit(barcode, data, barcode.digits);
      if (barcode.digits == 2 || barcode.digits == 5) {
        if (!allDigits(data) || data.size() != static_cast<std::size_t>(barcode.digits))
          wrongLength(barcode, data, std::to_string(barcode.digits) + " digits");
        return data;
      }
      if (barcode.calcChecksum && allDigits(data) && (data.size() == 13 || data.size() == 8))
        return data.substr(0, data.size() - 1);
      return data;
    case BARCODE_UPCA:
      return withCheckDigit(barcode, data, 12);
    case BARCODE_UPCE: {
      // Six digits after the number system of E0 or E1, then the check digit.
      std::string digits = data;
      if (allDigits(digits) && digits.size() == 8 && digits[0] == barcode.upcSystem) digits.erase(0, 1);
      return std::string(1, barcode.upcSystem) + withCheckDigit(barcode, digits, 7);
    }
    case BARCODE_ITF14:
      return withCheckDigit(barcode, data, 14);
    case BARCODE_CODABAR: {
      // The designer's data leaves out the start and stop characters.
      const auto startStop = [](char c) { return std::strchr("ABCDabcd", c) != nullptr && c != 0; };
      if (!data.empty() && startStop(data.front()) && startStop(data.back())) return data;
      return "A" + data + "B";
    }
    default:
      return data;
  }
}

namespace {

// The encoded symbol with its vector; throws ReportError with zint's message.
std::unique_ptr<zint_symbol, SymbolDeleter> encode(const BarcodeOptions& barcode, const std::string& data) {
  std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
  symbol->symbology = barcode.symbology;
  symbol->show_hrt = barcode.showText ? 1 : 0;
  const std::string input = barcodeData(barcode, data);
  const std::size_t n = input.size();
  // A full-length code carries its own check digit, which zint then verifies.
  if (barcode.symbology == BARCODE_EANX && allDigits(input) && (n == 13 || n == 8))
    symbol->symbology = BARCODE_EANX_CHK;
  if (barcode.symbology == BARCODE_UPCA && n == 12) symbol->symbology = BARCODE_UPCA_CHK;
  if (barcode.symbology == BARCODE_UPCE && n == 8) symbol->symbology = BARCODE_UPCE_CHK;
  switch (barcode.symbology) {
    case BARCODE_C25INTER:
    case BARCODE_C25IND:
    case BARCODE_C25STANDARD:
    case BARCODE_CODE39:
    case BARCODE_EXCODE39:
    case BARCODE_CODABAR:
    case BARCODE_MSI_PLESSEY:
      symbol->option_2 = barcode.calcChecksum ? 1 : 0;
      break;
    case BARCODE_CODE11:
      symbol->option_2 = barcode.calcChecksum ? 1 : 2;  // one check digit, or none
      break;
    default:
      break;
  }
  if (barcode.symbology == BARCODE_GS1_128 && !input.empty() && input[0] == '(')
    symbol->input_mode = GS1_MODE | GS1PARENS_MODE;
  const int rc = ZBarcode_Encode_and_Buffer_Vector(
      symbol.get(), reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(n), 0);
  if (rc >= ZINT_ERROR)
    throw ReportError("Barcode \"" + barcode.typeName + "\" cannot encode \"" + data +
                      "\": " + symbol->errtxt);
  return symbol;
}

}  // namespace

void validateBarcode(const BarcodeOptions& barcode, const std::string& data) { encode(barcode, data); }

void drawBarcode(QPainter& painter, const QRectF& box, const BarcodeOptions& barcode,
                 const std::string& data) {
  const auto symbol = encode(barcode, data);
  const zint_vector* vector = symbol->vector;
  if (!vector || vector->width <= 0 || vector->height <= 0) return;

  painter.save();
  const int quarter = static_cast<int>(std::lround(barcode.rotation / 90.0)) & 3;
  painter.translate(box.center());
  painter.rotate(-90.0 * quarter);
  const bool sideways = quarter % 2 == 1;
  const double w = sideways ? box.height() : box.width();
  const double h = sideways ? box.width() : box.height();
  double sx = w / vector->width, sy = h / vector->height;
  if (is2D(barcode.symbology)) sx = sy = std::min(sx, sy);
  painter.translate(-vector->width * sx / 2, -vector->height * sy / 2);
  painter.setPen(Qt::NoPen);
  for (const zint_vector_rect* r = vector->rectangles; r; r = r->next)
    painter.fillRect(QRectF(r->x * sx, r->y * sy, r->width * sx, r->height * sy),
                     r->colour == 8 ? Qt::white : Qt::black);
  for (const zint_vector_circle* c = vector->circles; c; c = c->next) {
    painter.setBrush(c->colour ? Qt::white : Qt::black);
    painter.drawEllipse(QPointF(c->x * sx, c->y * sy), c->diameter * sx / 2, c->diameter * sy / 2);
  }
  painter.setPen(Qt::black);
  for (const zint_vector_string* s = vector->strings; s; s = s->next) {
    QFont font("DejaVu Sans");
    // Bounded before it becomes an integer: a huge (or NaN) box must not overflow the conversion.
    const double px = s->fsize * std::min(sx, sy);
    font.setPixelSize(!(px >= 1) ? 1 : px > 100000 ? 100000 : static_cast<int>(px));
    painter.setFont(font);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s->text), s->length);
    const double tw = painter.fontMetrics().horizontalAdvance(text);
    double x = s->x * sx;
    if (s->halign == 0) x -= tw / 2;
    if (s->halign == 2) x -= tw;
    painter.drawText(QPointF(x, s->y * sy), text);
  }
  painter.restore();
}

}  // namespace report
