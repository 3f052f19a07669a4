#pragma once
// ResultRows: the result list of the window (number, keyword, source, seed
// per row, the hidden "重复" column, always empty, and the level the keyword
// was found at), held compactly: a row costs its keyword's bytes and a few
// integers, so a million rows fit in well under 150 MB. The keywords lie
// back to back in one buffer; sources and seeds, which repeat from row to
// row, are kept once each and named by number; the number column is the
// row's place (rows are only ever appended, removed with renumbering, or
// cleared). An index of the keywords finds a row without a scan.
//
// Not thread-safe: the window's thread is its only user.

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "session/rows_observer.h"
#include "text/text.h"

namespace vennorick {

class ResultRows {
 public:
  static constexpr int columns = 6;
  static constexpr int level_column = 5;

  // Told of every change, on the window's thread.
  void set_observer(RowsObserver* observer) { observer_ = observer; }

  int size() const { return static_cast<int>(starts_.size()); }
  bool valid_row(int row) const { return row >= 0 && row < size(); }

  // Appends a row numbered size() + 1; returns its index.
  int append(std::string_view keyword, std::string_view source, std::string_view seed, int level = 1);
  int level(int row) const { return valid_row(row) ? levels_[static_cast<std::size_t>(row)] : 0; }

  // Column 0 is the 1-based number; "" for a row or column out of range.
  Text cell(int row, int column) const;
  std::string_view keyword(int row) const;
  std::vector<Text> column(int column) const;

  // First row whose keyword is text byte for byte, -1 when none.
  int find(std::string_view text) const;

  // Removes the given rows (any order; repeats and bad indexes ignored);
  // the rows behind move up and are numbered by their new place.
  void remove_rows(std::vector<int> rows);
  void clear();

  // Bytes held, for measuring.
  std::size_t memory_bytes() const;

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::int32_t row = -1;
  };
  // A table of texts, each kept once and named by its place.
  class Strings {
   public:
    std::uint32_t id(std::string_view text);
    std::string_view text(std::uint32_t id) const { return *texts_[id]; }
    void clear();
    std::size_t memory_bytes() const;

   private:
    std::unordered_map<Text, std::uint32_t> ids_;
    std::vector<const Text*> texts_;  // the keys of ids_, which never move
  };

  static std::uint32_t hash_of(std::string_view text);
  void index_add(std::uint32_t hash, int row);
  void grow_index(std::uint32_t hash, int row);
  void rebuild_index();

  Text keywords_;                      // every keyword, back to back
  std::vector<std::uint64_t> starts_;  // where each row's keyword starts
  std::vector<std::uint32_t> seeds_;
  std::vector<std::uint16_t> sources_;
  std::vector<std::uint8_t> levels_;
  Strings seed_names_;
  Strings source_names_;
  std::vector<Slot> slots_;  // power-of-two size, at most half in use
  RowsObserver* observer_ = nullptr;
};

}  // namespace vennorick
