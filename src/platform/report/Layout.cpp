#include "platform/report/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "platform/db/Query.h"
#include "platform/report/Barcode.h"
#include "platform/report/Names.h"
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
  int precision = 2;
  if (dot != std::string::npos) {
    // Digits only, and few of them: the formatter would make room for any precision asked.
    const std::string digits = widthPrecision.substr(dot + 1);
    precision = 0;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      precision = precision * 10 + (c - '0');
      if (precision > MaxFormatPrecision)
        throw ReportError("Display format \"" + format + "\": precision " + digits +
                          " is beyond the limit of " + std::to_string(MaxFormatPrecision));
    }
  }
  std::string s;
  const auto print = [&s](const char* pattern, auto... args) {
    s.resize(static_cast<std::size_t>(std::snprintf(nullptr, 0, pattern, args...)));
    std::snprintf(s.data(), s.size() + 1, pattern, args...);
  };
  if (type == 'd') {
    const double whole = std::round(value);
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
      throw ReportError("Display format \"" + format + "\": " + db::Variant(value).toString() +
                        " is no 64-bit whole number");
    print("%lld", static_cast<long long>(whole));
  } else if (type == 'e') {
    print("%.*e", precision, value);
  } else if (type == 'g') {
    print("%.*g", dot == std::string::npos ? 15 : precision, value);
  } else {
    print("%.*f", precision, value);
  }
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

// A cell: a band's items relative to the band, the band's height once stretched, and the
// OnAfterPrint handlers to run once it is on the page.
struct Cell {
  std::vector<PreparedItem> items;
  double height = 0;
  std::vector<int> afterPrint;
};

// What a script reads: the layout's names, then Delphi's colour constants (clRed, ...).
class ScriptScope : public Scope {
 public:
  explicit ScriptScope(const Scope& inner) : inner_(inner) {}
  std::optional<db::Variant> variable(const std::string& name) const override {
    if (auto v = inner_.variable(name)) return v;
    if (const auto c = namedColor(name)) return db::Variant(static_cast<std::int64_t>(*c));
    return std::nullopt;
  }
  bool hasDataSet(const std::string& name) const override { return inner_.hasDataSet(name); }
  std::optional<db::Variant> field(const std::string& dataSet, const std::string& name) const override {
    return inner_.field(dataSet, name);
  }
  core::DateTime now() const override { return inner_.now(); }

 private:
  const Scope& inner_;
};

class Layouter : public ScriptHost {
 public:
  explicit Layouter(const LayoutInput& in) : in_(in), scriptScope_(in.scope) {
    for (const Page& page : in_.definition.pages)
      for (const Band& band : page.bands) {
        targets_[lowerName(band.name)] = {nullptr, &band};
        for (const Object& o : band.objects) targets_[lowerName(o.name)] = {&o, nullptr};
      }
    for (const Page& page : in_.definition.pages)
      for (const Object& o : page.objects) targets_[lowerName(o.name)] = {&o, nullptr};
  }

  std::vector<PreparedPage> run() {
    for (const Page& page : in_.definition.pages) layOutPage(page);
    return std::move(pages_);
  }

 private:
  // ---- the state scripts change

  // An object as the layout holds it: its look (shared with the items laid out since its last
  // change), a memo's text and the size; while it prints, its value.
  struct ObjectState {
    std::shared_ptr<Object> look;
    std::string text;
    double width = 0, height = 0;
    bool valued = false;  // filled with its data for this print: `value` and `picture` hold it
    std::string value;
    QImage picture;
  };
  struct BandState {
    bool visible = true;
    double height = 0, width = 0;
    bool filled = false;
    std::uint32_t fillColor = 0;
    std::shared_ptr<Object> fill;  // the look of the band's background
  };
  struct Target {
    const Object* object = nullptr;
    const Band* band = nullptr;
  };

