// What the updater tells the program it starts again after a failed update,
// and what the program makes of it.

#include "update/update_failure.h"

#include <gtest/gtest.h>

#include <vector>

#include "text/text_codec.h"
#include "update/updater/update_refusal.h"
#include "update/version_check.h"

namespace vennorick {
namespace {

// Prepends a program name as argv[0], so the list looks like a real command line handed to main.
std::optional<UpdateFailure> read(std::vector<const char*> args) {
  args.insert(args.begin(), "vennorick");
  return read_update_failure(static_cast<int>(args.size()), args.data());
}

// The option must be followed by both an address and a reason. Other options may come before it,
// and an option with one value or none gives no result.
TEST(ReadUpdateFailure, FindsTheOptionWithItsTwoValues) {
  const auto failure = read({"--update-failed", "http://dl.example/程序/vennorick", "unverified"});
  ASSERT_TRUE(failure);
  // The address returns as GBK Text, so the UTF-8 argument has been converted.
  EXPECT_EQ(failure->address, gbk("http://dl.example/程序/vennorick"));
  EXPECT_EQ(failure->reason, "unverified");

  const auto after_qt_options = read({"-platform", "offscreen", "--update-failed", "a", "no-key"});
  ASSERT_TRUE(after_qt_options);
  EXPECT_EQ(after_qt_options->address, "a");

  EXPECT_FALSE(read({}));
  EXPECT_FALSE(read({"--update-failed"}));
  EXPECT_FALSE(read({"--update-failed", "a"}));
  EXPECT_FALSE(read({"a", "b", "c"}));
}

// Each refusal's code must convert back to the same refusal, and each code must yield its own
// message with the shared prefix.
TEST(UpdateFailureMessage, SaysWhyInWordsForEveryReason) {
  using updater::Refusal;
  std::vector<Text> seen;
  for (Refusal r : {Refusal::no_key, Refusal::download, Refusal::unverified, Refusal::not_newer, Refusal::install}) {
    const std::string_view code = updater::refusal_code(r);
    EXPECT_EQ(updater::refusal_from_code(code), r) << code;
    const Text message = update_failure_message(UpdateFailure{"a", Text(code)});
    EXPECT_EQ(message.rfind(gbk("更新失败："), 0), 0u) << code;
    // Comparing against every earlier message proves that the five messages are pairwise
    // different.
    for (const Text& other : seen) EXPECT_NE(message, other) << code;
    seen.push_back(message);
  }
  EXPECT_EQ(update_failure_message(UpdateFailure{"a", "no-key"}),
            gbk("更新失败：这个版本的程序无法验证更新文件，旧版本已保留。请到官网下载新版本。"));
  // A reason this program does not know still reads as a failure.
  const Text unknown = update_failure_message(UpdateFailure{"a", "disk-on-fire"});
  EXPECT_EQ(unknown.rfind(gbk("更新失败："), 0), 0u);
  for (const Text& other : seen) EXPECT_NE(unknown, other);
}

// This state is process-wide, so the test ends by clearing it again with nullopt and leaves no
// refused address for later code.
TEST(RememberedUpdateFailure, GivesTheRunsOptionsTheRefusedAddress) {
  remember_update_failure(UpdateFailure{"http://dl.example/v", "download"});
  EXPECT_EQ(this_runs_update_options().refused_argument, "http://dl.example/v");
  // Whether installing is allowed follows only the built-in key, not the remembered failure.
  EXPECT_EQ(this_runs_update_options().can_install, update_key_built_in());
  remember_update_failure(std::nullopt);
  EXPECT_EQ(this_runs_update_options().refused_argument, "");
}

}  // namespace
}  // namespace vennorick
