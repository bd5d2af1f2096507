/*
 * An in-memory record set with a cursor and three states: inactive, browse, and edit or insert.
 * Rows live in a RowStore; with filtering on, view_ lists the store rows the filter accepts and
 * current_ is a position in view_, otherwise a store row index, so every access maps it through
 * view_ first. Edits go to buffer_ with a per-field assigned_ mask and reach the store only in
 * post, after writeBack has accepted them; doOpen, doClose, writeBack and writeDelete do the
 * loading and writing. Navigation and filter changes post any pending edit first.
 */
#include "platform/db/DataSet.h"

#include <cstdio>
#include <stdexcept>

#include "platform/core/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/Filter.h"
#include "platform/db/Internal.h"
#include "platform/db/RowStore.h"
#include "platform/db/SqlText.h"

namespace db {
namespace {

bool isTextType(FieldType t) {
  return t == ftString || t == ftFixedChar || t == ftMemo || t == ftWideString || t == ftWideMemo;
}

bool isWholeType(FieldType t) {
  return t == ftSmallint || t == ftShortint || t == ftWord || t == ftInteger || t == ftAutoInc ||
         t == ftLargeint;
}

// The field's text as the original's fields give it (dates in the regional short form).
std::string textOf(FieldType type, const Variant& v) {
  // Dates print as dd/mm/yyyy and times as hh:mm:ss; every other value uses its Variant text, and
  // null gives an empty string.
  if (v.isNull()) return std::string();
  if (v.type() == VariantType::DateTime && (type == ftDate || type == ftTime)) {
    const core::DateTime d = v.toDateTime();
    char buf[24];
    if (type == ftDate)
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day(), d.month(), d.year());
    else
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour(), d.minute(), d.second());
    return buf;
  }
  return v.toString();
}

[[noreturn]] void notEditing() { throw DbError("Dataset not in edit or insert mode"); }

}  // namespace

DataSet::DataSet() : rows_(std::make_unique<RowStore>()) {}
DataSet::~DataSet() = default;

// ---- opening and closing ----

void DataSet::open() {
  if (active()) return;
  try {
    // A failed open clears any rows already loaded and leaves the state unchanged; the filter is
    // bound only after doOpen succeeded.
    doOpen();
    if (filterExpr_) filterExpr_->bind(*this);
  } catch (...) {
    rows_->clear();
    throw;
  }
  state_ = dsBrowse;
  rebuildView();
  // An empty result leaves current_ at -1 with bof and eof both true.
  setCurrentView(recordCount() > 0 ? 0 : -1);
  bof_ = true;
  eof_ = recordCount() == 0;
}

void DataSet::close() {
  if (!active()) return;
  buffer_.clear();
  assigned_.clear();
  state_ = dsInactive;
  rows_->clear();
  view_.clear();
  current_ = -1;
  bof_ = eof_ = true;
  // doClose runs last, after the cursor, buffers and rows are reset.
  doClose();
}

void DataSet::checkActive() const {
  if (!active()) throw DbError("Cannot perform this operation on a closed dataset");
}

void DataSet::checkBrowse() {
  checkActive();
  // Pending edits are posted before moving; if post throws, for a required field left null, the
  // navigation fails with it.
  if (state_ == dsEdit || state_ == dsInsert) post();
}

// ---- fields ----

void DataSet::clearFields() { fields_.clear(); }

Field& DataSet::addFieldDef(const std::string& name, FieldType type, int size) {
  fields_.push_back(std::make_unique<Field>(*this, static_cast<int>(fields_.size()), name, type, size));
  return *fields_.back();
}

Field& DataSet::field(int index) const {
  if (index < 0 || index >= fieldCount()) throw std::out_of_range("Field index out of range");
  return *fields_[static_cast<std::size_t>(index)];
}

std::vector<Field*> DataSet::fields() const {
  std::vector<Field*> out;
  out.reserve(fields_.size());
  for (const auto& f : fields_) out.push_back(f.get());
  return out;
}

Field* DataSet::findField(const std::string& name) const {
  for (const auto& f : fields_)
    if (sql::sameName(f->name(), name)) return f.get();
  return nullptr;
}

