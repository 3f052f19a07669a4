/*
 * Holds a table of text cells in one row-major array, with a check mark per row and an
 * open-addressing hash index over column 1 so that a row is found by its keyword. Every append
 * goes through push_row, which enters the row in the index and then moves its cells in. set_cell
 * re-indexes a row when its column 1 changes. remove_rows compacts the cells and then rebuilds the
 * index by shifting the stored row numbers with row_after_removal, so no keyword is hashed again.
 * A slot holds a hash and a row: empty_slot ends a probe, and removed_slot is a tombstone that
 * counts toward the half-full limit until a rebuild clears it.
 */
#include "session/keyword_rows.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string>
#include <string_view>

namespace vennorick {
namespace {

// Returned by reference from cell() for an out-of-range cell, and hashed as the keyword of every
// row when the table has fewer than two columns.
const Text empty_text;

// Smallest index size; a power of two, so that `hash & mask` picks the slot.
constexpr std::size_t min_index_capacity = 16;

}  // namespace

// Folds the 64-bit library hash into 32 bits by XORing its halves, which keeps a Slot at 8 bytes.
// Collisions are settled by comparing the text itself.
std::uint32_t KeywordRows::hash_of(const Text& text) {
  const std::uint64_t h = std::hash<std::string_view>{}(text);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// index_add runs first, while size() still excludes the new row, so its reserve of size() + 1
// counts that row. The cells are moved out, which leaves the caller's vector holding moved-from
// texts.
void KeywordRows::push_row(std::vector<Text>& cells, bool checked, std::uint32_t hash) {
  const int row = size();
  index_add(hash, row);
  for (Text& cell : cells) cells_.push_back(std::move(cell));
  checked_.push_back(checked ? 1 : 0);
}

int KeywordRows::append(std::vector<Text> cells, bool checked) {
  // Pads with empty texts or drops the extra cells.
  cells.resize(columns_);
  const int row = size();
  push_row(cells, checked, hash_of(columns_ > 1 ? cells[1] : empty_text));
  return row;
}

int KeywordRows::append_numbered(const std::vector<Text>& cells, bool checked) {
  std::vector<Text> row_cells;
  row_cells.reserve(columns_);
  // For example, with 3 rows the new row is numbered "4". If the number plus the cells exceed
  // columns_, append cuts the extra cells.
  row_cells.push_back(std::to_string(size() + 1));
  row_cells.insert(row_cells.end(), cells.begin(), cells.end());
  return append(std::move(row_cells), checked);
}

int KeywordRows::append_unique(const std::vector<Text>& keywords) {
  // With no keyword column nothing can be matched, so nothing is added.
  if (columns_ < 2) return 0;
  // Room for every keyword at once; geometric, since an import arrives in
  // many small batches.
  const std::size_t most = static_cast<std::size_t>(size()) + keywords.size();
  // Reserving once ahead keeps index_add in the loop from growing the table row by row.
  index_reserve(most);
  if (most > checked_.capacity()) {
    // For example, with a capacity of 100 and 150 rows needed, room is made for 200 rows; with 101
    // rows needed it is also 200, not 101.
    const std::size_t rows = std::max(most, checked_.capacity() * 2);
    cells_.reserve(rows * columns_);
    checked_.reserve(rows);
  }
  int added = 0;
  std::vector<Text> row_cells;
  for (const Text& keyword : keywords) {
    const std::uint32_t hash = hash_of(keyword);
    // Repeats within the batch are caught too, because each added row enters the index before the
    // next keyword is looked up.
    if (index_find(hash, keyword) >= 0) continue;
    // Restores every cell, since push_row moved the previous ones out.
    row_cells.assign(columns_, Text());
    row_cells[0] = std::to_string(size() + 1);
    row_cells[1] = keyword;
    push_row(row_cells, true, hash);
    ++added;
  }
  return added;
}

const Text& KeywordRows::cell(int row, int column) const {
  if (!valid_row(row) || column < 0 || column >= columns_) return empty_text;
  return cell_at(row, column);
}

std::vector<Text> KeywordRows::cells(int row) const {
  if (!valid_row(row)) return {};
  // The offset is multiplied in ptrdiff_t rather than int.
  const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(row) * columns_;
  return std::vector<Text>(first, first + columns_);
}

bool KeywordRows::set_cell(int row, int column, const Text& text) {
  if (!valid_row(row) || column < 0 || column >= columns_) return false;
  Text& target = cell_at(row, column);
  // An unchanged text returns false and leaves the index alone.
  if (target == text) return false;
  // Only column 1 is indexed. The old hash is taken before target is overwritten, because
  // hash_of(target) reads the old text.
  if (column == 1) {
    index_remove(hash_of(target), row);
    index_add(hash_of(text), row);
  }
  target = text;
  return true;
}

std::vector<Text> KeywordRows::column(int column) const {
  std::vector<Text> values;
  if (column < 0 || column >= columns_) return values;
  values.reserve(checked_.size());
  for (int row = 0; row < size(); ++row) values.push_back(cell_at(row, column));
  return values;
}

int KeywordRows::find(const Text& text) const {
  if (columns_ < 2) return -1;
  return index_find(hash_of(text), text);
}

bool KeywordRows::set_checked(int row, bool checked) {
  if (!valid_row(row) || (checked_[row] != 0) == checked) return false;
  checked_[row] = checked ? 1 : 0;
  return true;
}

void KeywordRows::check_from(int first_checked) {
  // A first_checked of 0 or less checks every row; size() or more clears every mark.
  for (int i = 0; i < size(); ++i) checked_[i] = i >= first_checked ? 1 : 0;
}

// Its output is the precondition of remove_rows and row_after_removal: valid, ascending, unique.
std::vector<int> KeywordRows::removable(std::vector<int> rows) const {
  std::erase_if(rows, [this](int row) { return !valid_row(row); });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void KeywordRows::remove_rows(const std::vector<int>& rows, RemovalObserver* observer) {
  if (rows.empty()) return;
  const auto width = static_cast<std::size_t>(columns_);
  if (!observer) {
    // Nobody watches the runs: one pass moves every kept row to its place.
    std::size_t kept = 0, next = 0;
    for (std::size_t i = 0; i < checked_.size(); ++i) {
      // Because rows is sorted, one cursor walks it in step with i.
      if (next < rows.size() && rows[next] == static_cast<int>(i)) {
        ++next;
        continue;
      }
      if (kept != i) {
        // kept < i here, so the destination lies before the source and a forward move across the
        // overlap is correct.
        std::move(cells_.begin() + i * width, cells_.begin() + (i + 1) * width, cells_.begin() + kept * width);
        checked_[kept] = checked_[i];
      }
      ++kept;
    }
    cells_.resize(kept * width);
    checked_.resize(kept);
  } else {
    // For example, rows {2,3,4,7} become the runs (2,4) and (7,7).
    std::vector<std::pair<int, int>> runs;
    for (int row : rows) {
      if (!runs.empty() && runs.back().second + 1 == row) {
        runs.back().second = row;
      } else {
        runs.emplace_back(row, row);
      }
    }
    // Going from the last run keeps the indexes of the earlier runs unchanged while they wait.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      observer->before_run(run->first, run->second);
      cells_.erase(cells_.begin() + run->first * width, cells_.begin() + (run->second + 1) * width);
      checked_.erase(checked_.begin() + run->first, checked_.begin() + run->second + 1);
      observer->after_run();
    }
  }
  // Every row behind a removed one moves up by the number of removed rows in
  // front of it; the hashes kept in the slots spare hashing any keyword again.
  index_rebuild(slots_.size(), &rows);
}

void KeywordRows::renumber_from(int first) {
  // A negative first counts as 0.
  for (int i = std::max(first, 0); i < size(); ++i) cell_at(i, 0) = std::to_string(i + 1);
}

// columns_ is kept, and the index starts from nothing again.
void KeywordRows::clear() {
  cells_.clear();
  checked_.clear();
  slots_.clear();
  used_slots_ = 0;
}

// ---------------------------------------------------------------- the index
// Linear probing over a power-of-two table that is never more than half
// full (removed slots included), so every probe sequence meets an empty slot.

int KeywordRows::index_find(std::uint32_t hash, const Text& text) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  int first = -1;
  // Rows holding the same keyword share the sequence; the first of them counts.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    // Only a truly empty slot ends the sequence; removed slots (-2) are stepped over.
    if (slot.row == empty_slot) break;
    // Keeps the smallest matching row rather than the first one met, because a later row may have
    // reused a removed slot that lies ahead of an earlier row's slot.
    if (slot.row >= 0 && slot.hash == hash && (first < 0 || slot.row < first) && cell_at(slot.row, 1) == text) {
      first = slot.row;
    }
  }
  return first;
}

