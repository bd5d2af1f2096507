#pragma once
// The records of a dataset. Rows read from the server stay as the server's text in one buffer
// (one allocation for all cells, decoded when read); rows that were posted are held as values.
// Internal to the data layer.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/db/Field.h"
#include "platform/db/Variant.h"

namespace db {

class RowStore {
 public:
  // How a server cell's text becomes a value.
  enum class Decode : std::uint8_t { Text, Int, Double, Bool, BitBool, BitInt, Date, Time, DateTime, Bytes };

  // Drops every row and sets the column layout.
  void reset(std::vector<FieldType> types, std::vector<Decode> decodes);
  void reset(std::vector<FieldType> types);
  void clear();

  int columns() const { return static_cast<int>(types_.size()); }
  std::size_t size() const { return refs_.size(); }

  // Appends a server row (cells as libmariadb gives them: nullptr for NULL).
  void appendRaw(char** cells, const unsigned long* lengths);

  bool isNull(std::size_t row, int col) const;
  Variant value(std::size_t row, int col) const;
  // The server's text of a cell of a server row (nullopt for null cells and rows held as values).
  std::optional<std::string_view> rawText(std::size_t row, int col) const;
  std::vector<Variant> values(std::size_t row) const;

  void set(std::size_t row, std::vector<Variant> values);
  void insert(std::size_t at, std::vector<Variant> values);
  void erase(std::size_t row);

 private:
  static constexpr std::uint64_t kNullBit = 1ULL << 63;
  std::string_view cell(std::size_t raw, int col) const;
  Variant decode(std::string_view text, int col) const;

  std::vector<FieldType> types_;
  std::vector<Decode> decodes_;
  std::vector<char> data_;
  std::vector<std::uint64_t> cells_;  // start of each server cell in data_; kNullBit marks NULL
  std::vector<std::int64_t> refs_;    // per row: >= 0 a server row, < 0 -(index in owned_ + 1)
  std::vector<std::vector<Variant>> owned_;
};

}  // namespace db
