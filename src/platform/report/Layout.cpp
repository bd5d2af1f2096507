#include "platform/report/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "platform/db/Query.h"
#include "platform/report/Barcode.h"
#include "platform/report/Picture.h"
#include "platform/report/Render.h"
#include "platform/report/ReportError.h"

namespace report {

namespace {

constexpr double PxPerMm = 96.0 / 25.4;

// Delphi's Format for one number: %[width][.precision](d|f|n|m|e|g), decimal comma, "n" and "m"
// with thousands points. The precision may follow a comma, as inline formats write it.
std::string delphiFormat(const std::string& format, double value) {
  const auto pct = format.find('%');
  if (pct == std::string::npos) return format;
  std::size_t i = pct + 1;
  std::string widthPrecision;
  while (i < format.size() && (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '.' ||
                               format[i] == ',' || format[i] == '-'))
    widthPrecision += format[i] == ',' ? '.' : format[i], ++i;
  if (i >= format.size()) return format;
  const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
  const auto dot = widthPrecision.find('.');
  int precision = dot == std::string::npos ? 2 : std::atoi(widthPrecision.c_str() + dot + 1);
  char buffer[128];
  if (type == 'd') {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(std::llround(value)));
  } else if (type == 'e') {
    std::snprintf(buffer, sizeof buffer, "%.*e", precision, value);
  } else if (type == 'g') {
    std::snprintf(buffer, sizeof buffer, "%.*g", dot == std::string::npos ? 15 : precision, value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
  }
  std::string s = buffer;
  for (auto& c : s)
    if (c == '.') c = ',';
  if (type == 'n' || type == 'm') {
    const auto comma = s.find(',');
    std::size_t end = comma == std::string::npos ? s.size() : comma;
    const std::size_t begin = (!s.empty() && s[0] == '-') ? 1 : 0;
    for (std::size_t k = end; k > begin + 3; k -= 3) s.insert(k - 3, ".");
  }
  return format.substr(0, pct) + s + format.substr(i + 1);
}

// A cell: a band's items relative to the band, and the band's height once stretched.
struct Cell {
  std::vector<PreparedItem> items;
  double height = 0;
};

class Layouter {
 public:
  explicit Layouter(const LayoutInput& in) : in_(in) {}

  std::vector<PreparedPage> run() {
    for (const Page& page : in_.definition.pages) layOutPage(page);
    return std::move(pages_);
  }

 private:
  // ---- values

  ValueWriter writer(const Object& o) const {
    return [this, &o](const db::Variant& v, const std::string& inlineFormat) {
      if (o.hideZeros && v.isNumeric() && v.toDouble() == 0) return std::string();
      if (inlineFormat.empty()) return writeValue(o.displayFormat, v, in_.formatters);
      DisplayFormat f;
      f.kind = inlineFormat[0] == 'n'   ? FormatKind::Numeric
               : inlineFormat[0] == 'd' ? FormatKind::DateTime
                                        : FormatKind::Boolean;
      f.format = inlineFormat.substr(1);
      return writeValue(f, v, in_.formatters);
    };
  }

  db::Variant fieldValue(const Object& o) const {
    db::Query* q = in_.dataSet(o.dataSet);
    if (!q) throw ReportError(o.name + ": unknown dataset \"" + o.dataSet + "\"");
    db::Field* f = q->findField(o.dataField);
    if (!f)
      throw ReportError(o.name + ": dataset \"" + o.dataSet + "\" has no field \"" + o.dataField + "\"");
    if (q->eof() && q->bof()) return {};
    return f->value();
  }

  bool bound(const Object& o) const { return !o.dataField.empty(); }

