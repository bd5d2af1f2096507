#include "platform/report/Report.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "platform/report/Barcode.h"
#include "platform/report/Render.h"
#include "platform/report/ReportError.h"
#include "platform/report/StoredForm.h"

namespace report {

namespace {

constexpr double PxPerMm = 96.0 / 25.4;

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Delphi's Format for one number: %[width][.precision](d|f|n|m|e|g), decimal comma, "n" and "m"
// with thousands points.
std::string delphiFormat(const std::string& format, double value) {
  const auto pct = format.find('%');
  if (pct == std::string::npos) return format;
  std::size_t i = pct + 1;
  std::string widthPrecision;
  while (i < format.size() &&
         (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '.' || format[i] == '-'))
    widthPrecision += format[i++];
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

}  // namespace

class Report::LayoutScope : public Scope {
 public:
  LayoutScope(const Report& report, const std::map<std::string, db::Query*>& dataSets)
      : report_(report), dataSets_(dataSets) {}

  std::optional<db::Variant> variable(const std::string& name) const override {
    for (const auto& [key, value] : report_.scriptVariables_)
      if (sameName(key, name)) return value;
    if (sameName(name, "Page#") || sameName(name, "Page")) return db::Variant(std::int64_t{page});
    if (sameName(name, "Line#") || sameName(name, "Line")) return db::Variant(std::int64_t{line});
    return std::nullopt;
  }
  bool hasDataSet(const std::string& name) const override { return find(name) != nullptr; }
  std::optional<db::Variant> field(const std::string& dataSet, const std::string& name) const override {
    db::Query* q = find(dataSet);
    if (!q) return std::nullopt;
    db::Field* f = q->findField(name);
    if (!f) return std::nullopt;
    if (q->eof() && q->bof()) return db::Variant();
    return f->value();
  }
  core::DateTime now() const override {
    return report_.clock_ ? report_.clock_->now() : loop::systemClock().now();
  }

  db::Query* find(const std::string& name) const {
    for (const auto& [key, q] : dataSets_)
      if (sameName(key, name)) return q;
    return nullptr;
  }

  int page = 1;
  int line = 0;

