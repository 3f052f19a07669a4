/*
 * Tests the result list's commands against a RecordingWindow. Export answers a scripted save
 * dialog and is awaited with wait_idle; the tests then check the file's bytes, tips, messages and
 * dialog shows. clear empties the list and shows a tip. clear_and_forget consults the run state
 * and a callback that empties the keyword table before it clears anything.
 */
#include "lists/result_list_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lists/recording_window.h"
#include "tests/lists/scratch_files.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using Column = std::vector<Text>;
using Names = std::set<std::string>;
constexpr ListId results = ListId::超级列表框_长尾关键字;

class ResultListTest : public ::testing::Test {
 protected:
  // Each row is keyword, source, seed; export writes column one only.
  void add_result(const Text& keyword) {
    window.list_append_numbered(results, {keyword, gbk("百度"), gbk("种子")}, false);
  }
  void export_to(const std::string& path) {
    window.script_file_dialog(path);
    commands.export_keywords();
    ASSERT_TRUE(commands.wait_idle(10s));
  }

  test::ScratchDir folder;
  test::RecordingWindow window;
  ResultListCommands commands{window};
};

TEST_F(ResultListTest, ExportWritesColumnOneOfEveryRowByteForByte) {
  add_result(gbk("长尾关键字一"));
  add_result(" b ");
  add_result("c");
  const std::string path = folder.file("out.txt");
  export_to(path);
  // GBK bytes are written unchanged, blanks kept, with CRLF after each row.
  EXPECT_EQ(test::read_bytes(path), gbk("长尾关键字一") + "\r\n b \r\nc\r\n");
  EXPECT_EQ(window.tips(), Column{gbk("保存成功！")});
  EXPECT_EQ(window.dialog_shows(), std::vector<FileDialogKind>{FileDialogKind::save});
  EXPECT_EQ(window.names_at_show(), Column{gbk("长尾关键字.txt")});
  EXPECT_EQ(folder.entries(), Names{"out.txt"});
}

// The file stays GBK: every GBK character as GBK writes it, the euro sign
// as code page 936's 0x80, a character GBK lacks in its GB18030 four bytes
// (read back whole by the seed import).
TEST_F(ResultListTest, ExportKeepsEveryCharacterInAGbkFile) {
  add_result(gbk("手机\xF0\x9F\x98\x80"));
  add_result(gbk("hörbuch €5"));
  const std::string path = folder.file("out.txt");
  export_to(path);
  EXPECT_EQ(test::read_bytes(path),
            "\xCA\xD6\xBB\xFA\x94\x39\xFC\x36\r\nh\x81\x30\x8B\x32rbuch \x80"
            "5\r\n");
}

TEST_F(ResultListTest, ExportTwiceLeavesOnlyTheSecond) {
  const std::string path = folder.file("out.txt");
  add_result("a");
  add_result("b");
  export_to(path);
  window.list_clear(results);
  add_result("c");
  // The second export replaces the first file whole rather than appending to it.
  export_to(path);
  EXPECT_EQ(test::read_bytes(path), "c\r\n");
  EXPECT_EQ(window.tips(), (Column{gbk("保存成功！"), gbk("保存成功！")}));
}

TEST_F(ResultListTest, EmptyListOpensNoDialog) {
  window.script_file_dialog(folder.file("out.txt"));
  commands.export_keywords();
  ASSERT_TRUE(commands.wait_idle(10s));
  // With no rows the dialog is never shown, so the scripted path goes unused and nothing is
  // written.
  EXPECT_TRUE(window.dialog_shows().empty());
  EXPECT_TRUE(window.tips().empty());
  EXPECT_TRUE(folder.entries().empty());
}

TEST_F(ResultListTest, FailedExportSaysSoAndKeepsWhatWasThere) {
  add_result("a");
  const std::string directory = folder.file("dir");
  std::filesystem::create_directory(directory);
  test::write_file(directory + "/inside", "kept");
  // A missing parent folder and a directory in the way both fail. Each shows an information
  // message titled 提示 that names the path, and the file inside the directory must stay untouched.
  for (const std::string& path : {folder.file("missing/out.txt"), directory}) {
    export_to(path);
    ASSERT_FALSE(window.messages().empty()) << path;
    const ShownMessage shown = window.messages().back();
    EXPECT_EQ(shown.title, gbk("提示"));
    EXPECT_EQ(shown.text, gbk("保存失败！无法写入文件：") + path);
    EXPECT_EQ(shown.icon, MessageIcon::information);
  }
  EXPECT_EQ(window.messages().size(), 2u);
  EXPECT_TRUE(window.tips().empty()) << "never 保存成功！ for a failed write";
  EXPECT_EQ(test::read_bytes(directory + "/inside"), "kept");
  EXPECT_EQ(folder.entries(), Names{"dir"});
}

TEST_F(ResultListTest, CancelledDialogWritesNothing) {
  add_result("a");
  // nullopt scripts a cancelled dialog: no tip and no message follow.
  window.script_file_dialog(std::nullopt);
  commands.export_keywords();
  ASSERT_TRUE(commands.wait_idle(10s));
  EXPECT_TRUE(window.tips().empty());
  EXPECT_TRUE(window.messages().empty());
}

TEST_F(ResultListTest, ClearEmptiesTheListAndSaysCollectedKeywordsStillCount) {
  add_result("a");
  add_result("b");
  commands.clear();
  EXPECT_EQ(window.list_row_count(results), 0);
  // Clearing an already empty list still succeeds and shows the tip again.
  commands.clear();
  EXPECT_EQ(window.list_row_count(results), 0);
  const Text notice = gbk("清空成功！之前采集过的关键字仍视为已采集");
  EXPECT_EQ(window.tips(), (Column{notice, notice}));
  EXPECT_TRUE(window.messages().empty());
  EXPECT_TRUE(window.dialog_shows().empty());
}

TEST_F(ResultListTest, ClearAndForget) {
  struct Case {
    const char* name;
    bool running;
    bool forgets;  // what emptying the keyword table answers
    bool asked;
    int rows_after;
    const char* tip;  // "" for none
    bool message;
  };
  // When idle, the callback is asked and the rows go. During a run it is never called, the rows
  // stay, and a tip says to stop first. If it answers that the table was not emptied, the rows
  // stay and a message is shown instead of a tip.
  const Case cases[] = {
      {"idle", false, true, true, 0, "清空成功！已重置去重，再次搜索会重新采集这些关键字", false},
      {"during a run", true, true, false, 2, "正在搜索，请先停止搜索再清空并重置去重", false},
      {"table not emptied", false, false, true, 2, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own window and commands, so tips and messages from one case don't carry
    // over to the next.
    test::RecordingWindow fresh;
    ResultListCommands list(fresh);
    for (const char* k : {"a", "b"}) fresh.list_append_numbered(results, {k, gbk("百度"), "s"}, false);
    bool asked = false;
    list.clear_and_forget(c.running, [&] {
      asked = true;
      return c.forgets;
    });
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(fresh.list_row_count(results), c.rows_after);
    EXPECT_EQ(fresh.tips(), std::string(c.tip).empty() ? Column{} : Column{gbk(c.tip)});
    EXPECT_EQ(fresh.messages().size(), c.message ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vennorick
