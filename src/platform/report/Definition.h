#pragma once
// The object model of a label definition as the engine reads it from the stored XML: pages in mm,
// bands and objects in 96-dpi pixels relative to their band, the data page's queries.
// Elements the engine does not render (scripts, dialog pages, other bands) are skipped.

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/Barcode.h"

namespace report {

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
  // Memo: its text with [..] expressions; barcode: its text when it has no expression.
  std::string text;
  std::string expression;  // barcode data expression
  bool allowExpressions = true;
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

enum class BandKind { ReportTitle, PageHeader, MasterData, PageFooter };

struct Band {
  BandKind kind = BandKind::MasterData;
  std::string name;
  double top = 0, height = 0;
  std::string dataSet;  // MasterData: the dataset's name; empty = printed rowCount times
  int rowCount = 1;
  bool startNewPage = false;
  std::vector<Object> objects;
};

struct Page {
  double paperWidth = 210, paperHeight = 297;  // mm, as laid out
  bool landscape = false;
  double leftMargin = 0, topMargin = 0, rightMargin = 0, bottomMargin = 0;  // mm
  std::vector<Band> bands;                                                  // in the order they are laid out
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
};

// Parses the XML of a definition. Throws ReportError when it is not XML, its root is not a report,
// it has no page, or an object is unusable (a barcode type that matches none, a picture that does
// not decode), naming what it found.
Definition parseDefinition(const std::string& xml);

// A number attribute with a point or a comma as the decimal mark; `fallback` when empty.
double parseNumber(const std::string& text, double fallback = 0);

}  // namespace report
