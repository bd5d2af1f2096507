#pragma once
// The report engine as the printing module uses it: load a definition from its stored bytes, the
// report's own variable list and the script variables, print options, prepare (run the datasets on
// a given connection and lay the pages out), then print on a CUPS queue or write a PDF.
//
// Ownership: the connection and the clock are the caller's and must outlive the report.
// Threads: one report, one thread (it uses Qt's painting, so the thread of the GUI application).

#include <QByteArray>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Variant.h"
#include "platform/report/Definition.h"
#include "platform/report/Expression.h"
#include "platform/report/Layout.h"

class QPagedPaintDevice;

namespace db {
class Connection;
}
namespace loop {
class Clock;
}

namespace report {

struct PrintOptions {
  std::string printer;      // CUPS queue name; printing never falls back to another queue
  bool showDialog = false;  // kept for the callers; the engine never shows a dialog
  int copies = 1;
  std::string title;  // the job's title
};

class Report {
 public:
  Report();
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Reads a definition from its stored form. On failure throws ReportError and keeps the definition
  // loaded before. A new definition drops the prepared pages.
  void loadFromBytes(std::string_view bytes);
  bool loaded() const { return definition_ != nullptr; }
  const Definition& definition() const;

  // The report's own variable list, as the definition declares it; labels clear it.
  const std::vector<std::string>& variables() const { return variables_; }
  void clearVariables() { variables_.clear(); }
  // Script variables: the values expressions see by name. Loading keeps them; clear them apart.
  void setScriptVariable(const std::string& name, db::Variant value);
  void clearScriptVariables() { scriptVariables_.clear(); }

  PrintOptions& printOptions() { return printOptions_; }

  // Where the datasets run (null: a definition with datasets fails to prepare), the clock of
  // Date/Now and the program's number and date patterns.
  void setDatabase(db::Connection* connection) { database_ = connection; }
  void setClock(const loop::Clock* clock) { clock_ = clock; }
  void setFormatters(Formatters formatters) { formatters_ = std::move(formatters); }

  // Lays the pages out anew, dropping the last prepared ones (twice when a text shows
  // TotalPages#). False with lastError() when no definition is loaded or nothing is laid out.
  // Throws ReportError naming the object, band or parameter (an unknown name, dataset, parameter or
  // field, a barcode that cannot encode its data, a picture field without a picture, an expression,
  // a conversion or a display format that fails, a limit of Layout.h passed) and db::DbError from
  // running the datasets.
  bool prepare();
  const std::vector<PreparedPage>& preparedPages() const { return prepared_; }

  // Prints the prepared pages on the queue of printOptions(), with its copies and title. False with
  // lastError() when the queue name is empty or names no existing queue, or the job fails.
  bool print();
  // The prepared pages as PDF bytes (vector output). Empty with lastError() when nothing is
  // prepared.
  QByteArray exportPdf();

  const std::string& lastError() const { return lastError_; }

 private:
  class LayoutScope;
  void bindAndOpen(const QueryDef& definition, db::Query& query, const Scope& scope);
  bool paint(QPagedPaintDevice& device, bool (*newPage)(QPagedPaintDevice&));

  std::unique_ptr<Definition> definition_;
  std::vector<std::string> variables_;
  std::map<std::string, db::Variant> scriptVariables_;
  PrintOptions printOptions_;
  db::Connection* database_ = nullptr;
  const loop::Clock* clock_ = nullptr;
  Formatters formatters_;
  std::vector<PreparedPage> prepared_;
  std::string lastError_;
};

}  // namespace report
