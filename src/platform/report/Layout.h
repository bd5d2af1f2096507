#pragma once
// Lays the pages of a loaded definition out, as the designer prints them: objects placed on the
// page on every page at their place, the title (above the first page header unless
// TitleBeforeHeader is False), page headers and footers, the summary, data bands once per row of
// their dataset (with their header, detail bands re-opened for each master row, footer, child bands
// and columns), page columns, stretching memos and bands, objects aligned in their band, band fills
// and the page's frame. Every object's text, barcode data and picture come from its expressions or
// its bound field; the script's handlers run when their events fire, in the designer's order.

#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/Definition.h"
#include "platform/report/Expression.h"

namespace db {
class Query;
}

namespace report {

// One laid-out object: its look as it was printed (scripts may change it afterwards), its place on
// the page in 96-dpi pixels and its final text, barcode data or picture (a picture from a field;
// otherwise the object's own).
struct PreparedItem {
  std::shared_ptr<const Object> object;
  double x = 0, y = 0, width = 0, height = 0;
  std::string text;
  QImage picture;
};

struct PreparedPage {
  const Page* page = nullptr;
  std::vector<PreparedItem> items;
};

// The numbers the system variables show; the layout moves them, the scope reads them.
struct LayoutCounters {
  int page = 1;
  int totalPages = 0;  // known on the second pass only
  int line = 0;
};

struct LayoutInput {
  const Definition& definition;
  const Scope& scope;
  LayoutCounters& counters;
  const Formatters& formatters;
  // The open dataset of that name (any case), null when there is none.
  std::function<db::Query*(const std::string& name)> dataSet;
  // Binds that dataset's parameters anew and re-opens it (a detail band's rows for this master row).
  std::function<void(const std::string& name)> reopen;
};

// The limits of one print (one layout pass; the printer's copies are not counted). A label job is
// one label of one to a few pages with a few dozen objects; a sheet of labels for a whole
// production order runs to some hundreds of rows and pages. A definition that goes beyond these
// (a master and its detail multiplying their rows, say) is damaged or hostile: its print stops at
// the first row, page or object past the limit, before it takes more memory.
constexpr int MaxPrintRows = 50000;      // rows of every data band together, printed or left out
constexpr int MaxPrintPages = 5000;      // pages laid out
constexpr int MaxPrintObjects = 250000;  // objects put on the pages, fills and frames included
// The most digits after the decimal point a display format may ask for: a double holds 17.
constexpr int MaxFormatPrecision = 18;

// The laid-out pages. Throws ReportError naming the object or band (an unknown name, dataset or
// field, a barcode that cannot encode its data, a picture field that holds no picture, an
// expression or a display format that fails), or the band and the limit a print goes beyond; a
// formatter's or a conversion's failure is such an error too. Dataset errors pass as db::DbError.
std::vector<PreparedPage> layOut(const LayoutInput& input);

// A value written with a display format (Delphi Format "%2.2n"/"%d", FormatFloat "#,##0.00",
// FormatDateTime patterns, "False,True" pairs for Booleans). Throws ReportError for a precision
// beyond MaxFormatPrecision and a "%d" value beyond the 64-bit range; the formatters may throw
// their own errors.
std::string writeValue(const DisplayFormat& format, const db::Variant& value, const Formatters& formatters);

}  // namespace report