  ObjectState& state(const Object& o) {
    auto it = states_.find(&o);
    if (it == states_.end()) {
      ObjectState fresh;
      fresh.look = std::make_shared<Object>(o);
      fresh.text = o.text;
      fresh.width = o.width;
      fresh.height = o.height;
      it = states_.emplace(&o, std::move(fresh)).first;
    }
    return it->second;
  }
  BandState& bandState(const Band& b) {
    auto it = bands_.find(&b);
    if (it == bands_.end())
      it = bands_.emplace(&b, BandState{b.visible, b.height, b.width, b.filled, b.fillColor, nullptr}).first;
    return it->second;
  }
  // The look to change: a copy when items printed before share it.
  static Object& changed(ObjectState& s) {
    if (s.look.use_count() > 1) s.look = std::make_shared<Object>(*s.look);
    return *s.look;
  }

  const Scope& scope() const override { return scriptScope_; }

  void assign(const std::string& name, ScriptProperty property, const db::Variant& value) override {
    const auto t = targets_.find(lowerName(name));
    if (t == targets_.end()) throw ReportError("\"" + name + "\" is no object or band of the report");
    set(t->second.object, t->second.band, property, value);
  }

  // A size a script sets: a number, never NaN or infinite.
  static double size(const db::Variant& value, const char* what) {
    const double d = numberOf(value, what);
    if (!std::isfinite(d))
      throw ReportError(std::string("Number out of range in ") + what + ": " + value.toString());
    return d;
  }

  void set(const Object* object, const Band* band, ScriptProperty property, const db::Variant& value) {
    // A TColor is a 32-bit number.
    const auto colour = [&](std::uint32_t fallback) {
      return colorOf(wholeNumberOf(value, propertyName(property), std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()),
                     fallback);
    };
    if (band) {
      BandState& b = bandState(*band);
      if (property == ScriptProperty::Visible) b.visible = truthOf(value);
      if (property == ScriptProperty::Height) b.height = size(value, "Height");
      if (property == ScriptProperty::Width) b.width = size(value, "Width");
      if (property == ScriptProperty::FillColor) {
        b.fillColor = colour(NoColor);
        b.filled = b.fillColor != NoColor;
      }
      return;
    }
    ObjectState& s = state(*object);
    switch (property) {
      case ScriptProperty::Visible: {
        Object& look = changed(s);
        look.printed = truthOf(value) && look.printable;
        break;
      }
      case ScriptProperty::Text:
        // Once the memo holds its value for this print, the text set is what it prints.
        (s.valued ? s.value : s.text) = writeValue(DisplayFormat{}, value, in_.formatters);
        break;
      case ScriptProperty::FontColor:
        changed(s).font.color = colour(s.look->font.color);
        break;
      case ScriptProperty::FontStyle: {
        // The set of four styles as its bitmask.
        const std::int64_t bits = wholeNumberOf(value, "Font.Style", 0, 15);
        Font& f = changed(s).font;
        f.bold = bits & 1;
        f.italic = bits & 2;
        f.underline = bits & 4;
        f.strikeOut = bits & 8;
        break;
      }
      case ScriptProperty::FillColor: {
        Object& look = changed(s);
        look.fillColor = colour(NoColor);
        look.filled = look.fillColor != NoColor;
        break;
      }
      case ScriptProperty::Height:
        s.height = size(value, "Height");
        break;
      case ScriptProperty::Width:
        s.width = size(value, "Width");
        break;
    }
  }

  void fire(int handler) {
    if (handler >= 0) runHandler(in_.definition.handlers[handler], *this, in_.formatters);
  }

  // Text and size that a band's print sets (its handlers and its objects') hold for that print:
  // they are put back once its items are built. Visibility, font and fill stay as set.
  class Restore {
   public:
    Restore(Layouter& l, const Band* band, const std::vector<Object>& objects) {
      if (band) {
        BandState& b = l.bandState(*band);
        band_ = {&b, b.height, b.width};
      }
      for (const Object& o : objects) {
        ObjectState& s = l.state(o);
        objects_.push_back({&s, s.text, s.width, s.height});
      }
    }
    ~Restore() {
      if (band_.state) {
        band_.state->height = band_.height;
        band_.state->width = band_.width;
      }
      for (auto& o : objects_) {
        o.state->text = std::move(o.text);
        o.state->width = o.width;
        o.state->height = o.height;
        o.state->valued = false;
        o.state->value.clear();
        o.state->picture = QImage();
      }
    }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