void KeywordRows::index_add(std::uint32_t hash, int row) {
  // For example, with 16 slots and 8 in use, (8 + 1) * 2 = 18 > 16, so the table is reserved for
  // size() + 1 rows, which gives 32 slots.
  if ((used_slots_ + 1) * 2 > slots_.size()) index_reserve(static_cast<std::size_t>(size()) + 1);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].row >= 0) i = (i + 1) & mask;
  // A reused tombstone was already counted in used_slots_.
  if (slots_[i].row == empty_slot) ++used_slots_;
  slots_[i] = Slot{hash, row};
}

// Matches by row alone. The slot becomes a tombstone rather than empty, so that probes for other
// rows passing through it still go on.
void KeywordRows::index_remove(std::uint32_t hash, int row) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask; slots_[i].row != empty_slot; i = (i + 1) & mask) {
    if (slots_[i].row == row) {
      slots_[i].row = removed_slot;
      return;
    }
  }
}

void KeywordRows::index_reserve(std::size_t rows) {
  // For example, 100 rows give (100 + 1) * 2 = 202, which rounds up to 256.
  const std::size_t wanted = std::bit_ceil(std::max(min_index_capacity, (rows + 1) * 2));
  // Grown when too small; rebuilt in place when removed slots fill it.
  if (wanted > slots_.size() || (used_slots_ + 1) * 2 > slots_.size()) {
    index_rebuild(std::max(wanted, slots_.size()), nullptr);
  }
}

void KeywordRows::index_rebuild(std::size_t capacity, const std::vector<int>* removed) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max(capacity, min_index_capacity), Slot{});
  used_slots_ = 0;
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.row < 0) continue;
    // With removed given, a surviving row takes its new number and a removed row gives -1 and is
    // dropped. Without it, rows stay as they are.
    const int row = removed ? row_after_removal(slot.row, *removed) : slot.row;
    if (row < 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].row != empty_slot) i = (i + 1) & mask;
    slots_[i] = Slot{slot.hash, row};
    ++used_slots_;
  }
}

// lower_bound counts the removed rows in front of row. For example, with removed {2,5}: row 7
// gives 5, row 3 gives 2, and row 5 gives -1.
int row_after_removal(int row, const std::vector<int>& removed) {
  auto pos = std::lower_bound(removed.begin(), removed.end(), row);
  if (pos != removed.end() && *pos == row) return -1;
  return row - static_cast<int>(pos - removed.begin());
}

}  // namespace vennorick
