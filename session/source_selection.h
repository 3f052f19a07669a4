#pragma once
// SourceSelection: which sources of the catalogue a collection asks, by
// their 0-based place in the catalogue. The window's source boxes and the
// command line's -s write into it; each task of a run reads it as it
// reaches each source, so a change made during a run applies to the tasks
// that reach that source afterwards. Any thread may read or write it.

#include <atomic>
#include <memory>
#include <vector>

namespace vennorick {

class SourceSelection {
 public:
  explicit SourceSelection(int count);

  int count() const { return count_; }
  // False for an index out of range.
  bool selected(int index) const;
  void set(int index, bool selected);
  void set_all(bool selected);
  // Every selected index, ascending.
  std::vector<int> selected_indexes() const;
  bool any() const;

 private:
  int count_;
  std::unique_ptr<std::atomic<bool>[]> flags_;
};

}  // namespace vennorick
