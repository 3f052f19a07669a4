/*
 * Drives CombinationCommand through a recording window. Each test fills the ten segment boxes and
 * the separator, scripts the save dialog, clicks the start button and waits for the command to go
 * idle. It then inspects the written file, the tips, the message boxes and the button's recorded
 * states. The parameterised examples pin down the rules: lines end in CRLF, the separator follows
 * only box 1, and the first empty box ends the lists. Further cases cover progress reporting,
 * write failures, a cancelled dialog and destroying the command while it runs.
 */
#include "lists/combination_command.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/lists/file_size_limit.h"
#include "tests/lists/recording_window.h"
#include "tests/lists/scratch_files.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using Column = std::vector<Text>;
using Names = std::set<std::string>;
// This is the start button that every run clicks; the tests read back its text and its enabled
// state.
constexpr Control button = Control::按钮_开始组合;

class CombinationTest : public ::testing::Test {
 protected:
  // Boxes are numbered 1 to 10 through segment_box, and any box the array leaves out is set to an
  // empty string.
  void fill(const std::array<std::string, 10>& boxes, const std::string& separator) {
    for (int k = 1; k <= 10; ++k) window.set_text(segment_box(k), boxes[k - 1]);
    window.set_text(Control::编辑框_分隔符, separator);
  }
  // The dialog answer must be scripted before the click, and the test fails if the work has not
  // finished within 20 seconds.
  void run(const std::string& path) {
    window.script_file_dialog(path);
    window.click(button);
    ASSERT_TRUE(command->wait_idle(20s));
  }
  void expect_button_idle() {
    EXPECT_TRUE(window.is_enabled(button));
    EXPECT_EQ(window.text(button), gbk("开始组合"));
  }

  test::ScratchDir folder;
  test::RecordingWindow window;
  // The command is held in a unique_ptr so that a test can destroy it mid-run with reset.
  std::unique_ptr<CombinationCommand> command = std::make_unique<CombinationCommand>(window);

  // Routes the window's click on the start button to the command, while every other event is
  // accepted or ignored.
  struct Events : WindowEvents {
    CombinationCommand* command = nullptr;
    bool on_created() override { return true; }
    bool on_can_close() override { return true; }
    void on_destroy() override {}
    void on_clicked(Control control) override {
      if (control == Control::按钮_开始组合) command->start();
    }
    void on_menu(MenuCommand) override {}
    void on_timer() override {}
  } events;

  // The events need the command pointer before the window can deliver any click.
  void SetUp() override {
    events.command = command.get();
    window.set_events(&events);
  }
};

struct Example {
  const char* name;
  std::array<std::string, 10> boxes;
  std::string separator;
  std::string file;
};

class CombinationExampleTest : public CombinationTest, public ::testing::WithParamInterface<Example> {};

TEST_P(CombinationExampleTest, WritesTheCombinations) {
  const Example& e = GetParam();
  fill(e.boxes, e.separator);
  const std::string path = folder.file("out.txt");
  run(path);
  EXPECT_EQ(test::read_bytes(path), e.file);
  EXPECT_EQ(window.tips(), Column{gbk("生成完毕！")});
  EXPECT_TRUE(window.messages().empty());
  EXPECT_EQ(window.dialog_shows(), std::vector<FileDialogKind>{FileDialogKind::save});
  // The save dialog must offer this default file name.
  EXPECT_EQ(window.names_at_show(), Column{gbk("组合的长尾关键字.txt")});
  EXPECT_EQ(folder.entries(), Names{"out.txt"});
  expect_button_idle();
}

