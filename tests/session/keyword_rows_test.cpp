// KeywordRows against a plain model of the rows, through a random mix of
// appends, cell and check-mark changes, removals (with and without an
// observer of the runs) and clearing; its column-1 index against a scan.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "session/keyword_rows.h"

namespace vennorick {
namespace {

// Keeps every (first, last) span passed to before_run, in call order, so a test can check which
// runs were removed and in what order.
struct CountingObserver : KeywordRows::RemovalObserver {
  void before_run(int first, int last) override { runs.emplace_back(first, last); }
  void after_run() override {}
  std::vector<std::pair<int, int>> runs;
};

// A plain model of the rows: what KeywordRows must hold after every change.
struct ReferenceRows {
  // Three cells per row: the 1-based number, the keyword in column 1, and one more cell.
  std::vector<std::vector<Text>> cells;
  std::vector<bool> checked;

  void append(std::vector<Text> row, bool mark) {
    // Pads short rows with empty cells, so a two-cell append from case 4 compares equal to
    // KeywordRows' three-cell row.
    row.resize(3);
    cells.push_back(std::move(row));
    checked.push_back(mark);
  }
  // A linear scan for the first row holding the keyword in column 1; this is the truth the index
  // in KeywordRows is checked against.
  int find(const Text& keyword) const {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i][1] == keyword) return static_cast<int>(i);
    }
    return -1;
  }
  void remove(const std::vector<int>& ascending) {
    // Erasing from the back keeps the remaining indices valid: for {1, 2}, row 2 goes first, then
    // row 1.
    for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) {
      cells.erase(cells.begin() + *it);
      checked.erase(checked.begin() + *it);
    }
  }
};

TEST(KeywordRows, RowsAndIndexFollowAPlainModelThroughEveryChange) {
  // A fixed seed makes the 4000 steps the same on every run, so a failing step number can be
  // reproduced.
  std::mt19937 random(7);
  KeywordRows rows(3);
  ReferenceRows reference;
  // Only 40 distinct keywords, so duplicates and repeated lookups are frequent; the same 40 are
  // looked up after each step.
  auto keyword = [&] { return "k" + std::to_string(random() % 40); };
  for (int step = 0; step < 4000; ++step) {
    switch (random() % 8) {
      case 0:
      case 1: {
        const Text k = keyword();
        const bool mark = random() % 2 == 0;
        rows.append_numbered({k, "x"}, mark);
        // The model expects append_numbered to put the row's 1-based position in front of the
        // given cells.
        reference.append({std::to_string(reference.cells.size() + 1), k, "x"}, mark);
        break;
      }
      case 2:
        // Guards the modulo below, which would divide by zero on an empty table.
        if (rows.size() > 0) {
          const int row = static_cast<int>(random() % rows.size());
          const int column = static_cast<int>(random() % 3);
          const Text k = keyword();
          rows.set_cell(row, column, k);
          reference.cells[row][column] = k;
        }
        break;
      case 3: {
        std::vector<int> doomed;
        // Candidates run from -1 to size, so they include out-of-range rows and repeats; for three
        // rows, random() % 5 - 1 gives -1 to 3.
        for (int n = 0; n < 4; ++n) doomed.push_back(static_cast<int>(random() % (rows.size() + 2)) - 1);
        CountingObserver observer;
        const bool watched = random() % 2 == 0;
        // The model removes these as given, so removable must return in-range, distinct rows in
        // ascending order.
        const std::vector<int> removable = rows.removable(doomed);
        rows.remove_rows(removable, watched ? &observer : nullptr);
        reference.remove(removable);
        break;
      }
      case 4: {
        const std::vector<Text> keywords{keyword(), keyword(), keyword()};
        int added = 0;
        for (const Text& k : keywords) {
          if (reference.find(k) >= 0) continue;
          // The lookup also sees rows added earlier in this batch, so a keyword repeated within
          // the three is added once; new rows are checked.
          reference.append({std::to_string(reference.cells.size() + 1), k}, true);
          ++added;
        }
        ASSERT_EQ(rows.append_unique(keywords), added) << "step " << step;
        break;
      }
      case 5:
        if (rows.size() > 0) {
          const int row = static_cast<int>(random() % rows.size());
          rows.set_checked(row, !rows.checked(row));
          reference.checked[row] = !reference.checked[row];
        }
        break;
      case 6:
        // Clearing on only one in twenty of these steps lets the table grow between clears.
        if (random() % 20 == 0) {
          rows.clear();
          reference = ReferenceRows();
        }
        break;
      case 7: {
        // from may equal size, in which case every mark is cleared.
        const int from = static_cast<int>(random() % (rows.size() + 1));
        rows.check_from(from);
        for (std::size_t i = 0; i < reference.checked.size(); ++i) reference.checked[i] = static_cast<int>(i) >= from;
        break;
      }
    }
    // After every step the whole table is compared, marks included, and all 40 keywords are looked
    // up, absent ones too.
    ASSERT_EQ(rows.size(), static_cast<int>(reference.cells.size())) << "step " << step;
    for (int i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows.cells(i), reference.cells[i]) << "step " << step << ", row " << i;
      ASSERT_EQ(rows.checked(i), reference.checked[i]) << "step " << step << ", row " << i;
    }
    for (int k = 0; k < 40; ++k) {
      const Text wanted = "k" + std::to_string(k);
      ASSERT_EQ(rows.find(wanted), reference.find(wanted)) << "step " << step << ", " << wanted;
    }
  }
}