Field& DataSet::fieldByName(const std::string& name) const {
  if (Field* f = findField(name)) return *f;
  throw DbError("Field '" + name + "' not found");
}

// ---- the current record ----

int DataSet::recordCount() const {
  if (!active()) return 0;
  // With a filter on, only visible rows are counted.
  return static_cast<int>(filtered_ ? view_.size() : rows_->size());
}

// An insert into an empty dataset counts as not empty.
bool DataSet::isEmpty() const { return recordCount() == 0 && state_ != dsInsert; }

// recNo is 1-based: current_ 0 gives 1, and no current record gives 0.
int DataSet::recNo() const { return active() && current_ >= 0 ? static_cast<int>(current_) + 1 : 0; }

void DataSet::setCurrentView(long view) { current_ = view; }

bool DataSet::rowVisible(std::size_t row) const {
  if (!filtered_ || !filterExpr_) return true;
  return filterExpr_->matches([&](int col) { return rows_->value(row, col); });
}

void DataSet::rebuildView() {
  view_.clear();
  // Unfiltered, view_ stays empty and current_ indexes the store directly.
  if (!filtered_ || !active()) return;
  for (std::size_t r = 0; r < rows_->size(); ++r)
    if (rowVisible(r)) view_.push_back(r);
}

Variant DataSet::currentValue(int index) const {
  if (index < 0 || index >= fieldCount()) throw std::out_of_range("Field index out of range");
  // In edit or insert state the buffer is read, so pending values show before post.
  if (state_ == dsEdit || state_ == dsInsert) return buffer_[static_cast<std::size_t>(index)];
  if (!active() || current_ < 0) return Variant();
  const std::size_t row =
      filtered_ ? view_[static_cast<std::size_t>(current_)] : static_cast<std::size_t>(current_);
  return rows_->value(row, index);
}

bool DataSet::fieldIsNull(int index) const {
  // In browse state nullness is read from the store without building a Variant; other states go
  // through currentValue and the buffer.
  if (state_ == dsBrowse && current_ >= 0 && index >= 0 && index < fieldCount()) {
    const std::size_t row =
        filtered_ ? view_[static_cast<std::size_t>(current_)] : static_cast<std::size_t>(current_);
    return rows_->isNull(row, index);
  }
  return currentValue(index).isNull();
}

std::string DataSet::fieldText(int index) const {
  const FieldType type = field(index).dataType();
  if (state_ == dsBrowse && current_ >= 0 && (isTextType(type) || isWholeType(type))) {
    // Text and whole-number cells read from the server are already in their text form.
    const std::size_t row =
        filtered_ ? view_[static_cast<std::size_t>(current_)] : static_cast<std::size_t>(current_);
    // When the store holds no raw text for the cell, the value is formatted like any other type.
    if (const auto raw = rows_->rawText(row, index)) return std::string(*raw);
  }
  return textOf(type, currentValue(index));
}

void DataSet::setFieldValue(int index, const Variant& value) {
  if (state_ != dsEdit && state_ != dsInsert) notEditing();
  Field& f = field(index);
  if (f.readOnly()) throw DbError("Field '" + f.name() + "' cannot be modified");
  // The value is coerced to the field's type, and the field is marked assigned even when the value
  // is unchanged, which is what modified() reports.
  buffer_[static_cast<std::size_t>(index)] = Field::coerce(f.dataType(), value);
  assigned_[static_cast<std::size_t>(index)] = true;
}

bool DataSet::modified() const {
  for (const bool a : assigned_)
    if (a) return true;
  return false;
}

// ---- navigation ----

void DataSet::first() {
  checkBrowse();
  setCurrentView(recordCount() > 0 ? 0 : -1);
  bof_ = true;
  eof_ = recordCount() == 0;
}

void DataSet::last() {
  checkBrowse();
  // On an empty dataset this sets current_ to -1.
  setCurrentView(recordCount() - 1);
  eof_ = true;
  bof_ = recordCount() == 0;
}

void DataSet::next() {
  checkBrowse();
  // At the last record next only sets eof; the cursor stays on that record.
  if (current_ + 1 < recordCount()) {
    setCurrentView(current_ + 1);
    bof_ = eof_ = false;
  } else {
    eof_ = true;
    bof_ = recordCount() == 0;
  }
}

