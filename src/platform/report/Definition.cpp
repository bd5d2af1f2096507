#include "platform/report/Definition.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <pugixml.hpp>

#include "platform/core/Text.h"
#include "platform/report/Names.h"
#include "platform/report/Picture.h"
#include "platform/report/ReportError.h"

namespace report {

namespace {

const std::map<std::string, BandKind>& bandTable() {
  static const std::map<std::string, BandKind> table = {{"TfrxReportTitle", BandKind::ReportTitle},
                                                        {"TfrxReportSummary", BandKind::ReportSummary},
                                                        {"TfrxPageHeader", BandKind::PageHeader},
                                                        {"TfrxPageFooter", BandKind::PageFooter},
                                                        {"TfrxHeader", BandKind::Header},
                                                        {"TfrxMasterData", BandKind::MasterData},
                                                        {"TfrxDetailData", BandKind::DetailData},
                                                        {"TfrxFooter", BandKind::Footer},
                                                        {"TfrxChild", BandKind::Child}};
  return table;
}

// Band kinds of the designer the engine does not lay out: refused by name, never skipped.
bool isOtherBand(const std::string& cls) {
  static const char* const bands[] = {
      "TfrxGroupHeader",   "TfrxGroupFooter", "TfrxColumnHeader", "TfrxColumnFooter", "TfrxOverlay",
      "TfrxSubdetailData", "TfrxDataBand4",   "TfrxDataBand5",    "TfrxDataBand6",    "TfrxNullBand"};
  for (const char* b : bands)
    if (cls == b) return true;
  return false;
}

[[noreturn]] void refuse(const pugi::xml_node& n, const std::string& what) {
  const std::string name = n.attribute("Name").as_string();
  throw ReportError((name.empty() ? std::string("<") + n.name() + ">" : name + " (" + n.name() + ")") + ": " +
                    what);
}

std::string attr(const pugi::xml_node& n, const char* name) { return n.attribute(name).as_string(); }

double num(const pugi::xml_node& n, const char* name, double fallback = 0) {
  return parseNumber(attr(n, name), fallback);
}

// A count such as RowCount or Columns: a stored value beyond `limit` is a damaged or hostile
// definition that would take the layout for ever, and is refused by name.
int count(const pugi::xml_node& n, const char* name, int fallback, int limit);

bool flag(const pugi::xml_node& n, const char* name, bool fallback) {
  const std::string v = attr(n, name);
  if (v.empty()) return fallback;
  return v == "True" || v == "true" || v == "1" || v == "-1";
}

std::uint32_t color(const pugi::xml_node& n, const char* name, std::uint32_t fallback) {
  const std::string v = attr(n, name);
  if (v.empty()) return fallback;
  if (const auto named = namedColor(v)) return *named;
  // clNone and the system colours (clBtnFace, ...) have no RGB of their own.
  if (v.rfind("cl", 0) == 0) return fallback;
  return colorOf(std::strtoll(v.c_str(), nullptr, 0), fallback);
}

// The fill of an object or band: `Fill.BackColor` (the designer's newer form) or `Color`. Only a
// solid brush is drawn; hatches, gradients and glass are refused by name.
void readFill(const pugi::xml_node& n, bool& filled, std::uint32_t& fillColor) {
  const std::string type = attr(n, "FillType");
  if (!type.empty() && type != "ftBrush") refuse(n, "fills of type " + type + " are not supported");
  const std::string style = attr(n, "Fill.Style");
  if (!style.empty() && style != "bsSolid" && style != "bsClear")
    refuse(n, "fills of style " + style + " are not supported");
  fillColor =
      attr(n, "Fill.BackColor").empty() ? color(n, "Color", NoColor) : color(n, "Fill.BackColor", NoColor);
  filled = style != "bsClear" && fillColor != NoColor;
}

int count(const pugi::xml_node& n, const char* name, int fallback, int limit) {
  const double v = num(n, name, fallback);
  if (v > limit)
    refuse(n, std::string(name) + " " + attr(n, name) + " is beyond the limit of " + std::to_string(limit));
  return v >= 1 ? static_cast<int>(v) : 1;
}

// The class and name of an element, as messages name it.
std::string described(const pugi::xml_node& n) {
  const std::string name = n.attribute("Name").as_string();
  return name.empty() ? std::string("<") + n.name() + ">" : name + " (" + n.name() + ")";
}

// An attribute naming a script handler of an event (OnBeforePrint="Memo1OnBeforePrint").
bool isEvent(const pugi::xml_attribute& a) {
  const std::string name = a.name();
  return name.size() > 2 && name[0] == 'O' && name[1] == 'n' &&
         std::isupper(static_cast<unsigned char>(name[2])) && *a.value();
}

// The events of the elements the engine lays out, bound to the script's handlers by name.
class Binding {
 public:
  explicit Binding(const std::vector<ScriptHandler>& handlers)
      : handlers_(handlers), boundBy_(handlers.size()) {}