// Many rows and many keyword changes: the index grows and fills with the
// traces of changed keywords without losing or inventing a row.
TEST(KeywordRows, IndexHoldsUpThroughGrowthAndManyChanges) {
  KeywordRows rows(2);
  const int n = 5000;
  std::vector<Text> keywords;
  for (int i = 0; i < n; ++i) keywords.push_back("seed " + std::to_string(i));
  // The repeat is skipped, so append_unique returns 5000, not 5001.
  keywords.push_back("seed 17");  // a repeat within the batch
  EXPECT_EQ(rows.append_unique(keywords), n);
  for (int round = 0; round < 6; ++round) {
    // Six rounds overwrite every keyword; only the last round's keywords may still be found.
    for (int i = 0; i < n; ++i) rows.set_cell(i, 1, "r" + std::to_string(round) + " " + std::to_string(i));
  }
  for (int i = 0; i < n; i += 97) {
    EXPECT_EQ(rows.find("r5 " + std::to_string(i)), i);
    EXPECT_EQ(rows.find("r4 " + std::to_string(i)), -1);
    EXPECT_EQ(rows.find("seed " + std::to_string(i)), -1);
  }
  // Rows 10 and 20 now both hold "r5 20", and find returns the lower row.
  rows.set_cell(10, 1, "r5 20");  // two rows hold it now: the first counts
  EXPECT_EQ(rows.find("r5 20"), 10);
  rows.remove_rows({10});
  // With row 10 gone, the old row 20 has moved up to 19.
  EXPECT_EQ(rows.find("r5 20"), 19);
}

TEST(KeywordRows, RemovalGoesRunByRunFromTheLast) {
  KeywordRows rows(2);
  for (int i = 0; i < 8; ++i) rows.append_numbered({"k" + std::to_string(i)}, false);
  CountingObserver observer;
  // Over eight rows, removable drops 9, -1 and the second 2, leaving {1, 2, 5, 6}; these form two
  // runs, reported from the last: {5, 6} then {1, 2}.
  rows.remove_rows(rows.removable({6, 1, 2, 9, 2, 5, -1}), &observer);
  EXPECT_EQ(observer.runs, (std::vector<std::pair<int, int>>{{5, 6}, {1, 2}}));
  rows.renumber_from(1);
  // Rows k0, k3, k4 and k7 remain; after renumbering, column 0 reads 1 to 4 again.
  EXPECT_EQ(rows.column(1), (std::vector<Text>{"k0", "k3", "k4", "k7"}));
  EXPECT_EQ(rows.column(0), (std::vector<Text>{"1", "2", "3", "4"}));
  // Four removed rows lie below row 7, so it moves to 7 - 4 = 3; row 5 was itself removed and
  // gives -1.
  EXPECT_EQ(row_after_removal(7, {1, 2, 5, 6}), 3);
  EXPECT_EQ(row_after_removal(5, {1, 2, 5, 6}), -1);
}

}  // namespace
}  // namespace vennorick
