#pragma once
// A dataset over one SQL statement on a connection, with `:Name` parameters, `&Name` macros and
// write-back of edited, appended and deleted records to the table the rows come from.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/SqlText.h"
#include "platform/db/Variant.h"

namespace db {

class Connection;

// A `:Name` parameter. Its value is always sent as a value: the layer writes it as a literal
// escaped by the client library for the session's character set (texts and bytes can never end the
// literal), never as SQL of its own. A parameter never assigned is sent as NULL.
class Param {
 public:
  explicit Param(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  const Variant& value() const { return value_; }
  // The column type the value is meant for (ftUnknown: none), which chooses how a date-time is
  // written: a date alone for ftDate, a time alone for ftTime.
  FieldType dataType() const { return type_; }
  bool isNull() const { return value_.isNull(); }
  void setValue(const Variant& value) { value_ = value; }
  void setValue(const Variant& value, FieldType type) {
    value_ = value;
    type_ = type;
  }
  void setNull() { value_ = Variant(); }
  void setAsString(const std::string& value) { value_ = Variant(value); }
  void setAsInteger(std::int32_t value) { value_ = Variant(value); }
  void setAsLargeInt(std::int64_t value) { value_ = Variant(value); }
  void setAsFloat(double value) { value_ = Variant(value); }
  void setAsBoolean(bool value) { value_ = Variant(value); }
  void setAsDateTime(const core::DateTime& value) { value_ = Variant(value); }
  void setAsBytes(std::string value) { value_ = Variant(Bytes{std::move(value)}); }

 private:
  std::string name_;
  Variant value_;
  FieldType type_ = ftUnknown;
};

// A `&Name` macro: its text is pasted into the statement as it stands (empty until set). Only for
// SQL fragments the program itself composes; outside values belong in parameters or quoteText().
class Macro {
 public:
  explicit Macro(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }
  void setValue(std::string text) { value_ = std::move(text); }

 private:
  std::string name_;
  std::string value_;
};

// The connection must outlive the query; one thread at a time. open() needs a statement that
// returns rows and reads them all; execSQL() runs any statement. Both connect the connection when
// it is not connected, and throw DbError on failure (the query then stays closed).
//
// Write-back: the updating table is the table of the statement's first FROM (or setUpdatingTable);
// its primary key, auto-increment, required and generated columns are read from the server at the
// first edit/append/delete (result flags alone lose them in joins). post() of an edit sends UPDATE of the
// assigned columns of that table for the row found by its primary key, and fails unless exactly one row
// matches; post() of an append sends INSERT of the assigned columns and reads the auto-increment id back into
// its field; deleteRecord() sends DELETE by the primary key. A record of a result without the table's primary
// key columns cannot be written back (DbError).
//
// Options (both on by default, as the original's): requiredFields marks NOT NULL columns of the
// updating table that have no default (and are not auto-increment) as required; setFieldsReadOnly
// makes fields that do not belong to the updating table read-only.
class Query : public DataSet {
 public:
  explicit Query(Connection& connection);
  ~Query() override;

  Connection& connection() const { return connection_; }

  // The statement. Changing it closes the query; parameters and macros are re-read from it,
  // keeping the values of those whose names remain.
  void setSQL(const std::string& text);
  // Appends one line (a line break is put before it when the text is not empty).
  void addSQL(const std::string& line);
  void clearSQL() { setSQL(std::string()); }
  const std::string& sql() const { return sql_; }

  int paramCount() const { return static_cast<int>(params_.size()); }
  Param& param(int index) { return params_.at(index); }
  // Names compare without regard to case; paramByName throws DbError "Parameter 'X' not found".
  Param& paramByName(const std::string& name);
  Param* findParam(const std::string& name);
  int macroCount() const { return static_cast<int>(macros_.size()); }
  Macro& macroByName(const std::string& name);
  Macro* findMacro(const std::string& name);

  // Runs the statement without keeping rows; returns (and keeps) the rows affected.
  std::int64_t execSQL();
  std::int64_t rowsAffected() const { return rowsAffected_; }
  // The statements of the last execSQL() that ran without error: with several statements in one
  // request (ConnectionSettings::multiStatements), those before the one that failed.
  int statementsDone() const { return statementsDone_; }

  bool requiredFields() const { return requiredFields_; }
  void setRequiredFields(bool value) { requiredFields_ = value; }
  bool fieldsReadOnly() const { return fieldsReadOnly_; }
  void setFieldsReadOnly(bool value) { fieldsReadOnly_ = value; }
  // A read-only query refuses edit/append/delete.
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool value) { readOnly_ = value; }
  // The table to write back to, by name or alias (empty: the first table after FROM).
  void setUpdatingTable(const std::string& name) { updatingTable_ = name; }
  const std::string& updatingTable() const { return updatingTable_; }

  // The statement as sent: macros expanded, parameters written as escaped literals. Needs a
  // connection (for its character set); connects when needed.
  std::string expandedSQL();

 protected:
  void doOpen() override;
  void writeBack(const std::vector<Variant>& before, std::vector<Variant>& after,
                 const std::vector<bool>& assigned) override;
  void writeDelete(const std::vector<Variant>& before) override;
  bool canModify() const override { return !readOnly_; }
  void beforeModify() override;

 private:
  struct TableColumn {
    std::string name;
    bool key = false;
    bool autoIncrement = false;
    bool required = false;
    bool generated = false;
  };
  void resolveTarget();
  const TableColumn* tableColumn(const Field& field) const;
  std::string whereKey(const std::vector<Variant>& before);

  Connection& connection_;
  std::string sql_;
  std::vector<sql::Piece> pieces_;
  std::vector<Param> params_;
  std::vector<Macro> macros_;
  std::int64_t rowsAffected_ = 0;
  int statementsDone_ = 0;
  bool requiredFields_ = true;
  bool fieldsReadOnly_ = true;
  bool readOnly_ = false;
  std::string updatingTable_;
  // Where records are written back: resolved at open.
  std::string targetName_;         // `db`.`table`, quoted
  std::vector<int> targetFields_;  // fields of the updating table
  std::vector<int> keyFields_;     // its primary key fields
  int autoIncField_ = -1;
  // The updating table's columns as the server describes them, kept while the table stays the same.
  std::string describedTable_;
  std::vector<TableColumn> tableColumns_;
};

}  // namespace db
