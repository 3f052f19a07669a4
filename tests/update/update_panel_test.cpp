/*
 * Tests what the update panel does when the user chooses to wait or to update now. The fixture
 * serves a chosen update file from a loopback server, runs a VersionCheck on it, and passes a
 * shell script as the updater bytes. The panel writes that script as VXupdate.exe and starts it,
 * and the script records its path, argument count and first argument. Every test runs the check
 * before acting on the panel, because the panel takes the update argument from that check. Later
 * tests call launch_updater and updater_command_argument directly and check that the embedded
 * updater is an ELF file.
 */
#include "update/update_panel.h"

#include <mutex>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/loopback_server.h"
#include "tests/support/memory_window.h"
#include "tests/support/scratch_dir.h"
#include "text/text_codec.h"
#include "update/version_check.h"

namespace vennorick {
namespace {

// Stands in for the updater: writes where it was started from, how many
// arguments it got and the first one, one per line, to argv.txt beside it.
const std::string recording_updater =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "printf '%s\\n%s\\n%s\\n' \"$0\" \"$#\" \"$1\" > \"$here/argv.tmp\"\n"
    "mv \"$here/argv.tmp\" \"$here/argv.txt\"\n";

// The updater runs as its own process, so its record appears later. The script renames argv.tmp to
// argv.txt, so once argv.txt exists it is complete. The wait is polled every 10 ms for up to 10
// seconds.
bool wait_for_file(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!test::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class UpdatePanelTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so file_mutex_ and file_ exist before the server can
  // answer. They are destroyed after it, and program_dir_ is built from scratch_, which is
  // declared before it.
  UpdatePanelTest()
      : server_([this](const test::LoopbackRequest&) {
          // Every request gets a 200 reply carrying the current file_, read under the mutex.
          std::lock_guard lock(file_mutex_);
          return test::LoopbackReply(200, file_);
        }),
        redirect_(server_.base_url()),
        program_dir_(scratch_ / "program dir"),
        paths_{program_dir_, "vennorick", program_dir_} {
    ::mkdir(program_dir_.c_str(), 0755);
  }

  // Runs the check against an update information file.
  void check_finds(const std::string& file) {
    {
      // file_ is written under the lock, because the server's threads read it when the check
      // fetches the file.
      std::lock_guard lock(file_mutex_);
      file_ = file;
    }
    check_.check_for_update();
  }
  std::string updater_path() const { return program_dir_ + "/VXupdate.exe"; }
  std::string expected_line(const std::string& argument) const {
    // The expected argument is the update address, the program file name, 4096 and this test
    // process's id, joined by commas, as updater_command_argument builds it.
    return argument + ",vennorick,4096," + std::to_string(::getpid());
  }

  std::mutex file_mutex_;  // the server's threads read file_
  std::string file_;
  test::LoopbackServer server_;
  test::ScopedRedirect redirect_;
  test::ScratchDir scratch_;
  std::string program_dir_;
  ProgramPaths paths_;
  MemoryWindow window_;
  // A build whose updater can verify an update.
  VersionCheck check_{window_, "update.example", UpdateOptions{true, ""}};
};

TEST_F(UpdatePanelTest, LaterHidesThePanelAndKeepsTheArgument) {
  check_finds("[135:1.2|x]");
  // A found update shows the version group box, which later() must hide again.
  ASSERT_TRUE(window_.is_visible(Control::分组框_版本检测));
  UpdatePanel panel(window_, paths_, check_, recording_updater);
  // Waiting starts nothing: no updater file is written, the window stays open, no message appears,
  // and the update argument is kept for later.
  panel.later();
  EXPECT_FALSE(window_.is_visible(Control::分组框_版本检测));
  EXPECT_EQ(check_.update_argument(), "x");
  EXPECT_FALSE(test::exists(updater_path()));
  EXPECT_FALSE(window_.destroyed());
  EXPECT_TRUE(window_.messages().empty());
}

TEST_F(UpdatePanelTest, UpdateNowStartsTheUpdaterAndClosesTheWindowWithoutAsking) {
  // A file left behind by an earlier update must be overwritten, not reused.
  test::write_file(updater_path(), "an updater an earlier update left behind");
  check_finds("[135:1.2|http://dl.example/a,b/vennorick]");
  UpdatePanel panel(window_, paths_, check_, recording_updater);
  panel.update_now();

  EXPECT_TRUE(window_.destroyed());
  EXPECT_TRUE(window_.messages().empty());
  ASSERT_TRUE(wait_for_file(program_dir_ + "/argv.txt"));
  EXPECT_EQ(test::read_file(program_dir_ + "/argv.txt"),
            updater_path() + "\n1\n" + expected_line("http://dl.example/a,b/vennorick") + "\n");
  struct stat info {};
  ASSERT_EQ(::stat(updater_path().c_str(), &info), 0);
  // The permission bits must be exactly 0755, so the rewritten file is executable.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// A window whose event processing delivers a click that was waiting in its
// queue, as a second click on the button would arrive during the launch.
class ClickingWindow : public MemoryWindow {
 public:
  // std::exchange empties waiting_click before calling it, so a click that reenters process_events
  // runs at most once.
  void process_events() override {
    ++event_rounds;
    if (std::function<void()> click = std::exchange(waiting_click, nullptr)) click();
  }
  std::function<void()> waiting_click;
  int event_rounds = 0;
};

TEST_F(UpdatePanelTest, ASecondClickDuringTheLaunchStartsNoSecondUpdater) {
  ClickingWindow window;
  UpdatePanel panel(window, paths_, check_, recording_updater);
  window.waiting_click = [&] { panel.update_now(); };
  // A launch that fails leaves the button working.
  check_finds("[135:1.2|]");
  // The first attempt fails, because the argument is empty, before any events are processed. Its
  // only trace is the message.
  panel.update_now();
  ASSERT_EQ(window.messages().size(), 1u);
  EXPECT_FALSE(window.destroyed());

  check_finds("[135:1.2|x]");
  panel.update_now();
  // One launch: one round of events, in which the waiting click did
  // nothing (a second launch would have processed events again).
  EXPECT_EQ(window.event_rounds, 1);
  // The click was consumed during the launch, but it added no message and no second round, so the
  // launch guard held.
  EXPECT_FALSE(window.waiting_click);
  EXPECT_TRUE(window.destroyed());
  EXPECT_EQ(window.messages().size(), 1u);
  ASSERT_TRUE(wait_for_file(program_dir_ + "/argv.txt"));
  EXPECT_EQ(test::read_file(program_dir_ + "/argv.txt"), updater_path() + "\n1\n" + expected_line("x") + "\n");
}

TEST_F(UpdatePanelTest, UpdateNowWithAnEmptyArgumentSaysItFailed) {
  check_finds("[135:1.2|]");
  ASSERT_TRUE(window_.is_visible(Control::分组框_版本检测));
  UpdatePanel panel(window_, paths_, check_, recording_updater);
  panel.update_now();

  ASSERT_EQ(window_.messages().size(), 1u);
  // The window shows one fixed failure text with an information icon and an OK button. The panel
  // stays visible, so the user can try again.
  const ShownMessage message = window_.messages()[0];
  EXPECT_EQ(message.text, gbk("更新失败！请到官网下载！"));
  EXPECT_EQ(message.title, gbk("提示"));
  EXPECT_EQ(message.buttons, MessageButtons::ok);
  EXPECT_EQ(message.icon, MessageIcon::information);
  EXPECT_FALSE(window_.destroyed());
  EXPECT_TRUE(window_.is_visible(Control::分组框_版本检测));
  EXPECT_FALSE(test::exists(updater_path()));
}

TEST_F(UpdatePanelTest, AnUpdaterThatDoesNotStartIsAFailureAndThePanelStays) {
  check_finds("[135:1.2|x]");
  // Not an executable format: every start fails.
  UpdatePanel panel(window_, paths_, check_, "not a program");
  panel.update_now();
  EXPECT_FALSE(window_.destroyed());
  ASSERT_EQ(window_.messages().size(), 1u);
  EXPECT_EQ(window_.messages()[0].text, gbk("更新失败！请到官网下载！"));
  EXPECT_TRUE(window_.is_visible(Control::分组框_版本检测));

  // Clicked again once the updater can start, it goes through.
  UpdatePanel working(window_, paths_, check_, recording_updater);
  working.update_now();
  EXPECT_TRUE(window_.destroyed());
  EXPECT_TRUE(wait_for_file(program_dir_ + "/argv.txt"));
}

TEST_F(UpdatePanelTest, ABuildThatCannotVerifyAnUpdateNeverClosesTheWindowForOne) {
  // This check is built with install permission off and no refused address. It still finds the
  // update argument "x".
  VersionCheck keyless(window_, "update.example", UpdateOptions{false, ""});
  {
    std::lock_guard lock(file_mutex_);
    file_ = "[135:1.2|x]";
  }
  keyless.check_for_update();
  ASSERT_EQ(keyless.update_argument(), "x");
  // The callback reports no unsaved work, so the refusal comes only from the keyless check. No
  // updater file is even written.
  UpdatePanel panel(window_, paths_, keyless, recording_updater, [] { return false; });
  panel.update_now();
  EXPECT_FALSE(window_.destroyed());
  ASSERT_EQ(window_.messages().size(), 1u);
  EXPECT_EQ(window_.messages()[0].text, gbk("更新失败！请到官网下载！"));
  EXPECT_FALSE(test::exists(updater_path()));
}

TEST_F(UpdatePanelTest, AsksBeforeAnUpdateLosesSeedsOrResults) {
  check_finds("[135:1.2|x]");
  // answer is the scripted reply to the warning. When it is nullopt, no warning may be shown.
  struct Case {
    const char* name;
    bool unsaved;
    std::optional<MessageAnswer> answer;  // nullopt: no question expected
    bool launched;
  };
  const Case cases[] = {
      {"nothing to lose", false, std::nullopt, true},
      {"work to lose, the user goes on", true, MessageAnswer::ok, true},
      {"work to lose, the user stays", true, MessageAnswer::cancel, false},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory and window, so an argv.txt or destroyed flag from one case
    // cannot satisfy the next.
    test::ScratchDir scratch;
    const ProgramPaths paths{scratch.path(), "vennorick", scratch.path()};
    MemoryWindow window;
    window.set_visible(Control::分组框_版本检测, true);
    if (c.answer) window.script_message_answer(*c.answer);
    int asked = 0;
    UpdatePanel panel(window, paths, check_, recording_updater, [&] {
      ++asked;
      return c.unsaved;
    });
    panel.update_now();
    // The unsaved-work callback is consulted exactly once per click, whatever it answers.
    EXPECT_EQ(asked, 1) << c.name;
    const std::vector<ShownMessage> messages = window.messages();
    ASSERT_EQ(messages.size(), c.answer ? 1u : 0u) << c.name;
    if (c.answer) {
      EXPECT_EQ(messages[0].text, gbk(update_loses_work_question)) << c.name;
      EXPECT_EQ(messages[0].buttons, MessageButtons::ok_cancel) << c.name;
    }
    EXPECT_EQ(window.destroyed(), c.launched) << c.name;
    // The panel never hides the group box on its way out, whether the launch happens or is
    // cancelled.
    EXPECT_EQ(window.is_visible(Control::分组框_版本检测), true) << c.name;
    if (c.launched) {
      EXPECT_TRUE(wait_for_file(scratch / "argv.txt")) << c.name;
    } else {
      // Cancelling happens before anything is written, so no updater file appears.
      EXPECT_FALSE(test::exists(scratch / "VXupdate.exe")) << c.name;
    }
  }
}

TEST(LaunchUpdater, PassesOneUtf8ArgumentWithoutAShell) {
  test::ScratchDir scratch;
  // A directory with blanks and Chinese, and a shell's special characters
  // in the argument: only an argv array passes them through unchanged.
  const std::string dir = scratch / "程序 dir";
  ::mkdir(dir.c_str(), 0755);
  // The paths are given in GBK, while the recorded path and argument come back in UTF-8.
  // launch_updater converts them.
  const ProgramPaths paths{gbk_from_utf8(dir), gbk("维诺.bin"), gbk_from_utf8(dir)};
  MemoryWindow window;
  const Text argument = "http://dl.example/v?a=1&b=$(rm -rf x);`id`";
  // "1234" is passed through unchanged as the third comma-separated field.
  ASSERT_TRUE(launch_updater(window, paths, argument, "1234", recording_updater));
  ASSERT_TRUE(wait_for_file(dir + "/argv.txt"));
  EXPECT_EQ(test::read_file(dir + "/argv.txt"),
            dir + "/VXupdate.exe\n1\n" + argument + ",维诺.bin,1234," + std::to_string(::getpid()) + "\n");
}

// An empty argument, updater bytes that cannot run, empty bytes and a missing directory each make
// launch_updater return false.
TEST(LaunchUpdater, IsTrueOnlyWhenAStartSucceeded) {
  test::ScratchDir scratch;
  const std::string dir = scratch.path();
  MemoryWindow window;
  struct Case {
    const char* name;
    ProgramPaths paths;
    Text argument;
    std::string updater;
  };
  const Case cases[] = {
      {"empty argument", {dir, "vennorick", dir}, "", recording_updater},
      {"not an executable", {dir, "vennorick", dir}, "x", "not a program"},
      {"empty updater", {dir, "vennorick", dir}, "x", ""},
      {"directory missing", {dir + "/missing", "vennorick", dir}, "x", recording_updater},
  };
  for (const Case& c : cases) EXPECT_FALSE(launch_updater(window, c.paths, c.argument, "1", c.updater)) << c.name;
  // None of the failed starts ran the script.
  EXPECT_FALSE(test::exists(dir + "/argv.txt"));
  // The four fields are joined by commas, in the order argument, file name, third value and
  // process id.
  EXPECT_EQ(updater_command_argument("x", "a.exe", "1234", 567), "x,a.exe,1234,567");
}

TEST(EmbeddedUpdater, IsAnExecutableOfThisPlatform) {
  const std::string_view bytes = embedded_updater();
  ASSERT_GT(bytes.size(), 4u);
  // The first four bytes must be the ELF magic number, so the embedded updater is a Linux
  // executable.
  EXPECT_EQ(bytes.substr(0, 4),
            "\x7f"
            "ELF");
}

}  // namespace
}  // namespace vennorick
