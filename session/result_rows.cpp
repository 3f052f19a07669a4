/*
 * Keeps result rows as parallel arrays: keywords packed back to back in one text with a start
 * offset per row, seeds and sources interned through two Strings tables and stored as ids, and a
 * clamped level byte. append pushes into every array, indexes the keyword in a linear-probing
 * table of hash and row, and then tells the observer. cell builds texts on demand, deriving the
 * number column from the row's position. remove_rows compacts every array and rehashes every
 * keyword, between resetting and reset. The index holds no tombstones, so a negative slot ends any
 * search.
 */
#include "session/result_rows.h"

#include <algorithm>
#include <functional>
#include <string>

namespace vennorick {

namespace {
constexpr std::size_t min_index_capacity = 16;
}

// Returns the existing id, or the next dense id starting from 0.
std::uint32_t ResultRows::Strings::id(std::string_view text) {
  auto found = ids_.find(Text(text));
  if (found != ids_.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(texts_.size());
  auto [it, added] = ids_.emplace(Text(text), id);
  // Points at the map's own key. unordered_map nodes keep their address across a rehash.
  texts_.push_back(&it->first);
  return id;
}

void ResultRows::Strings::clear() {
  ids_.clear();
  texts_.clear();
}

// An estimate: the pointer array, the buckets, a flat 64 bytes per entry, and the capacity of
// texts longer than 15 bytes.
std::size_t ResultRows::Strings::memory_bytes() const {
  std::size_t bytes = texts_.capacity() * sizeof(const Text*) + ids_.bucket_count() * sizeof(void*);
  for (const Text* text : texts_) bytes += 64 + (text->capacity() > 15 ? text->capacity() : 0);
  return bytes;
}

std::uint32_t ResultRows::hash_of(std::string_view text) {
  const std::uint64_t h = std::hash<std::string_view>{}(text);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

int ResultRows::append(std::string_view keyword, std::string_view source, std::string_view seed, int level) {
  const int row = size();
  // Clamped to 1..255: a level of 0 is stored as 1, and 300 as 255.
  levels_.push_back(static_cast<std::uint8_t>(level < 1 ? 1 : level > 255 ? 255 : level));
  // Taken before the append, so the offset points at the keyword's first byte.
  starts_.push_back(keywords_.size());
  keywords_.append(keyword);
  seeds_.push_back(seed_names_.id(seed));
  sources_.push_back(static_cast<std::uint16_t>(source_names_.id(source)));
  index_add(hash_of(keyword), row);
  // Told only after every array and the index hold the row.
  if (observer_) observer_->rows_appended();
  return row;
}

std::string_view ResultRows::keyword(int row) const {
  if (!valid_row(row)) return {};
  const std::size_t start = starts_[row];
  // The last row ends at the end of the buffer.
  const std::size_t end = row + 1 < size() ? starts_[row + 1] : keywords_.size();
  return std::string_view(keywords_).substr(start, end - start);
}

Text ResultRows::cell(int row, int column) const {
  if (!valid_row(row)) return Text();
  switch (column) {
    case 0:
      // Derived from the row's place, so a removal renumbers the rows without any edit.
      return std::to_string(row + 1);
    case 1:
      return Text(keyword(row));
    case 2:
      return Text(source_names_.text(sources_[row]));
    case 3:
      return Text(seed_names_.text(seeds_[row]));
    case level_column:
      return std::to_string(levels_[row]);
    // Column 4 falls here and is always empty.
    default:
      return Text();
  }
}

std::vector<Text> ResultRows::column(int column) const {
  std::vector<Text> values;
  if (column < 0 || column >= columns) return values;
  values.reserve(starts_.size());
  for (int row = 0; row < size(); ++row) values.push_back(cell(row, column));
  return values;
}

int ResultRows::find(std::string_view text) const {
  if (slots_.empty()) return -1;
  const std::uint32_t hash = hash_of(text);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    // With no tombstones, a negative row can only be an empty slot.
    if (slot.row < 0) return -1;
    if (slot.hash == hash && keyword(slot.row) == text) return slot.row;
  }
}

void ResultRows::index_add(std::uint32_t hash, int row) {
  // Rows are added in ascending order, so the first match found is the
  // first row holding the keyword.
  if ((static_cast<std::size_t>(size())) * 2 > slots_.size()) {
    // append has pushed starts_ already, so size() counts the new row. For example, with 16 slots
    // the 9th row gives 18 > 16, and the table grows to 32.
    grow_index(hash, row);
    return;  // the new index holds the row
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].row >= 0) i = (i + 1) & mask;
  slots_[i] = Slot{hash, row};
}

// Every row but the new one is in the index already: their hashes are taken
// from it, so that growing reads no keyword again (at a million rows a
// rehash of every keyword would hold the window's thread for a tenth of a
// second). Rows go in in ascending order, as index_add keeps them.
void ResultRows::grow_index(std::uint32_t hash, int row) {
  // Indexed by row; every live row is in the old table, so each entry is filled.
  std::vector<std::uint32_t> hashes(static_cast<std::size_t>(size()));
  for (const Slot& slot : slots_) {
    if (slot.row >= 0) hashes[static_cast<std::size_t>(slot.row)] = slot.hash;
  }
  hashes[static_cast<std::size_t>(row)] = hash;
  // Doubles up to the smallest power of two that is at least twice the row count, starting from
  // 16.
  std::size_t capacity = min_index_capacity;
  while (capacity < static_cast<std::size_t>(size()) * 2) capacity *= 2;
  slots_.assign(capacity, Slot{});
  const std::size_t mask = capacity - 1;
  for (int r = 0; r < size(); ++r) {
    std::size_t i = hashes[static_cast<std::size_t>(r)] & mask;
    while (slots_[i].row >= 0) i = (i + 1) & mask;
    slots_[i] = Slot{hashes[static_cast<std::size_t>(r)], r};
  }
}

// Hashes every keyword again. After a removal, every row behind the first removed row has a new
// number.
void ResultRows::rebuild_index() {
  std::size_t capacity = min_index_capacity;
  while (capacity < static_cast<std::size_t>(size()) * 2) capacity *= 2;
  slots_.assign(capacity, Slot{});
  const std::size_t mask = capacity - 1;
  for (int row = 0; row < size(); ++row) {
    const std::uint32_t hash = hash_of(keyword(row));
    std::size_t i = hash & mask;
    while (slots_[i].row >= 0) i = (i + 1) & mask;
    slots_[i] = Slot{hash, row};
  }
}

void ResultRows::remove_rows(std::vector<int> rows) {
  std::erase_if(rows, [this](int row) { return !valid_row(row); });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) return;
  // The number of every row behind the first removed one changes too.
  if (observer_) observer_->resetting();
  // Built as a new buffer, since the removed keywords leave gaps of varying length.
  Text keywords;
  keywords.reserve(keywords_.size());
  std::size_t kept = 0;
  std::size_t next_removed = 0;
  for (int row = 0; row < size(); ++row) {
    if (next_removed < rows.size() && rows[next_removed] == row) {
      ++next_removed;
      continue;
    }
    const std::string_view word = keyword(row);
    // kept never exceeds row, so a write never overtakes a read.
    starts_[kept] = keywords.size();
    keywords.append(word);
    seeds_[kept] = seeds_[row];
    sources_[kept] = sources_[row];
    levels_[kept] = levels_[row];
    ++kept;
  }
  keywords_ = std::move(keywords);
  starts_.resize(kept);
  seeds_.resize(kept);
  sources_.resize(kept);
  levels_.resize(kept);
  rebuild_index();
  if (observer_) observer_->reset();
}

void ResultRows::clear() {
  // Also empties the name tables, so the seed and source ids start again from 0.
  if (observer_) observer_->resetting();
  keywords_.clear();
  starts_.clear();
  seeds_.clear();
  sources_.clear();
  levels_.clear();
  seed_names_.clear();
  source_names_.clear();
  slots_.clear();
  if (observer_) observer_->reset();
}

// Counts capacities, not sizes, since reserved space is held as well.
std::size_t ResultRows::memory_bytes() const {
  return keywords_.capacity() + starts_.capacity() * sizeof(std::uint64_t) + seeds_.capacity() * sizeof(std::uint32_t) +
         sources_.capacity() * sizeof(std::uint16_t) + levels_.capacity() + slots_.capacity() * sizeof(Slot) +
         seed_names_.memory_bytes() + source_names_.memory_bytes();
}

}  // namespace vennorick
