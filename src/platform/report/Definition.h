#pragma once
// The object model of a label definition as the engine reads it from the stored XML: pages in mm,
// bands and objects in 96-dpi pixels relative to their band (objects placed on the page itself
// relative to the page's printable area), the data page's queries, the script's event handlers.
// What the engine cannot draw or run (a script beyond the designer's one-line handlers, dialog
// pages, inheritance, an unknown band or object) is refused when the definition is read, never left
// out of the label.

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/Barcode.h"
#include "platform/report/Script.h"

namespace report {

// Delphi's clNone: no colour (a colour with a high byte, clNone or a system colour, has no RGB).
constexpr std::uint32_t NoColor = 0x1FFFFFFF;

// The TColor (0x00BBGGRR) of a Delphi standard colour name such as "clRed" (any case); nullopt for
// any other name (clNone and the system colours have no RGB of their own).
std::optional<std::uint32_t> namedColor(const std::string& name);

// A stored TColor value; `fallback` for clNone and the system colours.
std::uint32_t colorOf(std::int64_t value, std::uint32_t fallback);

// The script handlers of an object, band or page: indexes into Definition::handlers, -1 for none.
struct Events {
  int beforePrint = -1, afterData = -1, afterPrint = -1;
};

struct Font {
  std::string name = "Arial";
  double heightPx = 13.0;  // character height in 96-dpi pixels
  bool bold = false, italic = false, underline = false, strikeOut = false;
  std::uint32_t color = 0;  // 0x00BBGGRR
};

struct Frame {
  int sides = 0;  // 1 left, 2 right, 4 top, 8 bottom
  double width = 1;
  std::uint32_t color = 0;
};

enum class HAlign { Left, Right, Center, Block };
enum class VAlign { Top, Bottom, Center };
enum class FormatKind { Text, Numeric, DateTime, Boolean };
enum class ObjectKind { Memo, Line, Shape, Picture, Barcode };
enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };
// Placement of an object in its band (`Align`): against an edge, centred, or filling the width.
enum class Placement { None, Left, Right, Center, Width, Bottom, Client };
// Memo `StretchMode`: keep the designed height, take the text's height, or reach the band's bottom.
enum class Stretch { None, ActualHeight, MaxHeight };

struct DisplayFormat {
  FormatKind kind = FormatKind::Text;
  std::string format;
};

struct Object {
  ObjectKind kind = ObjectKind::Memo;
  std::string name;
  double left = 0, top = 0, width = 0, height = 0;
  Font font;
  Frame frame;
  bool filled = false;
  std::uint32_t fillColor = 0xFFFFFF;
  // Memo: its text with [..] expressions; barcode: its text when it has no expression (the 2D
  // object's `HexData` read as that text).
  std::string text;
  std::string expression;  // barcode data expression
  // `DataSet`/`DataSetName` and `DataField`: the value comes from the current row of that dataset.
  std::string dataSet, dataField;
  bool allowExpressions = true;
  bool allowHtml = false;
  bool hideZeros = false;  // `HideZeros`: a value of zero prints as nothing  // `AllowHTMLTags`: <b> <i> <u>
                           // <s> <sub> <sup> <font color> <br>
  Placement placement = Placement::None;
  Stretch stretch = Stretch::None;
  bool shift = true;    // `ShiftMode` other than smDontShift: moves down when a memo above it grows
  bool printed = true;  // `Visible` and `Printable`: the designer leaves such an object off paper
  bool printable = true;
  bool autoWidth = false;     // `AutoWidth`: as wide as its text, never wrapped
  double gapX = 2, gapY = 1;  // a memo's inner gaps, each side
  double lineSpacing = 2;     // pixels between a memo's lines
  Events events;
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  bool wordWrap = true;
  double rotation = 0;  // degrees, counter-clockwise
  DisplayFormat displayFormat;
  ShapeKind shape = ShapeKind::Rectangle;
  bool diagonal = false;  // a line from top-left to bottom-right
  QImage picture;
  bool keepAspect = true, stretched = true, center = false;
  BarcodeOptions barcode;
};

enum class BandKind {
  ReportTitle,
  ReportSummary,
  PageHeader,
  PageFooter,
  Header,
  MasterData,
  DetailData,
  Footer,
  Child
};

struct Band {
  BandKind kind = BandKind::MasterData;
  std::string name;
  double top = 0, height = 0;
  double width = 0;     // 0: the page's printable width
  std::string dataSet;  // data bands: the dataset's name; empty = printed rowCount times
  int rowCount = 1;
  bool startNewPage = false;
  bool stretched = false;           // grows to its stretching memos
  bool visible = true;              // an invisible band prints nothing and takes no room
  bool printIfDetailEmpty = false;  // a master row is printed even when its detail bands have no rows
  std::string child;                // the name of the Child band printed right after this one
  int columns = 1;                  // data bands: rows laid across this many columns, then down
  double columnWidth = 0, columnGap = 0;
  bool filled = false;  // `Fill.BackColor`: painted behind its objects
  std::uint32_t fillColor = 0xFFFFFF;
  Events events;
  std::vector<Object> objects;
};

struct Page {
  std::string name;
  double paperWidth = 210, paperHeight = 297;  // mm, as laid out
  bool landscape = false;
  double leftMargin = 0, topMargin = 0, rightMargin = 0, bottomMargin = 0;  // mm
  Frame frame;                    // drawn around the printable area of every page
  bool titleBeforeHeader = true;  // the report title above the first page header
  // Page columns: the bands between the page header and footer go down one column, then the next.
  int columns = 1;
  double columnWidth = 0;               // mm; 0: the printable width shared out
  std::vector<double> columnPositions;  // mm from the printable area's left; empty: side by side
  Events events;
  std::vector<Band> bands;      // in the order they are laid out (by their Top)
  std::vector<Object> objects;  // placed on the page outside any band: printed on every page
};

struct QueryParam {
  std::string name, dataType, expression;
};

struct QueryDef {
  std::string name;  // the name expressions and bands use (UserName, else Name)
  std::string sql;
  std::vector<QueryParam> params;
};

struct Definition {
  std::vector<Page> pages;
  std::vector<QueryDef> queries;
  std::vector<std::string> variables;  // the report's own variable list (names)
  std::string printer;
  int copies = 1;
  bool usesTotalPages = false;          // a text names TotalPages#: laid out twice
  std::vector<ScriptHandler> handlers;  // the script's event handlers
};

// Parses the XML of a definition. Throws ReportError when it is not XML, its root is not a report,
// it has no page, an object is unusable (a barcode type that matches none, a picture that does not
// decode), or it needs what the engine cannot draw or run (a script construct beyond the handlers of
// Script.h, a handler of another event, a dialog page, a parent report, an unknown band or object),
// naming the object, the handler and what it found.
Definition parseDefinition(const std::string& xml);

// A number attribute with a point or a comma as the decimal mark; `fallback` when empty.
double parseNumber(const std::string& text, double fallback = 0);

}  // namespace report
