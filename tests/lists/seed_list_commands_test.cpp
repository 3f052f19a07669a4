#include "lists/seed_list_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/lists/recording_window.h"
#include "tests/lists/scratch_files.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using Column = std::vector<Text>;
constexpr ListId seeds = ListId::超级列表框_关键字;

class SeedListTest : public ::testing::Test {
 protected:
  // Rows as "number|keyword|checked".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int r = 0; r < window.list_row_count(seeds); ++r) {
      out.push_back(window.list_cell(seeds, r, 0) + "|" + window.list_cell(seeds, r, 1) + "|" +
                    (window.list_checked(seeds, r) ? "1" : "0"));
    }
    return out;
  }
  std::vector<bool> checks() {
    std::vector<bool> out;
    for (int r = 0; r < window.list_row_count(seeds); ++r) out.push_back(window.list_checked(seeds, r));
    return out;
  }
  void add_rows(const Column& keywords) { window.list_append_unique(seeds, keywords); }
  // Imports path through the menu command and waits for its outcome.
  void import(const std::string& path) {
    std::size_t tips = window.tips().size();
    std::size_t messages = window.messages().size();
    window.script_file_dialog(path);
    commands.import_keywords();
    ASSERT_TRUE(commands.wait_idle(10s));
    EXPECT_EQ(window.tips().size() + window.messages().size(), tips + messages + 1);
  }

  test::ScratchDir folder;
  test::RecordingWindow window;
  SeedListCommands commands{window};
};

TEST_F(SeedListTest, AddKeepsOnlyNewNonEmptyKeywordsExactly) {
  struct Case {
    const char* name;
    std::optional<Text> typed;
    std::vector<std::string> rows_after;
  };
  const Case cases[] = {
      {"new keyword", Text("b"), {"1|a|1", "2|b|1"}},
      {"cancelled", std::nullopt, {"1|a|1"}},
      {"empty", Text(""), {"1|a|1"}},
      {"already present", Text("a"), {"1|a|1"}},
      {"differs in case", Text("A"), {"1|a|1", "2|A|1"}},
      {"differs in blanks", Text(" a"), {"1|a|1", "2| a|1"}},
  };
  for (const Case& c : cases) {
    window.list_clear(seeds);
    add_rows({"a"});
    window.script_input(c.typed);
    commands.add_keyword();
    EXPECT_EQ(rows(), c.rows_after) << c.name;
  }
  for (const auto& [prompt, title] : window.input_requests()) {
    EXPECT_EQ(prompt, gbk("请输入关键字："));
    EXPECT_EQ(title, gbk("添加"));
  }
  EXPECT_TRUE(window.tips().empty());
  EXPECT_TRUE(window.messages().empty());
}

struct ImportCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> rows_after;  // the list held "x" before
};

class SeedImportTest : public SeedListTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(SeedImportTest, AddsNewLinesNumberedAndChecked) {
  const ImportCase& c = GetParam();
  add_rows({"x"});
  window.list_set_checked(seeds, 0, false);
  const std::string path = folder.file("seeds.txt");
  test::write_file(path, c.bytes);
  import(path);
  EXPECT_EQ(rows(), c.rows_after);
  EXPECT_EQ(window.tips(), Column{gbk("导入完毕！")});
  EXPECT_EQ(window.dialog_shows(), std::vector<FileDialogKind>{FileDialogKind::open});
}

INSTANTIATE_TEST_SUITE_P(
    Files, SeedImportTest,
    ::testing::Values(ImportCase{"blank_line_and_repeat", "a\r\n\r\nb\r\na\r\nx", {"1|x|0", "2|a|1", "3|b|1"}},
                      ImportCase{"final_line_break", "a\r\nb\r\n", {"1|x|0", "2|a|1", "3|b|1"}},
                      ImportCase{"bare_line_feeds", "a\nb\n", {"1|x|0", "2|a|1", "3|b|1"}},
                      ImportCase{"case_and_blanks_count", "X\r\n x\r\nx", {"1|x|0", "2|X|1", "3| x|1"}},
                      ImportCase{"gbk", "\xD6\xD0\xCE\xC4\r\n", {"1|x|0", "2|\xD6\xD0\xCE\xC4|1"}},
                      ImportCase{"utf8", "\xE4\xB8\xAD\xE6\x96\x87\n", {"1|x|0", "2|\xD6\xD0\xCE\xC4|1"}},
                      ImportCase{"utf8_with_bom",
                                 "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87\r\na",
                                 {"1|x|0", "2|\xD6\xD0\xCE\xC4|1", "3|a|1"}},
                      ImportCase{"empty_file", "", {"1|x|0"}}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

TEST_F(SeedListTest, UnreadableFileIsReportedAndAddsNothing) {
  add_rows({"x"});
  // A named pipe without a writer and an endless device are refused at
  // once, not waited for or read until memory runs out.
  const std::string fifo = folder.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {folder.file("missing.txt"), folder.path(), fifo, std::string("/dev/zero")}) {
    import(path);
    ASSERT_FALSE(window.messages().empty());
    const ShownMessage shown = window.messages().back();
    EXPECT_EQ(shown.title, gbk("提示"));
    EXPECT_EQ(shown.text, gbk("导入失败！无法读取文件：") + path);
    EXPECT_EQ(shown.buttons, MessageButtons::ok);
    EXPECT_EQ(shown.icon, MessageIcon::information);
  }
  EXPECT_EQ(rows(), std::vector<std::string>{"1|x|1"});
  EXPECT_TRUE(window.tips().empty());
}

TEST_F(SeedListTest, CancelledDialogStartsNothing) {
  window.script_file_dialog(std::nullopt);
  commands.import_keywords();
  ASSERT_TRUE(commands.wait_idle(10s));
  EXPECT_TRUE(window.tips().empty());
  EXPECT_TRUE(window.messages().empty());
  EXPECT_EQ(window.append_calls(), 0);
}

// The import does not set the dialog's file name: it shows whatever name
// the dialog last held.
TEST_F(SeedListTest, ImportKeepsTheDialogsLastFileName) {
  const std::string first = folder.file("first.txt");
  test::write_file(first, "a\r\n");
  import(first);
  import(first);
  std::vector<Text> names = window.names_at_show();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], gbk("QQ号码"));
  EXPECT_EQ(names[1], first);
}

