#include "session/seed_list.h"

namespace vennorick {

int SeedList::seed_count() const {
  std::lock_guard hold(mutex_);
  return rows_.size();
}

Text SeedList::seed(int row) const {
  std::lock_guard hold(mutex_);
  return rows_.cell(row, 1);
}

}  // namespace vennorick