  PreparedItem evaluate(const Object& o) const {
    PreparedItem item{&o, o.left, o.top, o.width, o.height, {}, {}};
    const ValueWriter write = writer(o);
    switch (o.kind) {
      case ObjectKind::Memo:
        if (bound(o))
          item.text = write(fieldValue(o), {});
        else
          item.text = o.allowExpressions ? expandText(o.text, in_.scope, in_.formatters, write) : o.text;
        break;
      case ObjectKind::Barcode:
        if (bound(o))
          item.text = write(fieldValue(o), {});
        else if (!o.expression.empty())
          item.text = write(report::evaluate(o.expression, in_.scope, in_.formatters), {});
        else
          item.text = expandText(o.text, in_.scope, in_.formatters, write);
        try {
          validateBarcode(o.barcode, item.text);
        } catch (const ReportError& e) {
          throw ReportError(o.name + ": " + e.what());
        }
        break;
      case ObjectKind::Picture:
        if (bound(o)) {
          const std::string bytes = fieldValue(o).toBytes();
          if (!bytes.empty()) {
            item.picture = decodePictureBytes(bytes);
            if (item.picture.isNull())
              throw ReportError(o.name + ": field \"" + o.dataField + "\" holds no JPEG, PNG or BMP picture");
          }
        }
        break;
      default:
        break;
    }
    return item;
  }

  // ---- bands

  double areaWidth() const { return (page_->paperWidth - page_->leftMargin - page_->rightMargin) * PxPerMm; }
  double areaHeight() const {
    return (page_->paperHeight - page_->topMargin - page_->bottomMargin) * PxPerMm;
  }

  // Puts an item against its edges of a box of that size (`Align`).
  static void place(PreparedItem& item, double width, double height) {
    switch (item.object->placement) {
      case Placement::None:
        break;
      case Placement::Left:
        item.x = 0;
        break;
      case Placement::Right:
        item.x = width - item.width;
        break;
      case Placement::Center:
        item.x = (width - item.width) / 2;
        break;
      case Placement::Width:
        item.x = 0;
        item.width = width;
        break;
      case Placement::Bottom:
        item.y = height - item.height;
        break;
      case Placement::Client:
        item.x = item.y = 0;
        item.width = width;
        item.height = height;
        break;
    }
  }

  Cell evaluate(const Band& band, double width) const {
    Cell cell;
    cell.height = band.height;
    struct Growth {
      double bottom, by;
    };
    std::vector<Growth> growths;
    if (!band.visible) {
      cell.height = 0;
      return cell;
    }
    for (const Object& o : band.objects) {
      if (!o.printed) continue;
      PreparedItem item = evaluate(o);
      if (o.kind == ObjectKind::Memo && o.stretch != Stretch::None) {
        const double needed = textHeight(o, item.text, item.width);
        const double h = o.stretch == Stretch::ActualHeight ? needed : std::max(item.height, needed);
        if (h > item.height) growths.push_back({o.top + o.height, h - item.height});
        item.height = h;
      }
      cell.items.push_back(std::move(item));
    }
    // Objects below a memo that grew move down with it.
    for (PreparedItem& item : cell.items) {
      double by = 0;
      for (const Growth& g : growths)
        if (item.object->shift && item.object->top >= g.bottom - 0.01) by = std::max(by, g.by);
      item.y += by;
    }
    if (band.stretched)
      for (const PreparedItem& item : cell.items)
        if (item.object->placement != Placement::Bottom && item.object->placement != Placement::Client)
          cell.height = std::max(cell.height, item.y + item.height);
    for (PreparedItem& item : cell.items) {
      if (item.object->stretch == Stretch::MaxHeight)
        item.height = std::max(item.height, cell.height - item.y);
      place(item, width, cell.height);
    }
    return cell;
  }

  void put(Cell& cell, double dx, double dy) {
    const double left = page_->leftMargin * PxPerMm, top = page_->topMargin * PxPerMm;
    for (PreparedItem& item : cell.items) {
      item.x += left + dx;
      item.y += top + dy;
      current().items.push_back(std::move(item));
    }
  }

  PreparedPage& current() { return pages_.back(); }

  double bandWidth(const Band& band) const { return band.width > 0 ? band.width : areaWidth(); }

  const Band& childBand(const std::string& name) const {
    for (const Band& b : page_->bands)
      if (b.kind == BandKind::Child && b.name == name) return b;
    throw ReportError("Child band \"" + name + "\" is not on the page");
  }