// A second import waits for the first: their rows never interleave.
TEST_F(SeedListTest, ImportsRunOneAfterTheOther) {
  const std::size_t lines = SeedListCommands::import_chunk * 2 + 5;
  std::string one, two;
  for (std::size_t i = 0; i < lines; ++i) {
    one += "one" + std::to_string(i) + "\r\n";
    two += "two" + std::to_string(i) + "\r\n";
  }
  test::write_file(folder.file("one.txt"), one);
  test::write_file(folder.file("two.txt"), two);

  window.hold_appends();
  window.script_file_dialog(folder.file("one.txt"));
  commands.import_keywords();
  ASSERT_TRUE(window.wait_for_append_calls(1, 10s));
  window.script_file_dialog(folder.file("two.txt"));
  commands.import_keywords();
  // The second import has read its file by now and would append if it could.
  EXPECT_FALSE(window.wait_for_append_calls(2, 300ms));
  window.release_appends();
  ASSERT_TRUE(commands.wait_idle(10s));

  Column keywords = window.list_column(seeds, 1);
  ASSERT_EQ(keywords.size(), 2 * lines);
  for (std::size_t i = 0; i < lines; ++i) {
    EXPECT_EQ(keywords[i], "one" + std::to_string(i));
    EXPECT_EQ(keywords[lines + i], "two" + std::to_string(i));
  }
  EXPECT_EQ(window.tips(), (Column{gbk("导入完毕！"), gbk("导入完毕！")}));
}

TEST_F(SeedListTest, DeleteRemovesSelectedRowsAndRenumbers) {
  struct Case {
    const char* name;
    std::vector<int> selected;
    std::vector<std::string> rows_after;
  };
  const Case cases[] = {
      {"rows 2 and 4 of five", {1, 3}, {"1|a|1", "2|c|1", "3|e|1"}},
      {"first and last", {0, 4}, {"1|b|1", "2|c|1", "3|d|1"}},
      {"all", {0, 1, 2, 3, 4}, {}},
      {"none", {}, {"1|a|1", "2|b|1", "3|c|1", "4|d|1", "5|e|1"}},
  };
  std::size_t tips = 0;
  for (const Case& c : cases) {
    window.list_clear(seeds);
    add_rows({"a", "b", "c", "d", "e"});
    window.select_rows(seeds, c.selected);
    commands.delete_selected();
    EXPECT_EQ(rows(), c.rows_after) << c.name;
    ASSERT_EQ(window.tips().size(), ++tips) << c.name << ": the notice is shown also with nothing selected";
    EXPECT_EQ(window.tips().back(), gbk("删除成功！"));
    // The index follows the rows: a deleted keyword can be added again.
    add_rows({"a"});
    EXPECT_GE(window.list_find(seeds, "a"), 0);
  }
}

TEST_F(SeedListTest, CheckCommandsSetEveryRow) {
  struct Case {
    const char* name;
    std::vector<int> selected;
    void (SeedListCommands::*command)();
    std::vector<bool> after;
  };
  // Rows start as checked, unchecked, checked, unchecked, checked.
  const Case cases[] = {
      {"from row 3", {2}, &SeedListCommands::check_from_selected, {false, false, true, true, true}},
      {"first of several selected", {3, 1}, &SeedListCommands::check_from_selected, {false, true, true, true, true}},
      {"from row 1", {0}, &SeedListCommands::check_from_selected, {true, true, true, true, true}},
      {"none selected", {}, &SeedListCommands::check_from_selected, {true, false, true, false, true}},
      {"check all", {}, &SeedListCommands::check_all, {true, true, true, true, true}},
      {"uncheck all", {2}, &SeedListCommands::uncheck_all, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    window.list_clear(seeds);
    add_rows({"a", "b", "c", "d", "e"});
    window.list_set_checked(seeds, 1, false);
    window.list_set_checked(seeds, 3, false);
    window.select_rows(seeds, c.selected);
    (commands.*c.command)();
    EXPECT_EQ(checks(), c.after) << c.name;
  }
  EXPECT_TRUE(window.tips().empty());
}

TEST_F(SeedListTest, ClearEmptiesTheListSilently) {
  add_rows({"a", "b"});
  commands.clear();
  EXPECT_EQ(window.list_row_count(seeds), 0);
  EXPECT_EQ(window.list_find(seeds, "a"), -1);
  commands.clear();
  EXPECT_TRUE(window.tips().empty());
  EXPECT_TRUE(window.messages().empty());
}

}  // namespace
}  // namespace vennorick
