// KeywordRows' column-1 index against a plain scan of the rows, through a
// random mix of appends, cell changes and removals (with and without an
// observer of the runs).

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "app/port/keyword_rows.h"

namespace vennorick {
namespace {

// Reference result: the first row whose column 1 equals the keyword, or -1; find must agree with
// it.
int scan(const KeywordRows& rows, const Text& keyword) {
  for (int i = 0; i < rows.size(); ++i) {
    if (rows.cell(i, 1) == keyword) return i;
  }
  return -1;
}

// Records the first and last row of each run passed to before_run.
struct CountingObserver : KeywordRows::RemovalObserver {
  void before_run(int first, int last) override { runs.emplace_back(first, last); }
  void after_run() override {}
  std::vector<std::pair<int, int>> runs;
};

TEST(KeywordRows, IndexAgreesWithAScanThroughEveryChange) {
  std::mt19937 random(7);
  KeywordRows rows(3);
  // Only 40 keywords, so repeats are frequent and the index must handle duplicates.
  auto keyword = [&] { return "k" + std::to_string(random() % 40); };
  for (int step = 0; step < 3000; ++step) {
    switch (random() % 5) {
      case 0:
      case 1:
        rows.append_numbered({keyword(), "x"}, false);
        break;
      case 2:
        if (rows.size() > 0) rows.set_cell(static_cast<int>(random() % rows.size()), 1, keyword());
        break;
      case 3: {
        std::vector<int> doomed;
        // Picks rows from -1 up to size, so out-of-range and repeated rows reach removable.
        for (int n = 0; n < 4; ++n) doomed.push_back(static_cast<int>(random() % (rows.size() + 2)) - 1);
        CountingObserver observer;
        const bool watched = random() % 2 == 0;
        // The null observer case checks that removal works without one.
        rows.remove_rows(rows.removable(doomed), watched ? &observer : nullptr);
        break;
      }
      case 4:
        rows.append_unique({keyword(), keyword()});
        break;
    }
    for (int k = 0; k < 40; ++k) {
      const Text wanted = "k" + std::to_string(k);
      ASSERT_EQ(rows.find(wanted), scan(rows, wanted)) << "step " << step << ", " << wanted;
    }
  }
}

TEST(KeywordRows, RemovalGoesRunByRunFromTheLast) {
  KeywordRows rows(2);
  for (int i = 0; i < 8; ++i) rows.append_numbered({"k" + std::to_string(i)}, false);
  CountingObserver observer;
  // removable drops 9, -1 and the repeated 2; runs are reported last first, each a contiguous
  // span.
  rows.remove_rows(rows.removable({6, 1, 2, 9, 2, 5, -1}), &observer);
  EXPECT_EQ(observer.runs, (std::vector<std::pair<int, int>>{{5, 6}, {1, 2}}));
  // Rewrites column 0 as 1 to 4 after the gaps.
  rows.renumber_from(1);
  EXPECT_EQ(rows.column(1), (std::vector<Text>{"k0", "k3", "k4", "k7"}));
  EXPECT_EQ(rows.column(0), (std::vector<Text>{"1", "2", "3", "4"}));
  // Row 7 moves down past the four removed rows to 3; a removed row gives -1.
  EXPECT_EQ(row_after_removal(7, {1, 2, 5, 6}), 3);
  EXPECT_EQ(row_after_removal(5, {1, 2, 5, 6}), -1);
}

}  // namespace
}  // namespace vennorick