  // Lays a band out at the current height, on a new page when it does not fit; then its child.
  void flow(const Band& band, bool breakBefore = false, int depth = 0) {
    Cell cell = evaluate(band, bandWidth(band));
    if (breakBefore || (y_ + cell.height > areaHeight() - footers_ && y_ > bodyTop_)) {
      newPage();
      cell = evaluate(band, bandWidth(band));
    }
    put(cell, 0, y_);
    y_ += cell.height;
    if (!band.child.empty()) {
      if (depth > 32) throw ReportError(band.name + ": its Child bands form a loop");
      flow(childBand(band.child), false, depth + 1);
    }
  }

  // A row of a data band; with columns, rows go across and then down.
  void flowRow(const Band& band, int row) {
    if (band.columns <= 1) {
      flow(band, band.startNewPage && row > 0);
      return;
    }
    const double columnWidth = band.columnWidth > 0 ? band.columnWidth : areaWidth() / band.columns;
    const int column = row % band.columns;
    Cell cell = evaluate(band, columnWidth);
    if (column == 0) {
      if (y_ + cell.height > areaHeight() - footers_ && y_ > bodyTop_) {
        newPage();
        cell = evaluate(band, columnWidth);
      }
      rowTop_ = y_;
    }
    put(cell, column * (columnWidth + band.columnGap), rowTop_);
    y_ = std::max(y_, rowTop_ + cell.height);
  }

  // Each row of the band's dataset (or RowCount rows without one) that `wanted` accepts: `header`
  // ahead of the first row, `after` behind each row. The number of rows printed.
  int rows(const Band& band, const Band* header, const std::function<void()>& after,
           const std::function<bool()>& wanted = {}) {
    int count = 0;
    const auto one = [&] {
      if (wanted && !wanted()) return;
      in_.counters.line = count + 1;
      if (count == 0 && header) flow(*header);
      flowRow(band, count);
      ++count;
      after();
    };
    if (band.dataSet.empty()) {
      for (int row = 0; row < std::max(1, band.rowCount); ++row) one();
      return count;
    }
    db::Query* q = in_.dataSet(band.dataSet);
    if (!q) throw ReportError("Unknown dataset \"" + band.dataSet + "\" of band " + band.name);
    for (q->first(); !q->eof(); q->next()) one();
    return count;
  }

  // A data band with the header right above it and the footer right below it (printed when it has
  // rows).
  struct DataGroup {
    const Band* header = nullptr;
    const Band* band = nullptr;
    const Band* footer = nullptr;
  };

  bool is(const std::vector<const Band*>& seq, std::size_t j, BandKind kind) const {
    return j < seq.size() && seq[j]->kind == kind;
  }

  // The data band at `i` of the page's sequence with its header, its detail bands (each with its
  // own header and footer) and its footer; marks them as done.
  void dataBand(const std::vector<const Band*>& seq, std::size_t i) {
    DataGroup master{i > 0 && is(seq, i - 1, BandKind::Header) ? seq[i - 1] : nullptr, seq[i], nullptr};
    std::vector<DataGroup> details;
    std::size_t j = i + 1;
    while (master.band->kind == BandKind::MasterData) {
      DataGroup d;
      std::size_t k = j;
      if (is(seq, k, BandKind::Header) && is(seq, k + 1, BandKind::DetailData)) d.header = seq[k++];
      if (!is(seq, k, BandKind::DetailData)) break;
      d.band = seq[k++];
      if (is(seq, k, BandKind::Footer)) d.footer = seq[k++];
      for (std::size_t m = j; m < k; ++m) done_.insert(seq[m]);
      details.push_back(d);
      j = k;
    }
    if (is(seq, j, BandKind::Footer)) {
      master.footer = seq[j];
      done_.insert(seq[j]);
    }
    // The detail rows of this master row; without PrintIfDetailEmpty a master row whose details
    // are all empty is not printed, as the designer does.
    const auto detailsHaveRows = [&] {
      bool any = details.empty() || master.band->printIfDetailEmpty;
      for (const DataGroup& d : details) {
        if (d.band->dataSet.empty()) {
          any = true;
          continue;
        }
        in_.reopen(d.band->dataSet);
        db::Query* q = in_.dataSet(d.band->dataSet);
        if (q && !(q->eof() && q->bof())) any = true;
      }
      return any;
    };
    const int printed = rows(
        *master.band, master.header,
        [&] {
          for (const DataGroup& d : details)
            if (rows(*d.band, d.header, [] {}) > 0 && d.footer) flow(*d.footer);
        },
        detailsHaveRows);
    if (printed > 0 && master.footer) flow(*master.footer);
  }

