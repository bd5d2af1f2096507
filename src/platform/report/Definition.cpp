#include "platform/report/Definition.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <pugixml.hpp>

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

bool flag(const pugi::xml_node& n, const char* name, bool fallback) {
  const std::string v = attr(n, name);
  if (v.empty()) return fallback;
  return v == "True" || v == "true" || v == "1" || v == "-1";
}

// Delphi's clNone; a colour with a high byte (clNone, the system colours) has no RGB of its own.
constexpr std::uint32_t NoColor = 0x1FFFFFFF;

std::uint32_t color(const pugi::xml_node& n, const char* name, std::uint32_t fallback) {
  const std::string v = attr(n, name);
  if (v.empty()) return fallback;
  if (v == "clBlack") return 0;
  if (v == "clWhite") return 0xFFFFFF;
  if (v == "clNone") return NoColor;
  const auto c = static_cast<std::uint32_t>(std::strtoll(v.c_str(), nullptr, 0));
  return (c & 0xFF000000) ? fallback : c;
}

// A set written as an integer bitmask or as names ("fsBold, fsItalic" / "ftLeft,ftTop").
int bitSet(const std::string& v, const std::vector<std::string>& names) {
  if (v.empty()) return 0;
  if (std::isdigit(static_cast<unsigned char>(v[0]))) return std::atoi(v.c_str());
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

void readCommon(const pugi::xml_node& n, Object& o) {
  o.name = attr(n, "Name");
  o.dataSet = attr(n, "DataSetName");
  if (o.dataSet.empty()) o.dataSet = attr(n, "DataSet");
  o.dataField = attr(n, "DataField");
  o.placement = placement(attr(n, "Align"));
  o.shift = attr(n, "ShiftMode") != "smDontShift";
  o.printed = flag(n, "Visible", true) && flag(n, "Printable", true);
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
  o.frame.sides = bitSet(attr(n, "Frame.Typ"), {"ftLeft", "ftRight", "ftTop", "ftBottom"});
  o.frame.width = num(n, "Frame.Width", 1);
  o.frame.color = color(n, "Frame.Color", 0);
  o.fillColor = color(n, "Color", NoColor);
  o.filled = o.fillColor != NoColor;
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
bool readObject(const pugi::xml_node& n, Object& o) {
  const std::string cls = n.name();
  if (cls == "TfrxMemoView" || cls == "TfrxSysMemoView") {
    o.kind = ObjectKind::Memo;
    readCommon(n, o);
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
    o.displayFormat.kind = formatKind(attr(n, "DisplayFormat.Kind"));
    o.displayFormat.format = attr(n, "DisplayFormat.FormatStr");
    if (o.displayFormat.kind == FormatKind::Text && !o.displayFormat.format.empty() &&
        attr(n, "DisplayFormat.Kind").empty())
      o.displayFormat.kind = FormatKind::Numeric;
    return true;
  }
  if (cls == "TfrxLineView") {
    o.kind = ObjectKind::Line;
    readCommon(n, o);
    o.diagonal = flag(n, "Diagonal", false);
    return true;
  }
  if (cls == "TfrxShapeView") {
    o.kind = ObjectKind::Shape;
    readCommon(n, o);
    o.shape = shapeKind(attr(n, "Shape"));
    return true;
  }
  if (cls == "TfrxPictureView") {
    o.kind = ObjectKind::Picture;
    readCommon(n, o);
    o.picture = decodePicture(attr(n, "Picture.PropData"));
    o.keepAspect = flag(n, "KeepAspectRatio", true);
    o.stretched = flag(n, "Stretched", true);
    o.center = flag(n, "Center", false);
    return true;
  }
  if (cls == "TfrxBarCodeView" || cls == "TfrxBarcode2DView") {
    o.kind = ObjectKind::Barcode;
    readCommon(n, o);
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
Object objectOf(const pugi::xml_node& n) {
  Object o;
  bool known = false;
  try {
    known = readObject(n, o);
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
bool namesTotalPages(const std::string& text) {
  std::string l;
  for (unsigned char c : text) l += static_cast<char>(std::tolower(c));
  return l.find("totalpages#") != std::string::npos;
}

Page readPage(const pugi::xml_node& n) {
  Page p;
  p.name = attr(n, "Name");
  if (num(n, "Columns", 1) > 1) refuse(n, "page columns are not supported");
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
      p.objects.push_back(objectOf(child));
      continue;
    }
    Band b;
    b.kind = kind->second;
    b.name = attr(child, "Name");
    b.top = num(child, "Top");
    b.height = num(child, "Height");
    b.width = num(child, "Width");
    b.dataSet = attr(child, "DataSetName");
    if (b.dataSet.empty()) b.dataSet = attr(child, "DataSet");
    b.rowCount = static_cast<int>(num(child, "RowCount", 1));
    b.startNewPage = flag(child, "StartNewPage", false);
    b.stretched = flag(child, "Stretched", false);
    b.visible = flag(child, "Visible", true);
    b.printIfDetailEmpty = flag(child, "PrintIfDetailEmpty", false);
    if (!attr(child, "Filter").empty()) refuse(child, "band filters are not supported");
    b.child = attr(child, "Child");
    b.columns = std::max(1, static_cast<int>(num(child, "Columns", 1)));
    b.columnWidth = num(child, "ColumnWidth");
    b.columnGap = num(child, "ColumnGap");
    for (const auto& o : child.children())
      if (o.type() == pugi::node_element) b.objects.push_back(objectOf(o));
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

// The script's text without comments and string literals, as lower-case words and symbols.
std::vector<std::string> scriptTokens(const std::string& script) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  const std::size_t n = script.size();
  while (i < n) {
    const char c = script[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '{') {
      const auto e = script.find('}', i);
      i = e == std::string::npos ? n : e + 1;
    } else if (c == '(' && i + 1 < n && script[i + 1] == '*') {
      const auto e = script.find("*)", i + 2);
      i = e == std::string::npos ? n : e + 2;
    } else if (c == '/' && i + 1 < n && script[i + 1] == '/') {
      const auto e = script.find('\n', i);
      i = e == std::string::npos ? n : e + 1;
    } else if (c == '\'') {
      const auto e = script.find('\'', i + 1);
      tokens.push_back("'...'");
      i = e == std::string::npos ? n : e + 1;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      std::string w;
      while (i < n && (std::isalnum(static_cast<unsigned char>(script[i])) || script[i] == '_'))
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(script[i++])));
      tokens.push_back(w);
    } else {
      tokens.emplace_back(1, c);
      ++i;
    }
  }
  return tokens;
}

}  // namespace

std::string firstScriptStatement(const std::string& script) {
  const auto tokens = scriptTokens(script);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != "begin") continue;
    std::size_t j = i + 1;
    while (j < tokens.size() && tokens[j] == ";") ++j;
    if (j < tokens.size() && tokens[j] == "end") continue;
    // The first few words of the statement, enough for the message to point at it.
    std::string shown;
    for (std::size_t k = j; k < tokens.size() && k < j + 6 && tokens[k] != ";"; ++k)
      shown += (shown.empty() ? "" : " ") + tokens[k];
    return shown.empty() ? "begin" : shown;
  }
  return {};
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
  const std::string statement = firstScriptStatement(attr(root, "ScriptText.Text"));
  if (!statement.empty())
    throw ReportError("The report's script is not supported (it runs code: \"" + statement + "\")");
  Definition d;
  d.printer = attr(root, "PrintOptions.Printer");
  d.copies = static_cast<int>(num(root, "PrintOptions.Copies", 1));
  for (const auto& child : root.children()) {
    const std::string name = child.name();
    if (name == "TfrxReportPage")
      d.pages.push_back(readPage(child));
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
  for (const auto& a : doc.select_nodes("//TfrxReportPage//@*"))
    if (namesTotalPages(a.attribute().value())) d.usesTotalPages = true;
  return d;
}

}  // namespace report
