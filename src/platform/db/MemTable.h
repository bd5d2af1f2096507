#pragma once
// An in-memory table: a dataset whose fields are declared in code and whose rows live only while
// it is open.

#include <string>

#include "platform/db/DataSet.h"

namespace db {

// Declare the fields with addField() while closed, then open() (or createDataSet()) and use it
// like any dataset; posts and deletes stay in memory. close() discards the rows and keeps the
// fields. One thread at a time.
class MemTable : public DataSet {
 public:
  MemTable() = default;

  // Adds a field (size in characters for text types, 0 otherwise). Throws DbError when open or
  // when a field of that name exists.
  Field& addField(const std::string& name, FieldType type, int size = 0);
  // Removes every field (closed tables only).
  void clearFieldDefs();
  void createDataSet() { open(); }

 protected:
  void doOpen() override;
};

}  // namespace db