   private:
    struct SavedBand {
      BandState* state = nullptr;
      double height = 0, width = 0;
    } band_;
    struct SavedObject {
      ObjectState* state;
      std::string text;
      double width, height;
    };
    std::vector<SavedObject> objects_;
  };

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
    if (!q) throw ReportError("unknown dataset \"" + o.dataSet + "\"");
    db::Field* f = q->findField(o.dataField);
    if (!f) throw ReportError("dataset \"" + o.dataSet + "\" has no field \"" + o.dataField + "\"");
    if (q->eof() && q->bof()) return {};
    return f->value();
  }

  static bool bound(const Object& o) { return !o.dataField.empty(); }

  // Fills the object with its data for this print: its text's expressions, its barcode data or its
  // picture field. Any failure names the object.
  void fillValue(const Object& o, ObjectState& s) const {
    named(o.name, [&] { fill(o, s); });
  }

  void fill(const Object& o, ObjectState& s) const {
    const ValueWriter write = writer(o);
    s.valued = true;
    switch (o.kind) {
      case ObjectKind::Memo:
        if (bound(o))
          s.value = write(fieldValue(o), {});
        else
          s.value = o.allowExpressions ? expandText(s.text, in_.scope, in_.formatters, write) : s.text;
        break;
      case ObjectKind::Barcode:
        if (bound(o))
          s.value = write(fieldValue(o), {});
        else if (!o.expression.empty())
          s.value = write(report::evaluate(o.expression, in_.scope, in_.formatters), {});
        else
          s.value = expandText(o.text, in_.scope, in_.formatters, write);
        validateBarcode(o.barcode, s.value);
        break;
      case ObjectKind::Picture:
        if (bound(o)) {
          const std::string bytes = fieldValue(o).toBytes();
          if (!bytes.empty()) {
            s.picture = decodePictureBytes(bytes);
            if (s.picture.isNull())
              throw ReportError("field \"" + o.dataField + "\" holds no JPEG, PNG or BMP picture");
          }
        }
        break;
      default:
        break;
    }
  }

  // The designer's steps for the objects of a band or of the page: each one's OnBeforePrint, each
  // visible one filled with its data, each one's OnAfterData (then the band's); the items as the
  // handlers left the objects.
  std::vector<PreparedItem> fillObjects(const std::vector<Object>& objects, int bandAfterData) {
    for (const Object& o : objects) fire(o.events.beforePrint);
    for (const Object& o : objects) {
      ObjectState& s = state(o);
      if (s.look->printed) fillValue(o, s);
    }
    for (const Object& o : objects) fire(o.events.afterData);
    fire(bandAfterData);
    std::vector<PreparedItem> items;
    for (const Object& o : objects) {
      ObjectState& s = state(o);
      if (!s.look->printed) continue;
      if (!s.valued) fillValue(o, s);
      PreparedItem item{s.look, s.look->left, s.look->top, s.width, s.height, s.value, s.picture};
      if (o.kind == ObjectKind::Memo && s.look->autoWidth) item.width = textWidth(*s.look, item.text);
      items.push_back(std::move(item));
    }
    return items;
  }

  // ---- bands

  double areaWidth() const { return (page_->paperWidth - page_->leftMargin - page_->rightMargin) * PxPerMm; }
  double areaHeight() const {
    return (page_->paperHeight - page_->topMargin - page_->bottomMargin) * PxPerMm;
  }

  // Page columns: the width of one and the left of the current one, in pixels.
  double columnWidth() const {
    if (page_->columns <= 1) return areaWidth();
    return page_->columnWidth > 0 ? page_->columnWidth * PxPerMm : areaWidth() / page_->columns;
  }
  double columnLeft() const {
    if (page_->columns <= 1) return 0;
    const auto k = static_cast<std::size_t>(column_);
    return k < page_->columnPositions.size() ? page_->columnPositions[k] * PxPerMm : column_ * columnWidth();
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

  Cell evaluate(const Band& band, double width) {
    laying_ = &band;
    Cell cell;
    BandState& bs = bandState(band);
    const Restore restore(*this, &band, band.objects);
    fire(band.events.beforePrint);
    if (!bs.visible) return cell;
    for (const Object& o : band.objects) cell.afterPrint.push_back(o.events.afterPrint);
    cell.afterPrint.push_back(band.events.afterPrint);
    cell.height = bs.height;
    cell.items = fillObjects(band.objects, band.events.afterData);
    struct Growth {
      double bottom, by;
    };
    std::vector<Growth> growths;
    for (PreparedItem& item : cell.items) {
      const Object& o = *item.object;
      if (o.kind == ObjectKind::Memo && o.stretch != Stretch::None) {
        const double needed = textHeight(o, item.text, item.width);
        const double h = o.stretch == Stretch::ActualHeight ? needed : std::max(item.height, needed);
        if (h > item.height) growths.push_back({item.y + item.height, h - item.height});
        item.height = h;
      }
    }
    // Objects below a memo that grew move down with it.
    for (PreparedItem& item : cell.items) {
      double by = 0;
      for (const Growth& g : growths)
        if (item.object->shift && item.y >= g.bottom - 0.01) by = std::max(by, g.by);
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
    if (bs.filled) {
      if (!bs.fill || bs.fill->fillColor != bs.fillColor) {
        bs.fill = std::make_shared<Object>();
        bs.fill->name = band.name;
        bs.fill->filled = true;
        bs.fill->fillColor = bs.fillColor;
      }
      cell.items.insert(cell.items.begin(), PreparedItem{bs.fill, 0, 0, width, cell.height, {}, {}});
    }
    return cell;
  }

  // Moves the cell's items onto the current page at that offset from the printable area, then runs
  // the OnAfterPrint handlers of its objects and band.
  void put(Cell& cell, double dx, double dy) {
    const double left = page_->leftMargin * PxPerMm, top = page_->topMargin * PxPerMm;
    for (PreparedItem& item : cell.items) {
      item.x += left + dx;
      item.y += top + dy;
      putItem(std::move(item));
    }
    cell.items.clear();
    for (int handler : cell.afterPrint) fire(handler);
  }

  PreparedPage& current() { return pages_.back(); }

  // ---- the limits of one print, counted as the layout goes

  [[noreturn]] void beyond(int limit, const char* what) const {
    throw ReportError((laying_ ? laying_->name : page_->name) + ": the print goes beyond the limit of " +
                      std::to_string(limit) + " " + what);
  }
  void putItem(PreparedItem item) {
    if (++objects_ > MaxPrintObjects) beyond(MaxPrintObjects, "objects");
    current().items.push_back(std::move(item));
  }

  // Page header, footer and title span the page; the other bands take a page column.
  double bandWidth(const Band& band) {
    const double w = bandState(band).width;
    if (w > 0) return w;
    const bool spans = band.kind == BandKind::PageHeader || band.kind == BandKind::PageFooter ||
                       band.kind == BandKind::ReportTitle;
    return spans ? areaWidth() : columnWidth();
  }

  const Band& childBand(const std::string& name) const {
    for (const Band& b : page_->bands)
      if (b.kind == BandKind::Child && b.name == name) return b;
    throw ReportError("Child band \"" + name + "\" is not on the page");
  }

  // The next page column, or a new page after the last.
  void nextColumn() {
    if (column_ + 1 < page_->columns) {
      ++column_;
      y_ = bodyTop_;
    } else {
      newPage();
    }
  }

  // Lays a band out at the current height, in the next column or page when it does not fit; then
  // its child.
  void flow(const Band& band, bool breakBefore = false, int depth = 0) {
    Cell cell = evaluate(band, bandWidth(band));
    if (breakBefore) {
      newPage();
      cell = evaluate(band, bandWidth(band));
    } else if (y_ + cell.height > areaHeight() - footers_ && y_ > bodyTop_) {
      nextColumn();
      cell = evaluate(band, bandWidth(band));
    }
    put(cell, columnLeft(), y_);
    y_ += cell.height;
    if (!band.child.empty()) {
      if (depth > 32) throw ReportError(band.name + ": its Child bands form a loop");
      flow(childBand(band.child), false, depth + 1);
    }
  }

  // A band at the top of a page (title, page header) with its children: never moved to another page.
  void stack(const Band& band, int depth = 0) {
    Cell cell = evaluate(band, bandWidth(band));
    put(cell, 0, y_);
    y_ += cell.height;
    if (!band.child.empty()) {
      if (depth > 32) throw ReportError(band.name + ": its Child bands form a loop");
      stack(childBand(band.child), depth + 1);
    }
  }

  // A row of a data band; with columns, rows go across and then down.
  void flowRow(const Band& band, int row) {
    if (band.columns <= 1) {
      flow(band, band.startNewPage && row > 0);
      return;
    }
    const double width = band.columnWidth > 0 ? band.columnWidth : columnWidth() / band.columns;
    const int column = row % band.columns;
    Cell cell = evaluate(band, width);
    if (column == 0) {
      if (y_ + cell.height > areaHeight() - footers_ && y_ > bodyTop_) {
        nextColumn();
        cell = evaluate(band, width);
      }
      rowTop_ = y_;
    }
    put(cell, columnLeft() + column * (width + band.columnGap), rowTop_);
    y_ = std::max(y_, rowTop_ + cell.height);
  }

  // Each row of the band's dataset (or RowCount rows without one) that `wanted` accepts: `header`
  // ahead of the first row, `after` behind each row. The number of rows printed.
  int rows(const Band& band, const Band* header, const std::function<void()>& after,
           const std::function<bool()>& wanted = {}) {
    int count = 0;
    const auto one = [&] {
      // A row left out (its details empty) counts too: it costs its details' queries.
      laying_ = &band;
      if (++rows_ > MaxPrintRows) beyond(MaxPrintRows, "rows");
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
    const bool first = pages_.empty() || current().page != page_;
    if (!first) {
      endPage();
      ++in_.counters.page;
    }
    if (pages_.size() >= static_cast<std::size_t>(MaxPrintPages)) beyond(MaxPrintPages, "pages");
    pages_.push_back(PreparedPage{page_, {}});
    y_ = 0;
    column_ = 0;
    const double width = areaWidth(), height = areaHeight();
    Cell objects;
    {
      const Restore restore(*this, nullptr, page_->objects);
      objects.items = fillObjects(page_->objects, -1);
      for (PreparedItem& item : objects.items) place(item, width, height);
    }
    for (const Object& o : page_->objects) objects.afterPrint.push_back(o.events.afterPrint);
    put(objects, 0, 0);
    // The report title comes above the first page header unless TitleBeforeHeader is False.
    const auto titles = [&] {
      for (const Band& b : page_->bands)
        if (b.kind == BandKind::ReportTitle) stack(b);
    };
    if (first && page_->titleBeforeHeader) titles();
    for (const Band& b : page_->bands)
      if (b.kind == BandKind::PageHeader) stack(b);
    if (first && !page_->titleBeforeHeader) titles();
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
    // The page's frame goes around its printable area, over what is printed there.
    if (page_->frame.sides) {
      auto frame = std::make_shared<Object>();
      frame->name = page_->name;
      frame->frame = page_->frame;
      putItem(PreparedItem{
          frame, page_->leftMargin * PxPerMm, page_->topMargin * PxPerMm, areaWidth(), areaHeight(), {}, {}});
    }
  }

  void layOutPage(const Page& page) {
    page_ = &page;
    laying_ = nullptr;
    fire(page.events.beforePrint);
    footers_ = 0;
    for (const Band& b : page.bands)
      if (b.kind == BandKind::PageFooter && bandState(b).visible) footers_ += bandState(b).height;
    done_.clear();
    newPage();
    std::vector<const Band*> seq;
    for (const Band& b : page.bands)
      if (b.kind != BandKind::PageHeader && b.kind != BandKind::PageFooter && b.kind != BandKind::Child &&
          b.kind != BandKind::ReportTitle)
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
    fire(page.events.afterPrint);
  }

  const LayoutInput& in_;
  ScriptScope scriptScope_;
  std::map<std::string, Target> targets_;
  std::unordered_map<const Object*, ObjectState> states_;
  std::unordered_map<const Band*, BandState> bands_;
  std::vector<PreparedPage> pages_;
  const Page* page_ = nullptr;
  double y_ = 0, bodyTop_ = 0, rowTop_ = 0, footers_ = 0;
  int column_ = 0;
  std::set<const Band*> done_;
  const Band* laying_ = nullptr;  // the band being laid out, which a limit's error names
  int rows_ = 0, objects_ = 0;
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