  // The element's handlers; a handler the script lacks, or of an event the element does not fire,
  // is refused by name.
  Events read(const pugi::xml_node& n, bool page) {
    Events events;
    for (const auto& a : n.attributes()) {
      if (!isEvent(a)) continue;
      const std::string event = a.name();
      int* slot = event == "OnBeforePrint"          ? &events.beforePrint
                  : event == "OnAfterData" && !page ? &events.afterData
                  : event == "OnAfterPrint"         ? &events.afterPrint
                                                    : nullptr;
      if (!slot) refuse(n, "a handler of the event " + event + " is not supported");
      const std::string handler = a.value();
      const auto at = std::find_if(handlers_.begin(), handlers_.end(),
                                   [&](const ScriptHandler& h) { return sameName(h.name, handler); });
      if (at == handlers_.end())
        refuse(n, "its " + event + " handler \"" + handler + "\" is not in the script");
      if (!at->sender)
        refuse(n, "its " + event + " handler " + at->name +
                      " takes other parameters than (Sender: TfrxComponent)");
      *slot = static_cast<int>(at - handlers_.begin());
      if (boundBy_[*slot].empty()) boundBy_[*slot] = described(n) + ": " + event + " handler " + at->name;
    }
    return events;
  }

  // "Memo5 (TfrxMemoView): OnBeforePrint handler Memo5OnBeforePrint", empty when nothing binds it.
  const std::string& boundBy(std::size_t handler) const { return boundBy_[handler]; }

