#pragma once
// The filter expressions of datasets. Internal to the data layer.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Variant.h"

namespace db {

class DataSet;

class FilterExpr {
 public:
  // Parses the text; throws DbError "Invalid filter: ..." when it does not parse.
  explicit FilterExpr(const std::string& text);
  ~FilterExpr();
  // Binds field names to the dataset's field positions; throws DbError for an unknown field.
  void bind(const DataSet& dataSet);
  // Whether the record whose field values `valueOf` gives matches. Comparisons that cannot be made
  // (null, impossible conversion) are false.
  bool matches(const std::function<Variant(int)>& valueOf) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace db
