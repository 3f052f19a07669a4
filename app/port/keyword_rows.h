#pragma once
// KeywordRows: the rows of one of the window's list views as GBK texts, with
// an index of column 1 beside them, so that a row is found by its keyword
// without a scan and removing rows never hashes a keyword again. The Qt list
// model and the in-memory window both keep their rows here. Not
// thread-safe: its owner serializes access.

#include <unordered_map>
#include <vector>

#include "text/text.h"

namespace vennorick {

class KeywordRows {
 public:
  explicit KeywordRows(int columns) : columns_(columns) {}

  int size() const { return static_cast<int>(rows_.size()); }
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
  const std::vector<Text>& cells(int row) const { return rows_[row].cells; }
  // True when the cell changed.
  bool set_cell(int row, int column, const Text& text);
  std::vector<Text> column(int column) const;

  // First row whose column 1 is text byte for byte, -1 when none.
  int find(const Text& text) const;

  bool checked(int row) const { return valid_row(row) && rows_[row].checked; }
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
  struct Row {
    std::vector<Text> cells;
    bool checked = false;
  };

  void index_add(const Text& key, int row);
  void index_remove(const Text& key, int row);
  // Drops the removed rows (ascending) from the index and moves the others up.
  void index_remove_rows(const std::vector<int>& removed);

  int columns_;
  std::vector<Row> rows_;
  // column 1 -> rows holding it, ascending
  std::unordered_map<Text, std::vector<int>> index_;
};

// Where the rows that survive a removal of the given rows (ascending) end
// up: the row itself less the removed rows in front of it; -1 for a removed
// row.
int row_after_removal(int row, const std::vector<int>& removed);

}  // namespace vennorick