 private:
  const std::vector<ScriptHandler>& handlers_;
  std::vector<std::string> boundBy_;
};

// A set written as an integer bitmask or as names ("fsBold, fsItalic" / "ftLeft,ftTop").
int bitSet(const std::string& v, const std::vector<std::string>& names) {
  if (v.empty()) return 0;
  // Only the set's own bits count, so any number of digits is read without overflow.
  if (std::isdigit(static_cast<unsigned char>(v[0])))
    return static_cast<int>(std::strtoull(v.c_str(), nullptr, 10) & ((1ULL << names.size()) - 1));
  int bits = 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (v.find(names[i]) != std::string::npos) bits |= 1 << i;
  return bits;
}

Font readFont(const pugi::xml_node& n) {
  Font f;
  if (!attr(n, "Font.Name").empty()) f.name = attr(n, "Font.Name");
  if (!attr(n, "Font.Height").empty())
    f.heightPx = std::abs(num(n, "Font.Height"));
  else if (!attr(n, "Font.Size").empty())
    f.heightPx = num(n, "Font.Size") * 96.0 / 72.0;
  const int style = bitSet(attr(n, "Font.Style"), {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  f.bold = style & 1;
  f.italic = style & 2;
  f.underline = style & 4;
  f.strikeOut = style & 8;
  f.color = color(n, "Font.Color", 0);
  return f;
}

Placement placement(const std::string& v) {
  if (v == "baLeft") return Placement::Left;
  if (v == "baRight") return Placement::Right;
  if (v == "baCenter") return Placement::Center;
  if (v == "baWidth") return Placement::Width;
  if (v == "baBottom") return Placement::Bottom;
  if (v == "baClient") return Placement::Client;
  return Placement::None;
}

// The 2D object's HexData: its text as UTF-16LE, written as hex digits.
std::string textFromHexData(const pugi::xml_node& n) {
  std::string bytes;
  try {
    bytes = hexToBytes(attr(n, "HexData"));
  } catch (const ReportError&) {
    refuse(n, "HexData is not hexadecimal");
  }
  if (bytes.size() % 2) refuse(n, "HexData does not hold UTF-16 text (odd length)");
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size() / 2))
      .toStdString();
}

// Only solid frame lines are drawn: a dashed or double frame that shows is refused by name
// rather than printed solid.
Frame readFrame(const pugi::xml_node& n) {
  Frame f;
  f.sides = bitSet(attr(n, "Frame.Typ"), {"ftLeft", "ftRight", "ftTop", "ftBottom"});
  f.width = num(n, "Frame.Width", 1);
  f.color = color(n, "Frame.Color", 0);
  const std::string style = attr(n, "Frame.Style");
  if (f.sides != 0 && !style.empty() && style != "fsSolid")
    refuse(n, "frames of style " + style + " are not supported");
  return f;
}

void readCommon(const pugi::xml_node& n, Object& o, Binding& binding) {
  o.name = attr(n, "Name");
  o.events = binding.read(n, false);
  o.dataSet = attr(n, "DataSetName");
  if (o.dataSet.empty()) o.dataSet = attr(n, "DataSet");
  o.dataField = attr(n, "DataField");
  o.placement = placement(attr(n, "Align"));
  o.shift = attr(n, "ShiftMode") != "smDontShift";
  o.printable = flag(n, "Printable", true);
  o.printed = flag(n, "Visible", true) && o.printable;
  // A highlight changes the look by a condition the engine does not evaluate.
  bool highlighted = !attr(n, "Highlight.Condition").empty();
  for (const auto& item : n.child("Highlights").children())
    if (!attr(item, "Condition").empty()) highlighted = true;
  if (highlighted) refuse(n, "conditional highlights are not supported");
  o.left = num(n, "Left");
  o.top = num(n, "Top");
  o.width = num(n, "Width");
  o.height = num(n, "Height");
  o.font = readFont(n);
  o.frame = readFrame(n);
  readFill(n, o.filled, o.fillColor);
  o.rotation = num(n, "Rotation");
}

HAlign hAlign(const std::string& v) {
  if (v == "haRight") return HAlign::Right;
  if (v == "haCenter") return HAlign::Center;
  if (v == "haBlock") return HAlign::Block;
  return HAlign::Left;
}

VAlign vAlign(const std::string& v) {
  if (v == "vaBottom") return VAlign::Bottom;
  if (v == "vaCenter") return VAlign::Center;
  return VAlign::Top;
}

FormatKind formatKind(const std::string& v) {
  if (v == "fkNumeric") return FormatKind::Numeric;
  if (v == "fkDateTime") return FormatKind::DateTime;
  if (v == "fkBoolean") return FormatKind::Boolean;
  return FormatKind::Text;
}

ShapeKind shapeKind(const std::string& v) {
  if (v == "skRoundRectangle") return ShapeKind::RoundRectangle;
  if (v == "skEllipse") return ShapeKind::Ellipse;
  if (v == "skTriangle") return ShapeKind::Triangle;
  if (v == "skDiamond") return ShapeKind::Diamond;
  if (v == "skDiagonal1") return ShapeKind::Diagonal1;
  if (v == "skDiagonal2") return ShapeKind::Diagonal2;
  return ShapeKind::Rectangle;
}

// The object an element describes; false for an element the engine does not render.
bool readObject(const pugi::xml_node& n, Object& o, Binding& binding) {
  const std::string cls = n.name();
  if (cls == "TfrxMemoView" || cls == "TfrxSysMemoView") {
    o.kind = ObjectKind::Memo;
    readCommon(n, o, binding);
    o.text = attr(n, "Text");
    if (o.text.empty()) o.text = attr(n, "Memo.Text");
    o.allowExpressions = flag(n, "AllowExpressions", true);
    o.allowHtml = flag(n, "AllowHTMLTags", false);
    o.hideZeros = flag(n, "HideZeros", false);
    const std::string stretch = attr(n, "StretchMode");
    o.stretch = stretch == "smActualHeight" ? Stretch::ActualHeight
                : stretch == "smMaxHeight"  ? Stretch::MaxHeight
                                            : Stretch::None;
    o.hAlign = hAlign(attr(n, "HAlign"));
    o.vAlign = vAlign(attr(n, "VAlign"));
    o.wordWrap = flag(n, "WordWrap", true);
    o.autoWidth = flag(n, "AutoWidth", false);
    if (o.autoWidth) o.wordWrap = false;
    o.gapX = num(n, "GapX", 2);
    o.gapY = num(n, "GapY", 1);
    o.lineSpacing = num(n, "LineSpacing", 2);
    // Spacing the engine does not draw is refused rather than printed tighter than designed.
    for (const char* spacing : {"CharSpacing", "ParagraphGap"})
      if (num(n, spacing) != 0) refuse(n, std::string(spacing) + " is not supported");
    o.displayFormat.kind = formatKind(attr(n, "DisplayFormat.Kind"));
    o.displayFormat.format = attr(n, "DisplayFormat.FormatStr");
    if (o.displayFormat.kind == FormatKind::Text && !o.displayFormat.format.empty() &&
        attr(n, "DisplayFormat.Kind").empty())
      o.displayFormat.kind = FormatKind::Numeric;
    return true;
  }
  if (cls == "TfrxLineView") {
    o.kind = ObjectKind::Line;
    readCommon(n, o, binding);
    o.diagonal = flag(n, "Diagonal", false);
    return true;
  }
  if (cls == "TfrxShapeView") {
    o.kind = ObjectKind::Shape;
    readCommon(n, o, binding);
    o.shape = shapeKind(attr(n, "Shape"));
    return true;
  }
  if (cls == "TfrxPictureView") {
    o.kind = ObjectKind::Picture;
    readCommon(n, o, binding);
    o.picture = decodePicture(attr(n, "Picture.PropData"));
    o.keepAspect = flag(n, "KeepAspectRatio", true);
    o.stretched = flag(n, "Stretched", true);
    o.center = flag(n, "Center", false);
    return true;
  }
  if (cls == "TfrxBarCodeView" || cls == "TfrxBarcode2DView") {
    o.kind = ObjectKind::Barcode;
    readCommon(n, o, binding);
    std::string type = attr(n, "BarType");
    if (type.empty() && cls == "TfrxBarcode2DView") type = "QR";
    resolveBarcodeType(type, o.barcode);
    o.barcode.calcChecksum = flag(n, "CalcCheckSum", false);
    o.barcode.showText = flag(n, "ShowText", true);
    o.barcode.rotation = o.rotation;
    o.expression = attr(n, "Expression");
    o.text = attr(n, "Text");
    if (!attr(n, "HexData").empty()) o.text = textFromHexData(n);
    return true;
  }
  return false;
}

// The object an element of a band or page describes; an element that is no object the engine
// draws is refused by name.
Object objectOf(const pugi::xml_node& n, Binding& binding) {
  Object o;
  bool known = false;
  try {
    known = readObject(n, o, binding);
  } catch (const ReportError& e) {
    throw ReportError(std::string(e.what()) + " (object " + attr(n, "Name") + ")");
  }
  if (!known) refuse(n, "object of a kind the engine cannot draw");
  if (!o.dataField.empty() && o.dataSet.empty())
    refuse(n, "DataField \"" + o.dataField + "\" without a DataSet");
  if (!o.dataField.empty() && o.kind != ObjectKind::Memo && o.kind != ObjectKind::Picture &&
      o.kind != ObjectKind::Barcode)
    refuse(n, "DataField on an object that shows no data");
  return o;
}

// Whether a text or expression names TotalPages#.
bool namesTotalPages(const std::string& text) { return core::icontains(text, "totalpages#"); }

// A page's `ColumnPositions`: one position in mm a line.
std::vector<double> columnPositions(const pugi::xml_node& n) {
  std::string text = attr(n, "ColumnPositions.Text");
  if (text.empty()) text = attr(n, "ColumnPositions");
  std::vector<double> positions;
  std::size_t b = 0;
  while (b < text.size()) {
    auto e = text.find_first_of("\r\n", b);
    if (e == std::string::npos) e = text.size();
    const std::string line = text.substr(b, e - b);
    if (line.find_first_not_of(" \t") != std::string::npos) positions.push_back(parseNumber(line));
    b = e + 1;
  }
  return positions;
}

Page readPage(const pugi::xml_node& n, Binding& binding) {
  Page p;
  p.name = attr(n, "Name");
  p.events = binding.read(n, true);
  p.columns = count(n, "Columns", 1, 64);
  p.columnWidth = num(n, "ColumnWidth");
  if (p.columns > 1) p.columnPositions = columnPositions(n);
  p.titleBeforeHeader = flag(n, "TitleBeforeHeader", true);
  p.frame = readFrame(n);
  p.paperWidth = num(n, "PaperWidth", 210);
  p.paperHeight = num(n, "PaperHeight", 297);
  p.landscape = attr(n, "Orientation") == "poLandscape";
  p.leftMargin = num(n, "LeftMargin");
  p.topMargin = num(n, "TopMargin");
  p.rightMargin = num(n, "RightMargin");
  p.bottomMargin = num(n, "BottomMargin");
  for (const auto& child : n.children()) {
    if (child.type() != pugi::node_element) continue;
    const auto kind = bandTable().find(child.name());
    if (kind == bandTable().end()) {
      if (isOtherBand(child.name())) refuse(child, "band of a kind the engine cannot lay out");
      p.objects.push_back(objectOf(child, binding));
      continue;
    }
    Band b;
    b.kind = kind->second;
    b.name = attr(child, "Name");
    b.events = binding.read(child, false);
    readFill(child, b.filled, b.fillColor);
    b.top = num(child, "Top");
    b.height = num(child, "Height");
    b.width = num(child, "Width");
    b.dataSet = attr(child, "DataSetName");
    if (b.dataSet.empty()) b.dataSet = attr(child, "DataSet");
    b.rowCount = count(child, "RowCount", 1, 10000);
    b.startNewPage = flag(child, "StartNewPage", false);
    b.stretched = flag(child, "Stretched", false);
    b.visible = flag(child, "Visible", true);
    b.printIfDetailEmpty = flag(child, "PrintIfDetailEmpty", false);
    if (!attr(child, "Filter").empty()) refuse(child, "band filters are not supported");
    b.child = attr(child, "Child");
    b.columns = count(child, "Columns", 1, 64);
    b.columnWidth = num(child, "ColumnWidth");
    b.columnGap = num(child, "ColumnGap");
    for (const auto& o : child.children())
      if (o.type() == pugi::node_element) b.objects.push_back(objectOf(o, binding));
    p.bands.push_back(std::move(b));
  }
  for (const Band& b : p.bands)
    if (!b.child.empty() && std::none_of(p.bands.begin(), p.bands.end(), [&](const Band& c) {
          return c.kind == BandKind::Child && c.name == b.child;
        }))
      throw ReportError(b.name + ": its Child band \"" + b.child + "\" is not on the page");
  std::stable_sort(p.bands.begin(), p.bands.end(),
                   [](const Band& a, const Band& b) { return a.top < b.top; });
  return p;
}

// Attribute text such as ` Name="x" DataType="ftString" Expression="&#60;x&#62;"` as a parameter.
QueryParam paramFromAttributes(const std::string& text) {
  pugi::xml_document doc;
  QueryParam p;
  if (!doc.load_string(("<item " + text + "/>").c_str())) return p;
  const auto item = doc.first_child();
  p.name = attr(item, "Name");
  p.dataType = attr(item, "DataType");
  p.expression = attr(item, "Expression");
  return p;
}

// The parameter list stored as a binary property: texts behind 0x0C markers with 32-bit lengths.
std::vector<QueryParam> paramsFromPropData(const std::string& hex) {
  std::vector<QueryParam> params;
  const std::string b = hexToBytes(hex);
  for (std::size_t i = 0; i + 5 <= b.size(); ++i) {
    if (b[i] != 0x0C) continue;
    const std::uint32_t len = static_cast<unsigned char>(b[i + 1]) |
                              static_cast<unsigned char>(b[i + 2]) << 8 |
                              static_cast<unsigned char>(b[i + 3]) << 16 |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 4])) << 24;
    if (i + 5 + len > b.size()) continue;
    QueryParam p = paramFromAttributes(b.substr(i + 5, len));
    if (!p.name.empty()) {
      params.push_back(std::move(p));
      i += 4 + len;
    }
  }
  return params;
}

