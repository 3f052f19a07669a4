// ResultRows against a plain model of the rows through a random mix of
// appends (with repeated sources and seeds, repeated keywords and empty
// texts), removals and clearing: every cell, the numbers, and the keyword
// index against a scan.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/result_rows.h"

namespace vennorick {
namespace {

struct ReferenceRow {
  Text keyword, source, seed;
  int level = 1;
};

void expect_same(const ResultRows& rows, const std::vector<ReferenceRow>& model) {
  ASSERT_EQ(rows.size(), static_cast<int>(model.size()));
  for (int r = 0; r < rows.size(); ++r) {
    const ReferenceRow& want = model[static_cast<std::size_t>(r)];
    ASSERT_EQ(rows.cell(r, 0), std::to_string(r + 1));
    ASSERT_EQ(rows.cell(r, 1), want.keyword);
    ASSERT_EQ(rows.cell(r, 2), want.source);
    ASSERT_EQ(rows.cell(r, 3), want.seed);
    ASSERT_EQ(rows.cell(r, 4), "");
    ASSERT_EQ(rows.cell(r, ResultRows::level_column), std::to_string(want.level));
    ASSERT_EQ(rows.level(r), want.level);
    ASSERT_EQ(rows.keyword(r), want.keyword);
  }
  // The index finds the first row holding each keyword, and nothing else.
  for (const ReferenceRow& row : model) {
    const auto first =
        std::find_if(model.begin(), model.end(), [&](const ReferenceRow& r) { return r.keyword == row.keyword; });
    ASSERT_EQ(rows.find(row.keyword), static_cast<int>(first - model.begin())) << row.keyword;
  }
  EXPECT_EQ(rows.find("never listed"), -1);
}

TEST(ResultRows, FollowsAPlainModelThroughAppendsRemovalsAndClearing) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  ResultRows rows;
  std::vector<ReferenceRow> model;
  for (int step = 0; step < 3000; ++step) {
    const int action = pick(100);
    if (action < 85) {
      // Keywords repeat now and then (a window may list one twice when
      // rows are added by hand); sources and seeds repeat all the time.
      ReferenceRow row{"kw" + std::to_string(pick(2000)), pick(10) == 0 ? "" : "src" + std::to_string(pick(5)),
                       "seed" + std::to_string(pick(40)), 1 + pick(4)};
      EXPECT_EQ(rows.append(row.keyword, row.source, row.seed, row.level), static_cast<int>(model.size()));
      model.push_back(row);
    } else if (action < 98 && !model.empty()) {
      std::vector<int> removed;
      for (int k = pick(5) + 1; k > 0; --k) removed.push_back(pick(static_cast<int>(model.size())));
      std::sort(removed.begin(), removed.end());
      removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
      rows.remove_rows(removed);
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) model.erase(model.begin() + *it);
    } else {
      rows.clear();
      model.clear();
    }
    if (step % 100 == 0) expect_same(rows, model);
  }
  expect_same(rows, model);
}

// Past many doublings of the index, with keywords that repeat: each is
// found at its first row.
TEST(ResultRows, TheIndexGrowsAndStillFindsTheFirstRow) {
  ResultRows rows;
  std::vector<ReferenceRow> model;
  for (int i = 0; i < 20000; ++i) {
    ReferenceRow row{"kw" + std::to_string(i % 7000), "src", "seed", 1};
    rows.append(row.keyword, row.source, row.seed, row.level);
    model.push_back(row);
  }
  expect_same(rows, model);
  EXPECT_EQ(rows.find("kw6999"), 6999);
  EXPECT_EQ(rows.find("kw7000"), -1);
}

TEST(ResultRows, CellsOutOfRangeAreEmpty) {
  ResultRows rows;
  rows.append("手机", "百度", "seed");
  for (auto [row, column] : std::vector<std::pair<int, int>>{{-1, 1}, {1, 1}, {0, -1}, {0, 6}}) {
    EXPECT_EQ(rows.cell(row, column), "") << row << "," << column;
  }
  EXPECT_EQ(rows.keyword(3), "");
  EXPECT_EQ(rows.column(1), std::vector<Text>{"手机"});
  EXPECT_TRUE(rows.column(7).empty());
}

}  // namespace
}  // namespace vennorick
