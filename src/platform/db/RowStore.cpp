/*
 * Holds a dataset's rows in one of two forms, chosen per row through refs_. Server rows stay as
 * raw text packed end to end in data_, with one start offset per cell in cells_. Rows that were
 * set or inserted are held as Variant vectors in owned_. Every read goes through refs_ first, and
 * server cells are decoded by their column's Decode each time they are read. reset() fixes the
 * column layout that every later append and read indexes by.
 */
#include "platform/db/RowStore.h"

#include <charconv>

#include "platform/db/Internal.h"

namespace db {

void RowStore::reset(std::vector<FieldType> types, std::vector<Decode> decodes) {
  types_ = std::move(types);
  decodes_ = std::move(decodes);
  clear();
}

void RowStore::reset(std::vector<FieldType> types) {
  std::vector<Decode> decodes(types.size(), Decode::Text);
  reset(std::move(types), std::move(decodes));
}

void RowStore::clear() {
  data_ = {};
  cells_ = {};
  refs_ = {};
  owned_ = {};
}

void RowStore::appendRaw(char** cells, const unsigned long* lengths) {
  const std::size_t n = types_.size();
  // Server rows are numbered in order of arrival, counted from the cells already stored rather
  // than from refs_, which set, insert and erase reshape. With no columns, n is taken as 1 so the
  // division is defined, and every row gets index 0.
  const std::int64_t rawIndex = static_cast<std::int64_t>(cells_.size() / (n ? n : 1));
  for (std::size_t c = 0; c < n; ++c) {
    if (!cells[c]) {
      // A NULL stores the current end offset with the top bit set and adds no bytes, so its span
      // is empty. Example with two columns: "ab" then NULL gives cells_ {0, 2|kNullBit} and data_
      // "ab".
      cells_.push_back(data_.size() | kNullBit);
    } else {
      cells_.push_back(data_.size());
      data_.insert(data_.end(), cells[c], cells[c] + lengths[c]);
    }
  }
  refs_.push_back(rawIndex);
}

std::string_view RowStore::cell(std::size_t raw, int col) const {
  const std::size_t i = raw * types_.size() + static_cast<std::size_t>(col);
  const std::uint64_t start = cells_[i] & ~kNullBit;
  // A cell ends where the next one starts, or at the end of data_ for the last cell; in that
  // example cell(0,0) spans 0 to 2, which is "ab".
  const std::uint64_t end = i + 1 < cells_.size() ? (cells_[i + 1] & ~kNullBit) : data_.size();
  return std::string_view(data_.data() + start, end - start);
}

bool RowStore::isNull(std::size_t row, int col) const {
  const std::int64_t ref = refs_[row];
  if (ref < 0) return owned_[static_cast<std::size_t>(-ref - 1)][col].isNull();
  const std::size_t i = static_cast<std::size_t>(ref) * types_.size() + static_cast<std::size_t>(col);
  if (cells_[i] & kNullBit) return true;
  // Zero dates ("0000-00-00") cannot be held and read as null.
  const Decode d = decodes_[col];
  // A date or time whose text does not parse decodes to a null Variant, so it reports null here as
  // well.
  if (d == Decode::Date || d == Decode::DateTime || d == Decode::Time)
    return decode(cell(ref, col), col).isNull();
  return false;
}

std::optional<std::string_view> RowStore::rawText(std::size_t row, int col) const {
  const std::int64_t ref = refs_[row];
  if (ref < 0) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(ref) * types_.size() + static_cast<std::size_t>(col);
  if (cells_[i] & kNullBit) return std::nullopt;
  return cell(static_cast<std::size_t>(ref), col);
}

Variant RowStore::value(std::size_t row, int col) const {
  const std::int64_t ref = refs_[row];
  if (ref < 0) return owned_[static_cast<std::size_t>(-ref - 1)][col];
  const std::size_t i = static_cast<std::size_t>(ref) * types_.size() + static_cast<std::size_t>(col);
  if (cells_[i] & kNullBit) return Variant();
  return decode(cell(static_cast<std::size_t>(ref), col), col);
}

Variant RowStore::decode(std::string_view t, int col) const {
  const FieldType type = types_[col];
  // Only ftLargeint and ftAutoInc give a 64-bit value; other Int columns are narrowed to 32 bits.
  const bool wide = type == ftLargeint || type == ftAutoInc;
  switch (decodes_[col]) {
    case Decode::Text:
      return Variant(t);
    case Decode::Bytes:
      return Variant(Bytes{std::string(t)});
    case Decode::Int: {
      std::int64_t v = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      // Overflow or trailing characters fall back to internal::parseNumber, and to the text itself
      // if that fails too.
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
        // BIGINT UNSIGNED beyond the signed range, or something unexpected.
        const auto n = internal::parseNumber(t);
        return n ? Variant(n->value) : Variant(t);
      }
      return wide ? Variant(v) : Variant(static_cast<std::int32_t>(v));
    }
    case Decode::Double: {
      double v = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (r.ec != std::errc()) return Variant(t);
      return Variant(v);
    }
    case Decode::Bool:
      // Only the exact text "0" is false; an empty cell is true.
      return Variant(!(t.size() == 1 && t[0] == '0'));
    case Decode::BitBool:
    case Decode::BitInt: {
      std::uint64_t v = 0;
      // BIT bytes arrive big-endian: "\x01\x02" gives 0x0102, which is 258.
      for (const char c : t) v = (v << 8) | static_cast<unsigned char>(c);
      if (decodes_[col] == Decode::BitBool) return Variant(v != 0);
      return Variant(static_cast<std::int64_t>(v));
    }
    case Decode::Date: {
      const auto d = internal::parseSqlDate(t);
      return d ? Variant(*d) : Variant();
    }
    case Decode::Time: {
      const auto d = internal::parseSqlTime(t);
      return d ? Variant(*d) : Variant();
    }
    case Decode::DateTime: {
      const auto d = internal::parseSqlDateTime(t);
      return d ? Variant(*d) : Variant();
    }
  }
  return Variant(t);
}

std::vector<Variant> RowStore::values(std::size_t row) const {
  const std::int64_t ref = refs_[row];
  if (ref < 0) return owned_[static_cast<std::size_t>(-ref - 1)];
  std::vector<Variant> out;
  out.reserve(types_.size());
  for (int c = 0; c < columns(); ++c) out.push_back(value(row, c));
  return out;
}

void RowStore::set(std::size_t row, std::vector<Variant> values) {
  const std::int64_t ref = refs_[row];
  if (ref < 0) {
    owned_[static_cast<std::size_t>(-ref - 1)] = std::move(values);
    return;
  }
  owned_.push_back(std::move(values));
  // The row becomes owned, stored as -(index+1), which equals -owned_.size() right after the push.
  // Its old cells stay in data_ until clear().
  refs_[row] = -static_cast<std::int64_t>(owned_.size());
}

void RowStore::insert(std::size_t at, std::vector<Variant> values) {
  owned_.push_back(std::move(values));
  refs_.insert(refs_.begin() + static_cast<std::ptrdiff_t>(at), -static_cast<std::int64_t>(owned_.size()));
}

void RowStore::erase(std::size_t row) {
  const std::int64_t ref = refs_[row];
  // The owned slot is emptied, not removed, so the indexes held by other negative refs stay valid.
  if (ref < 0) owned_[static_cast<std::size_t>(-ref - 1)] = {};
  refs_.erase(refs_.begin() + static_cast<std::ptrdiff_t>(row));
}

}  // namespace db