void readDataPage(const pugi::xml_node& n, Definition& d) {
  for (const auto& child : n.children()) {
    if (child.attribute("SQL.Text").empty() && child.attribute("SQL").empty()) continue;
    QueryDef q;
    q.name = attr(child, "UserName");
    if (q.name.empty()) q.name = attr(child, "Name");
    q.sql = attr(child, "SQL.Text");
    if (q.sql.empty()) q.sql = attr(child, "SQL");
    for (const auto& list : child.children("Parameters"))
      for (const auto& item : list.children())
        q.params.push_back({attr(item, "Name"), attr(item, "DataType"), attr(item, "Expression")});
    if (q.params.empty() && !attr(child, "PropData").empty())
      q.params = paramsFromPropData(attr(child, "PropData"));
    d.queries.push_back(std::move(q));
  }
}

}  // namespace

std::optional<std::uint32_t> namedColor(const std::string& name) {
  // Delphi's standard colour constants (TColor is 0x00BBGGRR).
  static const std::pair<const char*, std::uint32_t> colors[] = {
      {"clBlack", 0x000000},  {"clMaroon", 0x000080},  {"clGreen", 0x008000},      {"clOlive", 0x008080},
      {"clNavy", 0x800000},   {"clPurple", 0x800080},  {"clTeal", 0x808000},       {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},     {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},       {"clWhite", 0xFFFFFF},
      {"clLtGray", 0xC0C0C0}, {"clDkGray", 0x808080},  {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
      {"clCream", 0xF0FBFF},  {"clMedGray", 0xA4A0A0}};
  for (const auto& [n, c] : colors)
    if (sameName(name, n)) return c;
  return std::nullopt;
}

std::uint32_t colorOf(std::int64_t value, std::uint32_t fallback) {
  const auto c = static_cast<std::uint32_t>(value);
  return (value < 0 || (c & 0xFF000000)) ? fallback : c;
}

double parseNumber(const std::string& text, double fallback) {
  if (text.empty()) return fallback;
  std::string t = text;
  for (auto& c : t)
    if (c == ',') c = '.';
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) throw ReportError("Not a number: \"" + text + "\"");
  return v;
}