void DataSet::prior() {
  checkBrowse();
  if (current_ > 0) {
    setCurrentView(current_ - 1);
    bof_ = eof_ = false;
  } else {
    bof_ = true;
    eof_ = recordCount() == 0;
  }
}

void DataSet::setRecNo(int recNo) {
  checkBrowse();
  const int count = recordCount();
  if (count == 0) return;
  // recNo is clamped: 0 or less goes to the first record, 50 of 10 records to the tenth.
  setCurrentView(std::max(0, std::min(recNo, count) - 1));
  bof_ = eof_ = false;
}

bool DataSet::locate(const std::string& fieldName, const Variant& value, LocateOptions options) {
  checkBrowse();
  const int col = fieldByName(fieldName).index();
  // Case-insensitive or partial searches compare the cells' text forms (dates as dd/mm/yyyy);
  // otherwise values are compared with Variant::equals.
  const bool textual = options.caseInsensitive || options.partialKey;
  const std::string wanted =
      textual ? (options.caseInsensitive ? core::lowerAscii(value.toString()) : value.toString())
              : std::string();
  const int count = recordCount();
  for (int v = 0; v < count; ++v) {
    const std::size_t row = filtered_ ? view_[static_cast<std::size_t>(v)] : static_cast<std::size_t>(v);
    const Variant cell = rows_->value(row, col);
    bool match = false;
    if (textual) {
      if (!cell.isNull() && !value.isNull()) {
        std::string text = textOf(field(col).dataType(), cell);
        if (options.caseInsensitive) text = core::lowerAscii(text);
        // A partial key matches a prefix: "ab" matches "abc".
        match = options.partialKey ? text.compare(0, wanted.size(), wanted) == 0 : text == wanted;
      } else {
        // In text mode a null matches only a null.
        match = cell.isNull() && value.isNull();
      }
    } else {
      try {
        match = cell.equals(value);
      } catch (const DbError&) {
        // A DbError from equals counts as no match, and the search goes on.
        match = false;
      }
    }
    // The first match in view order becomes current; without one the cursor does not move.
    if (match) {
      setCurrentView(v);
      bof_ = eof_ = false;
      return true;
    }
  }
  return false;
}

// ---- filter ----

void DataSet::setFilter(const std::string& text) {
  // The new expression is built and, on an active dataset, bound before anything changes, so a
  // failure leaves the old filter and text in place; an inactive dataset binds it at open.
  auto expr = std::make_unique<FilterExpr>(text);
  if (active()) {
    checkBrowse();
    expr->bind(*this);
  }
  filterExpr_ = std::move(expr);
  filterText_ = text;
  if (filtered_ && active()) {
    rebuildView();
    // A new filter moves the cursor to the first visible record.
    first();
  }
}

void DataSet::setFiltered(bool value) {
  if (value == filtered_) return;
  if (active()) checkBrowse();
  filtered_ = value;
  if (active()) {
    rebuildView();
    first();
  }
}

// ---- editing ----

void DataSet::startBuffer(bool inserting) {
  // Editing copies the current row into the buffer; inserting starts every field null.
  assigned_.assign(fields_.size(), false);
  if (inserting) {
    buffer_.assign(fields_.size(), Variant());
  } else {
    const std::size_t row =
        filtered_ ? view_[static_cast<std::size_t>(current_)] : static_cast<std::size_t>(current_);
    buffer_ = rows_->values(row);
  }
}

void DataSet::edit() {
  checkActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (!canModify()) throw DbError("Cannot modify a read-only dataset");
  if (current_ < 0) throw DbError("Cannot perform this operation on an empty dataset");
  beforeModify();
  startBuffer(false);
  state_ = dsEdit;
}

void DataSet::append() {
  checkBrowse();
  if (!canModify()) throw DbError("Cannot modify a read-only dataset");
  beforeModify();
  // beforeInsert_ keeps the cursor so cancel can return to it.
  beforeInsert_ = current_;
  // Appending places the row at the end of the store, even when a filter shows only some rows.
  insertAt_ = static_cast<long>(rows_->size());
  startBuffer(true);
  state_ = dsInsert;
  bof_ = eof_ = false;
}

