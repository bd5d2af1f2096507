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
#include "platform/report/Names.h"
#include "platform/report/Render.h"
#include "platform/report/ReportError.h"
#include "platform/report/StoredForm.h"

namespace report {

class Report::LayoutScope : public Scope {
 public:
  LayoutScope(const Report& report, const std::map<std::string, db::Query*>& dataSets,
              const LayoutCounters& counters)
      : report_(report), dataSets_(dataSets), counters_(counters) {}

  std::optional<db::Variant> variable(const std::string& name) const override {
    for (const auto& [key, value] : report_.scriptVariables_)
      if (sameName(key, name)) return value;
    if (sameName(name, "Page#") || sameName(name, "Page")) return db::Variant(std::int64_t{counters_.page});
    if (sameName(name, "TotalPages#") || sameName(name, "TotalPages"))
      return db::Variant(std::int64_t{counters_.totalPages});
    if (sameName(name, "Line#") || sameName(name, "Line")) return db::Variant(std::int64_t{counters_.line});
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

 private:
  const Report& report_;
  const std::map<std::string, db::Query*>& dataSets_;
  const LayoutCounters& counters_;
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

void Report::bindAndOpen(const QueryDef& qd, db::Query& q, const Scope& scope) {
  q.close();
  q.setSQL(qd.sql);
  for (int i = 0; i < q.paramCount(); ++i) {
    db::Param& param = q.param(i);
    const auto def_ = std::find_if(qd.params.begin(), qd.params.end(),
                                   [&](const QueryParam& p) { return sameName(p.name, param.name()); });
    if (def_ == qd.params.end() || def_->expression.empty())
      throw ReportError("Parameter \"" + param.name() + "\" of dataset \"" + qd.name + "\" has no value");
    std::string expression = def_->expression;
    if (expression.size() >= 2 && expression.front() == '[' && expression.back() == ']')
      expression = expression.substr(1, expression.size() - 2);
    named("Parameter \"" + param.name() + "\" of dataset \"" + qd.name + "\"", [&] {
      const db::Variant value = evaluate(expression, scope, formatters_);
      const std::string& type = def_->dataType;
      if (value.isNull())
        param.setNull();
      else if (type == "ftInteger" || type == "ftSmallint" || type == "ftWord" || type == "ftLargeint")
        // A fractional number rounds half to even, as the variant conversion does; a text is read.
        param.setAsLargeInt(wholeNumberOf(
            value.type() == db::VariantType::Double ? db::Variant(std::nearbyint(value.toDouble())) : value,
            type));
      else if (type == "ftFloat" || type == "ftCurrency" || type == "ftBCD")
        param.setAsFloat(value.toDouble());
      else if (type == "ftString" || type == "ftWideString" || type == "ftMemo")
        param.setAsString(value.toString());
      else
        param.setValue(value);
    });
  }
  q.open();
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
  LayoutCounters counters;
  LayoutScope scope(*this, dataSets, counters);
  for (const QueryDef& qd : def.queries) {
    if (!database_) throw ReportError("No database for dataset \"" + qd.name + "\"");
    auto q = std::make_unique<db::Query>(*database_);
    bindAndOpen(qd, *q, scope);
    dataSets[qd.name] = q.get();
    queries.push_back(std::move(q));
  }
  const LayoutInput input{def,
                          scope,
                          counters,
                          formatters_,
                          [&](const std::string& name) { return scope.find(name); },
                          [&](const std::string& name) {
                            for (const QueryDef& qd : def.queries)
                              if (sameName(qd.name, name)) bindAndOpen(qd, *scope.find(qd.name), scope);
                          }};
  prepared_ = layOut(input);
  if (def.usesTotalPages) {
    counters = LayoutCounters{};
    counters.totalPages = static_cast<int>(prepared_.size());
    prepared_ = layOut(input);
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
