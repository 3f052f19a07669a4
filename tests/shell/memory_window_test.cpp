// MemoryWindow's list operations with rows and columns that do not exist:
// like the Qt window they change nothing and report nothing, so that a
// worker's late call after the list was cleared cannot end the process.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/memory_window.h"

namespace vennorick {
namespace {

constexpr ListId seeds = ListId::超级列表框_关键字;

TEST(MemoryWindow, RowsAndColumnsOutOfRangeChangeNothing) {
  MemoryWindow window;
  window.list_append_unique(seeds, {"a", "b"});
  window.select_rows(seeds, {1});

  for (int row : {2, -1, 1 << 30}) {
    SCOPED_TRACE(row);
    EXPECT_NO_THROW(window.list_set_cell(seeds, row, 1, "x"));
    EXPECT_NO_THROW(window.list_set_checked(seeds, row, false));
    EXPECT_EQ(window.list_cell(seeds, row, 1), "");
    EXPECT_NO_THROW(window.list_delete_row(seeds, row));
    EXPECT_NO_THROW(window.list_delete_rows_renumber(seeds, {row}));
    EXPECT_NO_THROW(window.select_rows(seeds, {1, row}));
  }
  for (int column : {-1, 99}) {
    SCOPED_TRACE(column);
    EXPECT_NO_THROW(window.list_set_cell(seeds, 0, column, "x"));
    EXPECT_EQ(window.list_cell(seeds, 0, column), "");
  }
  EXPECT_FALSE(window.list_checked(seeds, 2));
  EXPECT_TRUE(window.list_column(seeds, 99).empty());
  // The rows and the selection are as they were.
  EXPECT_EQ(window.list_column(seeds, 0), (std::vector<Text>{"1", "2"}));
  EXPECT_EQ(window.list_column(seeds, 1), (std::vector<Text>{"a", "b"}));
  EXPECT_TRUE(window.list_checked(seeds, 0));
  EXPECT_TRUE(window.list_checked(seeds, 1));
  EXPECT_EQ(window.list_selected_rows(seeds), std::vector<int>{1});
}

}  // namespace
}  // namespace vennorick