// Each example's name becomes its test name. In three_lists box 1 varies slowest and box 3
// fastest, giving 2×2×2 = 8 lines. In box_2_empty nothing is written even though boxes 1 and 3
// hold items. In blank_line_in_the_middle the empty line still counts as an item, which yields
// "+x".
INSTANTIATE_TEST_SUITE_P(
    Boxes, CombinationExampleTest,
    ::testing::Values(Example{"two_lists_space", {"p\r\nq", "x\r\ny"}, " ", "p x\r\np y\r\nq x\r\nq y\r\n"},
                      Example{"three_lists",
                              {"p\r\nq", "x\r\ny", "1\r\n2"},
                              "",
                              "px1\r\npx2\r\npy1\r\npy2\r\nqx1\r\nqx2\r\nqy1\r\nqy2\r\n"},
                      Example{"separator_after_first_only", {"p", "x\r\ny", "1"}, "-", "p-x1\r\np-y1\r\n"},
                      Example{"box_2_empty", {"p\r\nq", "", "1\r\n2"}, " ", ""},
                      Example{"box_3_empty_ignores_box_4", {"p", "x", "", "z"}, "", "px\r\n"},
                      Example{"final_line_break", {"p\r\n", "x\r\ny\r\n"}, "", "px\r\npy\r\n"},
                      Example{"blank_line_in_the_middle", {"p\r\n\r\nq", "x"}, "+", "p+x\r\n+x\r\nq+x\r\n"},
                      Example{"gbk_segments", {"\xD6\xD0", "\xCE\xC4"}, "", "\xD6\xD0\xCE\xC4\r\n"},
                      // GBK's bytes, the euro sign as 0x80, an emoji in its GB18030 four bytes.
                      Example{"beyond_gbk",
                              {"\xD6\xD0\r\n\xA2\xE3", "\x94\x39\xFC\x36"},
                              "\xA2\xE3",
                              "\xD6\xD0\x80\x94\x39\xFC\x36\r\n\x80\x80\x94\x39\xFC\x36\r\n"}),
    [](const ::testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

TEST_F(CombinationTest, ButtonShowsProgressWhileDisabled) {
  std::string list1, list2, list3;
  // The three lists give 200×100×50 = 1,000,000 lines, enough work for several progress updates.
  for (int i = 0; i < 200; ++i) list1 += "a" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 100; ++i) list2 += "b" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 50; ++i) list3 += "c" + std::to_string(i) + "\r\n";
  fill({list1, list2, list3}, "");
  run(folder.file("out.txt"));

  std::vector<test::ButtonState> states = window.button_states();
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.back().text, gbk("开始组合"));
  // Every recorded state except the last must be disabled and read "生成中 N%", with N rising and
  // staying below 100; the last state is the idle label.
  int last = -1;
  for (std::size_t i = 0; i + 1 < states.size(); ++i) {
    const Text prefix = gbk("生成中 ");
    ASSERT_EQ(states[i].text.compare(0, prefix.size(), prefix), 0) << i;
    ASSERT_EQ(states[i].text.back(), '%');
    int percent = std::stoi(states[i].text.substr(prefix.size()));
    EXPECT_GT(percent, last);
    EXPECT_LT(percent, 100);
    last = percent;
    EXPECT_FALSE(states[i].enabled) << "the button is disabled while it runs";
  }
  EXPECT_GT(last, 50) << "progress is reported along the way";
  expect_button_idle();
  EXPECT_EQ(window.tips(), Column{gbk("生成完毕！")});
}

TEST_F(CombinationTest, WriteFailureSaysSoAndKeepsTheEarlierFile) {
  const std::string path = folder.file("out.txt");
  test::write_file(path, "earlier");
  std::string list1, list2;
  for (int i = 0; i < 300; ++i) list1 += "first" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 300; ++i) list2 += "second" + std::to_string(i) + "\r\n";
  fill({list1, list2}, "");
  {
    // Here 300×300 = 90,000 lines meet a 64 KiB cap, so the write fails long before the end.
    test::FileSizeLimit limit(64 * 1024);  // the output is about 1.4 MB
    run(path);
  }
  // A failed write shows exactly one message box naming the path, and no completion tip.
  ASSERT_EQ(window.messages().size(), 1u);
  EXPECT_EQ(window.messages()[0].title, gbk("提示"));
  EXPECT_EQ(window.messages()[0].text, gbk("生成失败！无法写入文件：") + path);
  EXPECT_TRUE(window.tips().empty()) << "never 生成完毕！ for a failed write";
  EXPECT_EQ(test::read_bytes(path), "earlier");
  EXPECT_EQ(folder.entries(), Names{"out.txt"}) << "the partial file is removed";
  expect_button_idle();
}

TEST_F(CombinationTest, MissingFolderSaysSo) {
  fill({"p", "x"}, "");
  const std::string path = folder.file("missing/out.txt");
  run(path);
  ASSERT_EQ(window.messages().size(), 1u);
  EXPECT_EQ(window.messages()[0].text, gbk("生成失败！无法写入文件：") + path);
  EXPECT_TRUE(window.tips().empty());
  expect_button_idle();
}

TEST_F(CombinationTest, CancelledDialogLeavesTheButtonAlone) {
  fill({"p", "x"}, "");
  // Passing nullopt cancels the dialog, so the command must do nothing, not even change the
  // button.
  window.script_file_dialog(std::nullopt);
  window.click(button);
  ASSERT_TRUE(command->wait_idle(10s));
  EXPECT_TRUE(window.tips().empty());
  EXPECT_TRUE(window.button_states().empty());
  expect_button_idle();
}

// Closing while a long combination runs stops it and leaves no partial file.
TEST_F(CombinationTest, DestroyedCommandStopsAndRemovesThePartialFile) {
  std::string list;
  for (int i = 0; i < 1000; ++i) list += "segment" + std::to_string(i) + "\r\n";
  fill({list, list, list}, "");  // a billion lines: far more than can finish
  window.script_file_dialog(folder.file("out.txt"));
  window.click(button);
  // Destroying the command while it writes must stop the work and delete the partial output by the
  // time reset returns, which is why the folder is checked immediately afterwards.
  command.reset();
  EXPECT_TRUE(folder.entries().empty());
  EXPECT_TRUE(window.tips().empty());
  EXPECT_TRUE(window.messages().empty());
}

}  // namespace
}  // namespace vennorick