void DataSet::insert() {
  checkBrowse();
  if (!canModify()) throw DbError("Cannot modify a read-only dataset");
  beforeModify();
  beforeInsert_ = current_;
  // The new row takes the store position of the current record, pushing it down, or goes at the
  // end when there is none.
  if (current_ < 0)
    insertAt_ = static_cast<long>(rows_->size());
  else
    insertAt_ = static_cast<long>(filtered_ ? view_[static_cast<std::size_t>(current_)]
                                            : static_cast<std::size_t>(current_));
  startBuffer(true);
  state_ = dsInsert;
  bof_ = eof_ = false;
}

void DataSet::post() {
  checkActive();
  if (state_ != dsEdit && state_ != dsInsert) notEditing();
  // Required fields are checked before writeBack, so a null required value never reaches it.
  for (const auto& f : fields_)
    if (f->required() && buffer_[static_cast<std::size_t>(f->index())].isNull())
      throw DbError("Field '" + f->name() + "' must have a value");
  const bool inserting = state_ == dsInsert;
  std::size_t row = 0;
  std::vector<Variant> before;
  if (!inserting) {
    row = filtered_ ? view_[static_cast<std::size_t>(current_)] : static_cast<std::size_t>(current_);
    before = rows_->values(row);
  }
  std::vector<Variant> after = buffer_;
  // If writeBack throws, the store and the state stay as they were, and the edit can be corrected
  // or cancelled.
  writeBack(before, after, assigned_);
  if (inserting) {
    row = static_cast<std::size_t>(insertAt_);
    rows_->insert(row, std::move(after));
  } else {
    rows_->set(row, std::move(after));
  }
  buffer_.clear();
  assigned_.clear();
  state_ = dsBrowse;
  // The posted record stays current, also when the filter no longer shows it (as it was last seen).
  if (filtered_) {
    rebuildView();
    long pos = -1;
    for (std::size_t v = 0; v < view_.size(); ++v)
      if (view_[v] == row) pos = static_cast<long>(v);
    // For a posted row the filter hides, the cursor goes to the first visible row after it in the
    // store, or else to the last visible row: with view rows 0, 2 and 5, posting row 3 makes row 5
    // current.
    if (pos < 0) {
      for (std::size_t v = 0; v < view_.size() && pos < 0; ++v)
        if (view_[v] > row) pos = static_cast<long>(v);
      if (pos < 0) pos = static_cast<long>(view_.size()) - 1;
    }
    setCurrentView(pos);
  } else {
    setCurrentView(static_cast<long>(row));
  }
  bof_ = eof_ = false;
  // An empty view after post leaves current_ at -1 with both flags set.
  if (recordCount() == 0) bof_ = eof_ = true;
}

void DataSet::cancel() {
  // Only a cancelled insert moves the cursor, back to where it was; a cancelled edit stays on its
  // record, and browse state is left alone.
  if (state_ == dsInsert) setCurrentView(beforeInsert_);
  if (state_ == dsEdit || state_ == dsInsert) {
    state_ = dsBrowse;
    buffer_.clear();
    assigned_.clear();
  }
}

void DataSet::deleteRecord() {
  checkActive();
  // Deleting an unposted insert only discards it, without calling writeDelete.
  if (state_ == dsInsert) {
    cancel();
    return;
  }
  if (state_ == dsEdit) cancel();  // the pending changes die with the record
  if (!canModify()) throw DbError("Cannot modify a read-only dataset");
  if (current_ < 0) throw DbError("Cannot perform this operation on an empty dataset");
  beforeModify();
  const std::size_t row =
      filtered_ ? view_[static_cast<std::size_t>(current_)] : static_cast<std::size_t>(current_);
  // writeDelete gets the row's values before the store drops the row; if it throws, the row stays.
  writeDelete(rows_->values(row));
  rows_->erase(row);
  const long keep = current_;
  rebuildView();
  const int count = recordCount();
  // The cursor keeps its position, now on the following record: deleting the second of five leaves
  // position 1 current, while deleting the fifth moves to the new last record and sets eof.
  setCurrentView(count == 0 ? -1 : std::min<long>(keep, count - 1));
  bof_ = count == 0;
  eof_ = keep >= count;  // the last record went: the loop that deleted it is at its end
}

}  // namespace db
