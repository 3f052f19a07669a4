#pragma once
// KeywordRows: the rows of one of the window's list views as GBK texts, with
// an index of column 1 beside them, so that a row is found by its keyword
// without a scan. The Qt list model and the in-memory window both keep their
// rows here. Not thread-safe: its owner serializes access.
//
// Cells lie in one flat array (row by row) and the index is an open-addressing
// table of row numbers with each keyword's hash beside it: no allocation per
// row beyond the texts themselves, and no copy of a keyword in the index, so
// an import of a few hundred thousand seeds stays within the caches as far as
// it can and costs the same per row whatever the size of the list.

#include <cstdint>
#include <vector>

#include "text/text.h"

namespace vennorick {

class KeywordRows {
 public:
  explicit KeywordRows(int columns) : columns_(columns) {}

  int size() const { return static_cast<int>(checked_.size()); }
  int columns() const { return columns_; }
  bool valid_row(int row) const { return row >= 0 && row < size(); }

  // Appends a row (cells padded or cut to the column count); returns its index.
  int append(std::vector<Text> cells, bool checked);
  // Appends a row whose column 0 is its 1-based number, then cells.
  int append_numbered(const std::vector<Text>& cells, bool checked);
  // Appends a numbered, checked row for every keyword no row holds in
  // column 1 yet; returns how many were added.
  int append_unique(const std::vector<Text>& keywords);

  // "" for a row or column out of range.
  const Text& cell(int row, int column) const;
  // Every cell of a valid row, column 0 first.
  std::vector<Text> cells(int row) const;
  // True when the cell changed.
  bool set_cell(int row, int column, const Text& text);
  std::vector<Text> column(int column) const;

  // First row whose column 1 is text byte for byte, -1 when none.
  int find(const Text& text) const;

  bool checked(int row) const { return valid_row(row) && checked_[row] != 0; }
  // True when the mark changed.
  bool set_checked(int row, bool checked);
  // Checked when row >= first_checked.
  void check_from(int first_checked);

  // The given rows in ascending order without repeats or bad indexes.
  std::vector<int> removable(std::vector<int> rows) const;
  // Told before and after each run of consecutive rows is removed.
  class RemovalObserver {
   public:
    virtual ~RemovalObserver() = default;
    virtual void before_run(int first, int last) = 0;
    virtual void after_run() = 0;
  };
  // Removes rows (as removable() gives them). With an observer it goes run
  // by run from the last, so that the indexes of the runs still to go stay
  // valid; without one, in a single pass.
  void remove_rows(const std::vector<int>& rows, RemovalObserver* observer = nullptr);
  // Column 0 of every row from first on becomes its 1-based number.
  void renumber_from(int first);
  void clear();

 private:
  // One slot of the index: a row and the hash of its column 1.
  struct Slot {
    std::uint32_t hash = 0;
    std::int32_t row = empty_slot;
  };
  static constexpr std::int32_t empty_slot = -1;
  static constexpr std::int32_t removed_slot = -2;

  static std::uint32_t hash_of(const Text& text);
  Text& cell_at(int row, int column) { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }
  const Text& cell_at(int row, int column) const { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }
  void push_row(std::vector<Text>& cells, bool checked, std::uint32_t hash);

  int index_find(std::uint32_t hash, const Text& text) const;
  void index_add(std::uint32_t hash, int row);
  void index_remove(std::uint32_t hash, int row);
  // Room for `rows` entries without growing (tombstones cleared).
  void index_reserve(std::size_t rows);
  void index_rebuild(std::size_t capacity, const std::vector<int>* removed);

  int columns_;
  std::vector<Text> cells_;  // row after row, columns_ cells each
  std::vector<unsigned char> checked_;
  std::vector<Slot> slots_;     // power-of-two size, at most half in use
  std::size_t used_slots_ = 0;  // live and removed
};

// Where the rows that survive a removal of the given rows (ascending) end
// up: the row itself less the removed rows in front of it; -1 for a removed
// row.
int row_after_removal(int row, const std::vector<int>& removed);

}  // namespace vennorick
