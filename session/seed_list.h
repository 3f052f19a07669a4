#pragma once
// SeedList: the window's seed list (a number and a keyword per row, and a
// check mark), held by the core so that a collection task reads its seed
// without a call into the window.
//
// One thread writes it: the window's (the list commands and the list view
// run there). The writer reads rows() without the lock and changes them
// only inside change(), under the lock; any other thread reads through
// seed_count() and seed(), which take the lock.

#include <mutex>

#include "session/keyword_rows.h"
#include "session/seed_source.h"

namespace vennorick {

class SeedList final : public SeedSource {
 public:
  SeedList() : rows_(2) {}

  int seed_count() const override;
  Text seed(int row) const override;

  // The writer's thread only.
  const KeywordRows& rows() const { return rows_; }
  template <typename F>
  decltype(auto) change(F&& f) {
    std::lock_guard hold(mutex_);
    return f(rows_);
  }
  // For a writer that changes the rows in several steps: the rows may be
  // changed while the returned lock is held.
  std::unique_lock<std::mutex> writer_lock() { return std::unique_lock(mutex_); }
  KeywordRows& writable_rows() { return rows_; }

 private:
  mutable std::mutex mutex_;
  KeywordRows rows_;
};

}  // namespace vennorick
