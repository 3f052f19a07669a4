/*
 * Holds one atomic flag per catalogue source, all false at the start, read and written with
 * relaxed order. An index out of range reads as false and is ignored on write.
 */
#include "session/source_selection.h"

namespace vennorick {

// A negative count gives an empty selection.
SourceSelection::SourceSelection(int count)
    : count_(count < 0 ? 0 : count), flags_(std::make_unique<std::atomic<bool>[]>(count_)) {
  for (int i = 0; i < count_; ++i) flags_[i].store(false, std::memory_order_relaxed);
}

bool SourceSelection::selected(int index) const {
  return index >= 0 && index < count_ && flags_[index].load(std::memory_order_relaxed);
}

void SourceSelection::set(int index, bool selected) {
  if (index >= 0 && index < count_) flags_[index].store(selected, std::memory_order_relaxed);
}

void SourceSelection::set_all(bool selected) {
  for (int i = 0; i < count_; ++i) flags_[i].store(selected, std::memory_order_relaxed);
}

// Each flag is read on its own, so a change made during the loop may show in part.
std::vector<int> SourceSelection::selected_indexes() const {
  std::vector<int> out;
  for (int i = 0; i < count_; ++i) {
    if (selected(i)) out.push_back(i);
  }
  return out;
}

bool SourceSelection::any() const {
  for (int i = 0; i < count_; ++i) {
    if (selected(i)) return true;
  }
  return false;
}

}  // namespace vennorick