namespace {

// The script's handlers; a construct it refuses is named with the element and event bound to its
// procedure.
std::vector<ScriptHandler> readScript(const pugi::xml_document& doc, const pugi::xml_node& root) {
  const std::string text = attr(root, "ScriptText.Text");
  const std::string language = attr(root, "ScriptLanguage");
  if (!language.empty() && !sameName(language, "PascalScript") &&
      text.find_first_not_of(" \t\r\n") != std::string::npos)
    throw ReportError("The report's script is not supported: scripts in " + language + " are not read");
  try {
    return parseScript(text);
  } catch (const ScriptError& e) {
    if (!e.procedure().empty()) {
      pugi::xml_node bound;
      std::string event;
      for (const auto& x : doc.select_nodes("//*[@*]")) {
        for (const auto& a : x.node().attributes())
          if (isEvent(a) && sameName(a.value(), e.procedure())) {
            bound = x.node();
            event = a.name();
            break;
          }
        if (bound) break;
      }
      if (bound)
        throw ReportError(described(bound) + ": " + event + " handler " + e.procedure() + ": " + e.what());
      throw ReportError("The report's script is not supported: procedure " + e.procedure() + ": " + e.what());
    }
    throw ReportError(std::string("The report's script is not supported: ") + e.what());
  }
}

// What a script may set on an object or band of the report.
struct Settable {
  bool band = false;
  ObjectKind kind = ObjectKind::Memo;
};

bool allows(const Settable& t, ScriptProperty p) {
  switch (p) {
    case ScriptProperty::Visible:
    case ScriptProperty::Height:
    case ScriptProperty::Width:
      return true;
    case ScriptProperty::FillColor:
      return t.band || t.kind != ObjectKind::Line;
    case ScriptProperty::Text:
    case ScriptProperty::FontColor:
    case ScriptProperty::FontStyle:
      return !t.band && t.kind == ObjectKind::Memo;
  }
  return false;
}

// Every handler is bound to an event, sets only properties its targets have, and reads no object.
void checkHandlers(const Definition& d, const Binding& binding) {
  std::map<std::string, Settable> targets;
  const auto key = [](const std::string& s) { return lowerName(s); };
  std::map<std::string, std::string> pages;
  for (const Page& p : d.pages) {
    pages[key(p.name)] = p.name;
    for (const Object& o : p.objects) targets[key(o.name)] = {false, o.kind};
    for (const Band& b : p.bands) {
      targets[key(b.name)] = {true, ObjectKind::Memo};
      for (const Object& o : b.objects) targets[key(o.name)] = {false, o.kind};
    }
  }
  std::map<std::string, bool> dataSets;
  for (const QueryDef& q : d.queries) dataSets[key(q.name)] = true;
  const std::function<void(const std::string&, const std::vector<ScriptStatement>&)> check =
      [&](const std::string& where, const std::vector<ScriptStatement>& list) {
        for (const ScriptStatement& st : list) {
          if (st.kind == ScriptStatement::Kind::Assign) {
            const auto t = targets.find(key(st.target));
            if (t == targets.end()) {
              const bool page = pages.count(key(st.target)) > 0;
              throw ReportError(where + ": " + st.target +
                                (page ? " is a page: a script sets properties of objects and bands only"
                                      : " is no object or band of the report"));
            }
            if (!allows(t->second, st.property))
              throw ReportError(where + ": the property " + st.target + "." + propertyName(st.property) +
                                " is not one a script may set on a " +
                                (t->second.band ? "band" : "object of its kind"));
          }
          check(where, st.body);
          check(where, st.otherwise);
        }
      };
  for (std::size_t i = 0; i < d.handlers.size(); ++i) {
    const ScriptHandler& h = d.handlers[i];
    const std::string& where = binding.boundBy(i);
    if (where.empty()) {
      // The designer keeps the empty procedure of an event whose handler was taken away.
      if (expressionsOf(h).empty()) continue;
      throw ReportError("The report's script is not supported: procedure " + h.name +
                        " is the handler of no event");
    }
    check(where, h.body);
    for (const std::string& expression : expressionsOf(h)) {
      std::vector<std::string> fields;
      checkExpression(expression, &fields);
      for (const std::string& f : fields) {
        const std::string owner = key(f.substr(0, f.find('.')));
        if (!dataSets.count(owner) && (targets.count(owner) || pages.count(owner)))
          throw ReportError(where + ": it reads " + f + ", a property of an object, which a script may not");
      }
    }
  }
}

}  // namespace