  void newPage() {
    if (!pages_.empty() && current().page == page_) {
      endPage();
      ++in_.counters.page;
    }
    pages_.push_back(PreparedPage{page_, {}});
    y_ = 0;
    const double width = areaWidth(), height = areaHeight();
    Cell objects;
    for (const Object& o : page_->objects) {
      if (!o.printed) continue;
      PreparedItem item = evaluate(o);
      place(item, width, height);
      objects.items.push_back(std::move(item));
    }
    put(objects, 0, 0);
    for (const Band& b : page_->bands)
      if (b.kind == BandKind::PageHeader) {
        Cell cell = evaluate(b, bandWidth(b));
        put(cell, 0, y_);
        y_ += cell.height;
      }
    bodyTop_ = y_;
  }

  void endPage() {
    double at = areaHeight() - footers_;
    for (const Band& b : page_->bands)
      if (b.kind == BandKind::PageFooter) {
        Cell cell = evaluate(b, bandWidth(b));
        put(cell, 0, at);
        at += cell.height;
      }
  }

  void layOutPage(const Page& page) {
    page_ = &page;
    footers_ = 0;
    for (const Band& b : page.bands)
      if (b.kind == BandKind::PageFooter && b.visible) footers_ += b.height;
    done_.clear();
    newPage();
    std::vector<const Band*> seq;
    for (const Band& b : page.bands)
      if (b.kind != BandKind::PageHeader && b.kind != BandKind::PageFooter && b.kind != BandKind::Child)
        seq.push_back(&b);
    for (std::size_t i = 0; i < seq.size(); ++i) {
      const Band& band = *seq[i];
      if (done_.count(&band)) continue;
      switch (band.kind) {
        case BandKind::Header:
          // Printed with the data band below it.
          if (i + 1 < seq.size() &&
              (seq[i + 1]->kind == BandKind::MasterData || seq[i + 1]->kind == BandKind::DetailData))
            continue;
          flow(band);
          break;
        case BandKind::MasterData:
        case BandKind::DetailData:
          dataBand(seq, i);
          break;
        default:
          flow(band);
          break;
      }
    }
    endPage();
    ++in_.counters.page;
  }

  const LayoutInput& in_;
  std::vector<PreparedPage> pages_;
  const Page* page_ = nullptr;
  double y_ = 0, bodyTop_ = 0, rowTop_ = 0, footers_ = 0;
  std::set<const Band*> done_;
};

}  // namespace

std::string writeValue(const DisplayFormat& f, const db::Variant& v, const Formatters& formatters) {
  if (v.isNull()) return {};
  if (f.kind == FormatKind::Numeric && v.isNumeric()) {
    if (f.format.find('%') != std::string::npos) return delphiFormat(f.format, v.toDouble());
    if (formatters.formatFloat) return formatters.formatFloat(f.format, v.toDouble());
  }
  if (f.kind == FormatKind::DateTime && v.type() == db::VariantType::DateTime && formatters.formatDateTime)
    return formatters.formatDateTime(f.format.empty() ? "dd/mm/yyyy" : f.format, v.toDateTime());
  if (f.kind == FormatKind::Boolean && v.type() == db::VariantType::Bool) {
    const auto sep = f.format.find(',');
    if (sep != std::string::npos) return v.toBool() ? f.format.substr(sep + 1) : f.format.substr(0, sep);
  }
  if (v.type() == db::VariantType::Bool) return v.toBool() ? "True" : "False";
  return v.toString();
}

std::vector<PreparedPage> layOut(const LayoutInput& input) { return Layouter(input).run(); }

}  // namespace report
