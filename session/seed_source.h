#pragma once
// SeedSource: the seeds a collection run asks, by row. A run takes the
// number of rows when it starts and each task reads its row when it starts,
// so an implementation that changes during a run serializes its readers.

#include <utility>
#include <vector>

#include "text/text.h"

namespace vennorick {

class SeedSource {
 public:
  virtual ~SeedSource() = default;
  virtual int seed_count() const = 0;
  // The seed of row (0-based); "" for a row that is no longer there.
  virtual Text seed(int row) const = 0;
};

// Seeds fixed for the whole run (the command line's).
class SeedVector final : public SeedSource {
 public:
  explicit SeedVector(std::vector<Text> seeds) : seeds_(std::move(seeds)) {}
  int seed_count() const override { return static_cast<int>(seeds_.size()); }
  Text seed(int row) const override {
    return row >= 0 && row < seed_count() ? seeds_[static_cast<std::size_t>(row)] : Text();
  }

 private:
  std::vector<Text> seeds_;
};

}  // namespace vennorick