Definition parseDefinition(const std::string& xml) {
  pugi::xml_document doc;
  const auto result = doc.load_buffer(xml.data(), xml.size());
  if (!result) throw ReportError(std::string("Report definition is not valid XML: ") + result.description());
  const auto root = doc.document_element();
  const std::string rootName = root.name();
  if (rootName == "inherited" || !attr(root, "ParentReport").empty())
    throw ReportError("Report inheritance is not supported (parent report \"" + attr(root, "ParentReport") +
                      "\")");
  if (rootName != "TfrxReport") throw ReportError("Not a report definition: root element <" + rootName + ">");
  Definition d;
  d.handlers = readScript(doc, root);
  // Events of what the engine does not lay out (the report, its datasets) are never run.
  for (const auto& a : root.attributes())
    if (isEvent(a)) refuse(root, std::string("a handler of the event ") + a.name() + " is not supported");
  for (const auto& x : doc.select_nodes("//TfrxDataPage//*[@*]"))
    for (const auto& a : x.node().attributes())
      if (isEvent(a))
        refuse(x.node(), std::string("a handler of the event ") + a.name() + " is not supported");
  Binding binding(d.handlers);
  d.printer = attr(root, "PrintOptions.Printer");
  // The label module sets the copies itself: a value out of range is only not taken.
  const double copies = num(root, "PrintOptions.Copies", 1);
  d.copies = copies >= 1 && copies <= 10000 ? static_cast<int>(copies) : 1;
  for (const auto& child : root.children()) {
    const std::string name = child.name();
    if (name == "TfrxReportPage")
      d.pages.push_back(readPage(child, binding));
    else if (name == "TfrxDataPage")
      readDataPage(child, d);
    else if (name == "TfrxDialogPage")
      refuse(child, "dialog pages are not supported");
    else if (name == "inherited")
      throw ReportError("Report inheritance is not supported");
    else if (name == "Variables")
      for (const auto& item : child.children())
        if (!attr(item, "Name").empty() && attr(item, "Name")[0] != ' ')
          d.variables.push_back(attr(item, "Name"));
  }
  if (d.pages.empty()) throw ReportError("Report definition has no page");
  checkHandlers(d, binding);
  for (const auto& a : doc.select_nodes("//TfrxReportPage//@*"))
    if (namesTotalPages(a.attribute().value())) d.usesTotalPages = true;
  if (namesTotalPages(attr(root, "ScriptText.Text"))) d.usesTotalPages = true;
  return d;
}

}  // namespace report