 private:
  const Report& report_;
  const std::map<std::string, db::Query*>& dataSets_;
};

Report::Report() = default;
Report::~Report() = default;

void Report::loadFromBytes(std::string_view bytes) {
  auto definition = std::make_unique<Definition>(parseDefinition(decodeStoredForm(bytes)));
  prepared_.clear();
  variables_ = definition->variables;
  printOptions_.copies = std::max(1, definition->copies);
  definition_ = std::move(definition);
}

const Definition& Report::definition() const {
  if (!definition_) throw ReportError("No report definition loaded");
  return *definition_;
}

void Report::setScriptVariable(const std::string& name, db::Variant value) {
  for (auto& [key, v] : scriptVariables_)
    if (sameName(key, name)) {
      v = std::move(value);
      return;
    }
  scriptVariables_[name] = std::move(value);
}

bool Report::prepare() {
  prepared_.clear();
  lastError_.clear();
  if (!definition_) {
    lastError_ = "No report definition loaded";
    return false;
  }
  const Definition& def = *definition_;

  // The datasets, opened with their parameters bound from the variables.
  std::vector<std::unique_ptr<db::Query>> queries;
  std::map<std::string, db::Query*> dataSets;
  LayoutScope scope(*this, dataSets);
  for (const QueryDef& qd : def.queries) {
    if (!database_) throw ReportError("No database for dataset \"" + qd.name + "\"");
    auto q = std::make_unique<db::Query>(*database_);
    q->setSQL(qd.sql);
    for (int i = 0; i < q->paramCount(); ++i) {
      db::Param& param = q->param(i);
      const auto def_ = std::find_if(qd.params.begin(), qd.params.end(),
                                     [&](const QueryParam& p) { return sameName(p.name, param.name()); });
      if (def_ == qd.params.end() || def_->expression.empty())
        throw ReportError("Parameter \"" + param.name() + "\" of dataset \"" + qd.name + "\" has no value");
      std::string expression = def_->expression;
      if (expression.size() >= 2 && expression.front() == '[' && expression.back() == ']')
        expression = expression.substr(1, expression.size() - 2);
      const db::Variant value = evaluate(expression, scope, formatters_);
      const std::string& type = def_->dataType;
      if (value.isNull())
        param.setNull();
      else if (type == "ftInteger" || type == "ftSmallint" || type == "ftWord" || type == "ftLargeint")
        param.setAsLargeInt(value.isNumeric() ? value.toInt64() : std::stoll(value.toString()));
      else if (type == "ftFloat" || type == "ftCurrency" || type == "ftBCD")
        param.setAsFloat(value.toDouble());
      else if (type == "ftString" || type == "ftWideString" || type == "ftMemo")
        param.setAsString(value.toString());
      else
        param.setValue(value);
    }
    q->open();
    dataSets[qd.name] = q.get();
    queries.push_back(std::move(q));
  }

  const auto write = [this](const Object& o) {
    return [this, &o](const db::Variant& v) -> std::string {
      if (v.isNull()) return {};
      const DisplayFormat& f = o.displayFormat;
      if (f.kind == FormatKind::Numeric && v.isNumeric()) {
        if (f.format.find('%') != std::string::npos) return delphiFormat(f.format, v.toDouble());
        if (formatters_.formatFloat) return formatters_.formatFloat(f.format, v.toDouble());
      }
      if (f.kind == FormatKind::DateTime && v.type() == db::VariantType::DateTime &&
          formatters_.formatDateTime)
        return formatters_.formatDateTime(f.format.empty() ? "dd/mm/yyyy" : f.format, v.toDateTime());
      if (f.kind == FormatKind::Boolean && v.type() == db::VariantType::Bool) {
        const auto sep = f.format.find(',');
        if (sep != std::string::npos) return v.toBool() ? f.format.substr(sep + 1) : f.format.substr(0, sep);
      }
      if (v.type() == db::VariantType::Bool) return v.toBool() ? "True" : "False";
      return v.toString();
    };
  };

  for (const Page& page : def.pages) {
    const double pageHeight = (page.paperHeight - page.topMargin - page.bottomMargin) * PxPerMm;
    const double left = page.leftMargin * PxPerMm, top = page.topMargin * PxPerMm;
    double footers = 0;
    for (const Band& b : page.bands)
      if (b.kind == BandKind::PageFooter) footers += b.height;
    double y = 0;
    PreparedPage* current = nullptr;

    const auto place = [&](const Band& band, double at) {
      for (const Object& o : band.objects) {
        PreparedItem item{&o, left + o.left, top + at + o.top, o.width, o.height, {}};
        if (o.kind == ObjectKind::Memo) {
          item.text = o.allowExpressions ? expandText(o.text, scope, formatters_, write(o)) : o.text;
        } else if (o.kind == ObjectKind::Barcode) {
          std::string data;
          if (!o.expression.empty()) {
            data = write(o)(evaluate(o.expression, scope, formatters_));
          } else {
            data = expandText(o.text, scope, formatters_, write(o));
          }
          validateBarcode(o.barcode, data);
          item.text = data;
        }
        current->items.push_back(std::move(item));
      }
    };
    const auto endPage = [&] {
      double at = pageHeight - footers;
      for (const Band& b : page.bands)
        if (b.kind == BandKind::PageFooter) {
          place(b, at);
          at += b.height;
        }
    };
    const auto newPage = [&] {
      if (current) {
        endPage();
        ++scope.page;
      }
      prepared_.push_back(PreparedPage{&page, {}});
      current = &prepared_.back();
      y = 0;
      for (const Band& b : page.bands)
        if (b.kind == BandKind::PageHeader) {
          place(b, y);
          y += b.height;
        }
    };
    const auto flow = [&](const Band& band, bool breakBefore) {
      if (breakBefore || (y + band.height > pageHeight - footers && y > 0)) newPage();
      place(band, y);
      y += band.height;
    };

    newPage();
    for (const Band& band : page.bands) {
      if (band.kind == BandKind::ReportTitle) {
        flow(band, false);
      } else if (band.kind == BandKind::MasterData) {
        if (band.dataSet.empty()) {
          for (int row = 0; row < std::max(1, band.rowCount); ++row) {
            scope.line = row + 1;
            flow(band, band.startNewPage && row > 0);
          }
          continue;
        }
        db::Query* q = scope.find(band.dataSet);
        if (!q) throw ReportError("Unknown dataset \"" + band.dataSet + "\" of band " + band.name);
        int row = 0;
        for (q->first(); !q->eof(); q->next()) {
          scope.line = ++row;
          flow(band, band.startNewPage && row > 1);
        }
      }
    }
    endPage();
    ++scope.page;
  }
  if (prepared_.empty()) {
    lastError_ = "The report has no page to print";
    return false;
  }
  return true;
}

bool Report::paint(QPagedPaintDevice& device, bool (*newPage)(QPagedPaintDevice&)) {
  QPainter painter;
  device.setPageLayout(pageLayout(*prepared_.front().page));
  if (!painter.begin(&device)) {
    lastError_ = "Cannot start painting";
    return false;
  }
  const double scale = device.logicalDpiX() / 96.0;
  for (std::size_t i = 0; i < prepared_.size(); ++i) {
    if (i > 0) {
      device.setPageLayout(pageLayout(*prepared_[i].page));
      if (!newPage(device)) {
        lastError_ = "Cannot start a new page";
        painter.end();
        return false;
      }
    }
    paintPage(painter, prepared_[i], scale);
  }
  if (!painter.end()) {
    lastError_ = "Painting failed";
    return false;
  }
  return true;
}

QByteArray Report::exportPdf() {
  lastError_.clear();
  if (prepared_.empty()) {
    lastError_ = "Nothing prepared";
    return {};
  }
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    writer.setTitle(QString::fromStdString(printOptions_.title));
    if (!paint(writer, [](QPagedPaintDevice& d) { return d.newPage(); })) return {};
  }
  return bytes;
}

bool Report::print() {
  lastError_.clear();
  if (prepared_.empty()) {
    lastError_ = "Nothing prepared";
    return false;
  }
  const std::string& name = printOptions_.printer;
  if (name.empty()) {
    lastError_ = "No printer named";
    return false;
  }
  // Qt would fall back to another queue for a name it does not know: refuse that.
  const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(name));
  if (info.isNull() || info.printerName().toStdString() != name) {
    lastError_ = "Printer \"" + name + "\" not found";
    return false;
  }
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setFullPage(true);
  printer.setDocName(QString::fromStdString(printOptions_.title));
  printer.setCopyCount(std::max(1, printOptions_.copies));
  if (!paint(printer, [](QPagedPaintDevice& d) { return d.newPage(); })) {
    lastError_ = "Printer \"" + name + "\": " + lastError_;
    return false;
  }
  if (printer.printerState() == QPrinter::Error) {
    lastError_ = "Printer \"" + name + "\" failed";
    return false;
  }
  return true;
}

}  // namespace report
