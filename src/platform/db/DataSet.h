#pragma once
// The dataset: an ordered set of records with typed fields, a current record, navigation, a filter
// and editing. Query (rows of a statement) and MemTable (rows in memory) derive from it.

#include <memory>
#include <string>
#include <vector>

#include "platform/db/Field.h"
#include "platform/db/Variant.h"

namespace db {

class RowStore;
class FilterExpr;

enum class DataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
using enum DataSetState;

struct LocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;  // a text value matches a field text that starts with it
};

// A dataset owns its fields and its records; copies are deleted. Used from one thread at a time.
// Navigation follows the original's rules: after open() the first record is current; next() on the
// last record sets eof() and stays there; prior() on the first sets bof(). Moving, locating or
// filtering while editing or inserting posts the record first; close() cancels it instead.
// Errors throw DbError.
class DataSet {
 public:
  DataSet();
  virtual ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // Opens the dataset (a no-op when already open). On error the dataset stays closed.
  void open();
  // Closes it, cancelling an edit in progress and discarding the records; fields stay defined.
  void close();
  bool active() const { return state_ != dsInactive; }
  void setActive(bool value) { value ? open() : close(); }
  DataSetState state() const { return state_; }

  void first();
  void next();
  void prior();
  void last();
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool isEmpty() const;
  // Records visible through the filter; 0 when closed.
  int recordCount() const;
  // 1-based position of the current record among the visible ones; 0 when there is none.
  int recNo() const;
  // Moves to that position (clamped to the records that exist).
  void setRecNo(int recNo);

  int fieldCount() const { return static_cast<int>(fields_.size()); }
  // Throws std::out_of_range for a bad index.
  Field& field(int index) const;
  std::vector<Field*> fields() const;
  // Names compare without regard to case. fieldByName throws DbError "Field 'X' not found".
  Field& fieldByName(const std::string& name) const;
  Field* findField(const std::string& name) const;

  // Moves to the first visible record whose field equals the value (Variant::equals, or the
  // options' text rules); returns false and stays put when none does. Throws when the field is
  // missing.
  bool locate(const std::string& fieldName, const Variant& value, LocateOptions options = {});

  // Filter: comparisons `Field = value` (also <>, <, <=, >, >=, `IS NULL`, `IS NOT NULL`) where value
  // is a number, a 'quoted text' or a field name, joined by AND / OR / NOT and parentheses. Setting
  // a text that does not parse throws DbError. While filtered, only matching records are seen.
  void setFilter(const std::string& text);
  const std::string& filter() const { return filterText_; }
  void setFiltered(bool value);
  bool filtered() const { return filtered_; }

  // Starts editing the current record (throws when there is none or the dataset is read-only).
  void edit();
  // Starts a new record at the end (append) or before the current one (insert); fields start null.
  void append();
  void insert();
  // Stores the record being edited or inserted (writing it back where the dataset has a home) and
  // returns to browsing on it. On error the dataset stays in edit/insert state with the values kept.
  void post();
  // Drops the changes of the record being edited or inserted.
  void cancel();
  // Deletes the current record (writing the deletion back); the next record becomes current.
  void deleteRecord();
  // True when a field was assigned since edit()/append()/insert().
  bool modified() const;

  int tag() const { return tag_; }
  void setTag(int value) { tag_ = value; }

 protected:
  // Defines the fields and loads the records of a dataset being opened: derived classes call
  // clearFields()/addFieldDef() (or keep the fields they have) and fill rows().
  virtual void doOpen() = 0;
  virtual void doClose() {}
  // Writes a posted record back. `before` is the record before the edit (empty when inserting);
  // `after` holds the values being posted and may be updated (an auto-increment id read back);
  // `assigned[i]` says whether field i was assigned. Throws to refuse the post.
  virtual void writeBack(const std::vector<Variant>& before, std::vector<Variant>& after,
                         const std::vector<bool>& assigned) {}
  virtual void writeDelete(const std::vector<Variant>& before) {}
  // Whether edit/append/delete are allowed at all.
  virtual bool canModify() const { return true; }
  // Runs before a record is edited, inserted or deleted (after the checks), e.g. to learn the
  // table's keys. Throws to refuse.
  virtual void beforeModify() {}

  RowStore& rows() { return *rows_; }
  void clearFields();
  Field& addFieldDef(const std::string& name, FieldType type, int size);
  // Field i's value in the current record, from the edit buffer while editing.
  Variant currentValue(int index) const;

 private:
  friend class Field;
  bool fieldIsNull(int index) const;
  std::string fieldText(int index) const;
  void setFieldValue(int index, const Variant& value);
  void checkBrowse();
  void checkActive() const;
  void rebuildView();
  void setCurrentView(long view);
  bool rowVisible(std::size_t row) const;
  void startBuffer(bool inserting);

  std::vector<std::unique_ptr<Field>> fields_;
  std::unique_ptr<RowStore> rows_;
  // Rows seen through the filter, as indices into rows_; empty and unused when not filtered.
  std::vector<std::size_t> view_;
  long current_ = -1;  // position in the visible rows; -1 when none
  DataSetState state_ = dsInactive;
  bool eof_ = true;
  bool bof_ = true;
  // The record being edited or inserted.
  std::vector<Variant> buffer_;
  std::vector<bool> assigned_;
  long insertAt_ = -1;      // row index where an inserted record goes (rows count = append)
  long beforeInsert_ = -1;  // position to return to on cancel
  std::string filterText_;
  std::unique_ptr<FilterExpr> filterExpr_;
  bool filtered_ = false;
  int tag_ = 0;
};

}  // namespace db
