/*
 * Stores a list's rows as vectors of GBK Text cells plus a checked mark, and keeps index_ mapping
 * each column-1 value to the ascending rows that hold it. Every call that adds, edits or removes a
 * column-1 value updates index_ as well, so find() is a hash lookup. Removal takes rows sorted and
 * de-duplicated by removable(), then shrinks rows_ in one pass or run by run for an observer.
 * Afterwards index_ is shifted with row_after_removal().
 */
#include "app/port/keyword_rows.h"

#include <algorithm>
#include <string>

namespace vennorick {
namespace {

// Lets cell() return a reference for out-of-range requests.
const Text empty_text;

}  // namespace

int KeywordRows::append(std::vector<Text> cells, bool checked) {
  // Padding to columns_ makes cells[1] exist for the index and gives every row the same width;
  // surplus cells are dropped.
  cells.resize(columns_);
  const int row = size();
  index_add(cells[1], row);
  rows_.push_back(Row{std::move(cells), checked});
  return row;
}

int KeywordRows::append_numbered(const std::vector<Text>& cells, bool checked) {
  std::vector<Text> row_cells;
  row_cells.reserve(columns_);
  // The number is size()+1 at the time of the call, so a list of 3 rows gets "4".
  row_cells.push_back(std::to_string(size() + 1));
  row_cells.insert(row_cells.end(), cells.begin(), cells.end());
  return append(std::move(row_cells), checked);
}

int KeywordRows::append_unique(const std::vector<Text>& keywords) {
  int added = 0;
  for (const Text& keyword : keywords) {
    // Each added keyword is indexed at once, so repeats within keywords are caught too: {"a","a"}
    // adds one row.
    if (find(keyword) >= 0) continue;
    append({std::to_string(size() + 1), keyword}, true);
    ++added;
  }
  return added;
}

const Text& KeywordRows::cell(int row, int column) const {
  if (!valid_row(row) || column < 0 || column >= columns_) return empty_text;
  return rows_[row].cells[column];
}

bool KeywordRows::set_cell(int row, int column, const Text& text) {
  if (!valid_row(row) || column < 0 || column >= columns_) return false;
  Text& target = rows_[row].cells[column];
  if (target == text) return false;
  if (column == 1) {
    // The old key is unindexed before target is overwritten, because index_remove() needs the old
    // value to find its entry.
    index_remove(target, row);
    index_add(text, row);
  }
  target = text;
  return true;
}

std::vector<Text> KeywordRows::column(int column) const {
  std::vector<Text> values;
  if (column < 0 || column >= columns_) return values;
  values.reserve(rows_.size());
  for (const Row& row : rows_) values.push_back(row.cells[column]);
  return values;
}

int KeywordRows::find(const Text& text) const {
  auto it = index_.find(text);
  // Row lists are ascending, so front() is the lowest row that holds the text.
  return it == index_.end() || it->second.empty() ? -1 : it->second.front();
}

bool KeywordRows::set_checked(int row, bool checked) {
  if (!valid_row(row) || rows_[row].checked == checked) return false;
  rows_[row].checked = checked;
  return true;
}

void KeywordRows::check_from(int first_checked) {
  for (int i = 0; i < size(); ++i) rows_[i].checked = i >= first_checked;
}

std::vector<int> KeywordRows::removable(std::vector<int> rows) const {
  std::erase_if(rows, [this](int row) { return !valid_row(row); });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// rows must be ascending without repeats, as removable() returns them; both the compaction and
// index_remove_rows() rely on that order.
void KeywordRows::remove_rows(const std::vector<int>& rows, RemovalObserver* observer) {
  if (rows.empty()) return;
  if (!observer) {
    // Nobody watches the runs: one pass moves every kept row to its place.
    std::size_t kept = 0, next = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // With 5 rows and {1,3} removed, row 2 moves to 1 and row 4 moves to 2, and rows_ is cut to
      // 3.
      if (next < rows.size() && rows[next] == static_cast<int>(i)) {
        ++next;
      } else if (kept++ != i) {
        rows_[kept - 1] = std::move(rows_[i]);
      }
    }
    rows_.resize(kept);
    index_remove_rows(rows);
    return;
  }
  std::vector<std::pair<int, int>> runs;
  for (int row : rows) {
    // Ascending {2,3,4,7} forms the runs (2,4) and (7,7).
    if (!runs.empty() && runs.back().second + 1 == row) {
      runs.back().second = row;
    } else {
      runs.emplace_back(row, row);
    }
  }
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (observer) observer->before_run(run->first, run->second);
    rows_.erase(rows_.begin() + run->first, rows_.begin() + run->second + 1);
    if (observer) observer->after_run();
  }
  index_remove_rows(rows);
}

void KeywordRows::renumber_from(int first) {
  for (int i = std::max(first, 0); i < size(); ++i) rows_[i].cells[0] = std::to_string(i + 1);
}

void KeywordRows::clear() {
  rows_.clear();
  index_.clear();
}

void KeywordRows::index_add(const Text& key, int row) {
  std::vector<int>& holders = index_[key];
  holders.insert(std::upper_bound(holders.begin(), holders.end(), row), row);
}

void KeywordRows::index_remove(const Text& key, int row) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  std::vector<int>& holders = it->second;
  auto pos = std::lower_bound(holders.begin(), holders.end(), row);
  if (pos != holders.end() && *pos == row) holders.erase(pos);
  if (holders.empty()) index_.erase(it);
}

void KeywordRows::index_remove_rows(const std::vector<int>& removed) {
  // Every row behind a removed one moves up by the number of removed rows
  // in front of it; no keyword is hashed again.
  for (auto it = index_.begin(); it != index_.end();) {
    std::vector<int>& holders = it->second;
    std::size_t kept = 0;
    for (int row : holders) {
      const int moved = row_after_removal(row, removed);
      if (moved >= 0) holders[kept++] = moved;
    }
    holders.resize(kept);
    it = holders.empty() ? index_.erase(it) : std::next(it);
  }
}

// lower_bound counts the removed rows in front of row: with removed {2,5}, row 6 becomes 4, row 3
// becomes 2, and row 5 gives -1.
int row_after_removal(int row, const std::vector<int>& removed) {
  auto pos = std::lower_bound(removed.begin(), removed.end(), row);
  if (pos != removed.end() && *pos == row) return -1;
  return row - static_cast<int>(pos - removed.begin());
}

}  // namespace vennorick
