#pragma once
// SeedList: the window's seed list (a number and a keyword per row, and a
// check mark), held by the core so that a collection task reads its seed
// without a call into the window.
//
// One thread writes it: the window's (the list commands and the list view
// run there). The writer reads rows() without the lock and changes them
// through the operations below, each under the lock; any other thread reads
// through seed_count() and seed(), which take the lock.

#include <mutex>
#include <vector>

#include "session/keyword_rows.h"
#include "session/rows_observer.h"
#include "session/seed_source.h"

namespace vennorick {

class SeedList final : public SeedSource {
 public:
  SeedList() : rows_(2) {}

  int seed_count() const override;
  Text seed(int row) const override;

  // The writer's thread only: the rows as they are, without the lock.
  const KeywordRows& rows() const { return rows_; }
  int size() const { return rows_.size(); }

  // The writer's thread only. Each change takes the lock, so a task reads
  // whole rows, and then tells the observer.
  void set_observer(RowsObserver* observer) { observer_ = observer; }
  // Appends a row (cells padded or cut to the two columns); returns its index.
  int append(std::vector<Text> cells, bool checked);
  // Appends a row whose column 0 is its 1-based number, then cells.
  int append_numbered(const std::vector<Text>& cells, bool checked);
  // Appends a numbered, checked row for every keyword no row holds yet;
  // returns how many were added.
  int append_unique(const std::vector<Text>& keywords);
  void set_cell(int row, int column, const Text& text);
  // Removes the given rows (any order; repeats and bad indexes ignored) and
  // renumbers the rows behind the first removed one.
  void remove_rows_renumber(std::vector<int> rows);
  // Removes one row without renumbering the others.
  void remove_row(int row);
  void clear();
  void set_checked(int row, bool checked);
  // Checked when row >= first_checked.
  void check_from(int first_checked);

 private:
  class ObserverRemoval;
  template <typename F>
  decltype(auto) change(F&& f) {
    std::lock_guard hold(mutex_);
    return f(rows_);
  }
  void appended(int before);

  mutable std::mutex mutex_;
  KeywordRows rows_;
  RowsObserver* observer_ = nullptr;
};

}  // namespace vennorick
