// Collection through the whole program without Qt: the in-memory window,
// the controller with every feature wired in, the start and stop buttons, and
// closing the window while a run goes on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "shell/composition.h"
#include "tests/collect/run_setup.h"
#include "tests/support/memory_program.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using test::ServiceMode;

// The program around an in-memory window, started as main() starts it.
struct Program {
  test::SuggestionFixture services;  // made first, ended last
  test::MemoryProgram program;
  MemoryWindow& window = program.window();

  // Clicks start and waits for the run to end.
  void run() {
    window.click(Control::按钮_开始搜索);
    EXPECT_FALSE(window.is_enabled(Control::按钮_开始搜索));
    EXPECT_TRUE(window.wait_for_enabled(Control::按钮_开始搜索, true, 30s)) << "the run did not end";
  }

  std::multiset<std::string> keywords() {
    std::multiset<std::string> out;
    for (const auto& row : test::result_rows(window)) out.insert(row[1]);
    return out;
  }
};

TEST(CollectionWindow, EveryServiceFromClickToResultRows) {
  Program p;
  p.window.click(Control::按钮_全选);
  test::add_seeds(p.window, {"连衣裙"});
  p.run();

  const char* const labels[] = {"百度",  "搜狗",   "好搜",     "必应",     "飞牛网",   "亚马逊",  "当当网", "美丽说",
                                "折800", "蘑菇街", "国美在线", "聚美优品", "苏宁易购", "淘宝",    "京东",   "百度糯米",
                                "美团",  "优购",   "天猫",     "拍鞋网",   "爱站网",   "站长之家"};
  // One task asks the services in catalogue order; the suggestions every
  // service makes are listed once, with the first service's label.
  std::vector<std::vector<std::string>> expected;
  auto add = [&](const std::string& keyword, const char* label) {
    expected.push_back({std::to_string(expected.size() + 1), keyword, label, "连衣裙"});
  };
  add("连衣裙 价格", labels[0]);
  add("连衣裙 图片", labels[0]);
  add("连衣裙 怎么样", labels[0]);
  for (int row = 1; row <= source_count; ++row) {
    add("连衣裙 " + test::SuggestionFixture::service_name(row), labels[row - 1]);
  }

  EXPECT_EQ(test::result_rows(p.window), expected);
  EXPECT_EQ(p.services.unmatched_requests(), 0);
  EXPECT_EQ(p.services.total_requests(), source_count);
  EXPECT_EQ(p.window.text(Control::按钮_开始搜索), gbk("开始搜索"));
}

TEST(CollectionWindow, ASuggestionIsListedOnceAcrossSourcesSeedsAndRuns) {
  Program p;
  p.window.set_checked(source_box(3), true);
  p.services.set_suggester([](int, const std::string& seed, int) {
    return std::vector<std::string>{"共同", "it's", "It's", " it's", "ｉｔ's", "it''s", "预先", seed + "'s"};
  });
  // A row on show before the run counts as collected.
  p.window.list_append_numbered(ListId::超级列表框_长尾关键字, {gbk("预先"), gbk("百度"), gbk("旧")}, false);
  test::add_seeds(p.window, {"a", "b"});
  p.run();

  // Letter case and full width make different keywords; blanks at the ends
  // are no part of one (" it's" is "it's"); quotes are kept as they come.
  const std::multiset<std::string> once = {"预先", "共同", "it's", "It's", "ｉｔ's", "it''s", "a's", "b's"};
  EXPECT_EQ(p.keywords(), once);
  EXPECT_EQ(p.services.total_requests(), 4);

  // A later run lists nothing it listed before.
  p.run();
  EXPECT_EQ(p.keywords(), once);
  EXPECT_EQ(p.services.total_requests(), 8);

  // Clearing the list does not forget what was collected; numbering starts
  // again at 1.
  p.window.list_clear(ListId::超级列表框_长尾关键字);
  test::add_seeds(p.window, {"c"});
  p.run();
  const auto rows = test::result_rows(p.window);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "c's", "百度", "c"}));
}

// The end of a run says how many keywords it added; 清空长尾关键字 keeps
// them as collected, 清空长尾关键字并重置去重 lets the same seeds find them
// again.
TEST(CollectionWindow, TheEndOfARunCountsTheNewKeywordsAndAResetForgetsThem) {
  Program p;
  p.window.set_checked(source_box(3), true);
  p.services.set_suggester([](int, const std::string& seed, int) {
    return std::vector<std::string>{seed + " 一", seed + " 二", "共同"};
  });
  test::add_seeds(p.window, {"a", "b"});
  auto notice = [](int found) { return gbk("搜索完毕！新增 ") + std::to_string(found) + gbk(" 个长尾关键字"); };

  p.run();
  EXPECT_EQ(p.keywords().size(), 5u);
  ASSERT_FALSE(p.window.tips().empty());
  EXPECT_EQ(p.window.tips().back(), notice(5));

  p.window.menu(MenuCommand::清空长尾关键字);
  EXPECT_EQ(p.window.tips().back(), gbk("清空成功！之前采集过的关键字仍视为已采集"));
  p.run();
  EXPECT_TRUE(p.keywords().empty());
  EXPECT_EQ(p.window.tips().back(), notice(0));

  p.window.menu(MenuCommand::清空长尾关键字并重置去重);
  EXPECT_EQ(p.window.tips().back(), gbk("清空成功！已重置去重，再次搜索会重新采集这些关键字"));
  p.run();
  EXPECT_EQ(p.keywords().size(), 5u);
  EXPECT_EQ(p.window.tips().back(), notice(5));
}

// While a run is under way the keyword memory stays: the reset is refused
// with a notice and the list keeps its rows.
TEST(CollectionWindow, NoResetDuringARun) {
  Program p;
  p.window.set_checked(source_box(3), true);
  std::atomic<bool> release{false};
  p.services.set_suggester([&release](int, const std::string& seed, int) {
    while (!release.load()) std::this_thread::sleep_for(1ms);
    return std::vector<std::string>{seed + " 一"};
  });
  p.window.list_append_numbered(ListId::超级列表框_长尾关键字, {gbk("旧"), gbk("百度"), gbk("旧")}, false);
  test::add_seeds(p.window, {"a"});
  p.window.click(Control::按钮_开始搜索);
  ASSERT_FALSE(p.window.is_enabled(Control::按钮_开始搜索));
  p.window.menu(MenuCommand::清空长尾关键字并重置去重);
  EXPECT_EQ(p.window.tips().back(), gbk("正在搜索，请先停止搜索再清空并重置去重"));
  EXPECT_EQ(p.window.list_row_count(ListId::超级列表框_长尾关键字), 1);
  release = true;
  EXPECT_TRUE(p.window.wait_for_enabled(Control::按钮_开始搜索, true, 30s));
  EXPECT_EQ(p.keywords(), (std::multiset<std::string>{"旧", "a 一"}));
}

TEST(CollectionWindow, OnlyTickedSourcesAreAsked) {
  Program p;
  test::add_seeds(p.window, {"x", "y"});
  p.run();
  EXPECT_EQ(p.services.total_requests(), 2);
  EXPECT_EQ(p.services.request_count(1), 2);

  p.window.click(Control::按钮_全不选);
  p.window.set_checked(source_box(14), true);
  p.window.set_checked(source_box(17), true);  // the hidden box counts once ticked
  p.services.clear();
  p.run();
  EXPECT_EQ(p.services.total_requests(), 4);
  EXPECT_EQ(p.services.request_count(14), 2);
  EXPECT_EQ(p.services.request_count(17), 2);
}

TEST(CollectionWindow, ADoubleClickStartsOneRunAndTheButtonShowsProgress) {
  Program p;
  p.services.set_mode(1, ServiceMode::late);
  p.services.set_delay(150ms);
  test::add_seeds(p.window, test::numbered_seeds(40));
  p.window.click(Control::按钮_开始搜索);
  p.window.click(Control::按钮_开始搜索);

  bool progress_shown = false;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!p.window.is_enabled(Control::按钮_开始搜索) && std::chrono::steady_clock::now() < give_up) {
    const std::string caption = utf8_from_gbk(p.window.text(Control::按钮_开始搜索));
    if (caption.rfind("搜索中 ", 0) == 0) {
      progress_shown = true;
      EXPECT_NE(caption.find("/40 · "), std::string::npos) << caption;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(p.window.is_enabled(Control::按钮_开始搜索));
  EXPECT_TRUE(progress_shown);
  EXPECT_EQ(p.window.text(Control::按钮_开始搜索), gbk("开始搜索"));
  EXPECT_EQ(p.services.request_count(1), 40) << "a second run was started";
}

TEST(CollectionWindow, StopLetsRunningSeedsFinish) {
  Program p;
  p.window.set_checked(source_box(2), true);
  p.services.set_mode(0, ServiceMode::late);
  p.services.set_delay(200ms);
  test::add_seeds(p.window, test::numbered_seeds(100));
  p.window.click(Control::按钮_开始搜索);
  // Both hosts busy with six requests each (the default per host); the
  // other workers wait for a slot.
  EXPECT_TRUE(p.services.wait_for_in_flight(12, 10s));
  p.window.click(Control::按钮_停止搜索);
  EXPECT_TRUE(p.window.wait_for_enabled(Control::按钮_开始搜索, true, 20s));

  std::map<std::string, std::set<int>> asked;
  for (const auto& r : p.services.requests()) asked[r.seed].insert(r.row);
  EXPECT_LT(asked.size(), 100u);
  for (const auto& [seed, rows] : asked) EXPECT_EQ(rows, (std::set<int>{1, 2})) << seed;
}

// Services that never answer: the stop click says 停止中… on the start
// button, which stays so until the run ends after the stop grace (the
// window's 5 s) and then reads 开始搜索 again. A click with no run under
// way changes nothing.
TEST(CollectionWindow, StopSaysStoppingUntilARunOfHangingServicesEnds) {
  Program p;
  p.window.click(Control::按钮_停止搜索);
  EXPECT_EQ(p.window.text(Control::按钮_开始搜索), gbk("开始搜索"));

  p.window.set_checked(source_box(2), true);
  p.services.set_mode(0, ServiceMode::never);
  test::add_seeds(p.window, test::numbered_seeds(60));
  p.window.click(Control::按钮_开始搜索);
  // Six requests at each host (the default per host) hold their slots; the
  // other workers wait for one.
  EXPECT_TRUE(p.services.wait_for_requests(12, 10s));
  p.window.click(Control::按钮_停止搜索);
  EXPECT_EQ(p.window.text(Control::按钮_开始搜索), gbk("停止中…"));
  EXPECT_FALSE(p.window.is_enabled(Control::按钮_开始搜索));
  // A safety limit far beyond the grace: the services alone never end it,
  // nor do the waits for a slot.
  EXPECT_TRUE(p.window.wait_for_enabled(Control::按钮_开始搜索, true, 120s)) << "the stopped run went on";
  EXPECT_EQ(p.window.text(Control::按钮_开始搜索), gbk("开始搜索"));
  EXPECT_EQ(p.services.total_requests(), 12) << "a cut seed asked a further source";
}

// The window's sink: progress is shown on the start button, but not over
// 停止中…, which only the end of the run replaces.
TEST(CollectionWindow, ProgressDoesNotOverwriteStopping) {
  MemoryWindow window;
  WindowRunSink sink(window);
  RunTotals totals;
  totals.seeds_all = 60;
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"during the run", "开始搜索", "搜索中 7/60 · 9"},
      {"after the stop click", "停止中…", "停止中…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.set_text(Control::按钮_开始搜索, gbk(c.before));
    totals.seeds_done = 7;
    totals.found = 9;
    sink.progress(totals);
    EXPECT_EQ(window.text(Control::按钮_开始搜索), gbk(c.after));
    sink.run_ended(totals, false);
    EXPECT_EQ(window.text(Control::按钮_开始搜索), gbk("开始搜索"));
  }
}

struct CloseCase {
  ServiceMode mode;
  bool held;
  const char* what;
};

TEST(CollectionWindow, ClosingDuringARunEndsPromptlyAndCleanly) {
  for (CloseCase c : {CloseCase{ServiceMode::never, false, "services that never answer"},
                      CloseCase{ServiceMode::normal, true, "services holding their answers"}}) {
    SCOPED_TRACE(c.what);
    Program p;
    p.window.click(Control::按钮_全选);
    p.services.set_mode(0, c.mode);
    p.services.hold_answers(c.held);
    test::add_seeds(p.window, test::numbered_seeds(60));
    p.window.click(Control::按钮_开始搜索);
    EXPECT_TRUE(p.services.wait_for_requests(30, 10s));  // every worker is inside a request

    // No answer comes while the window closes: only cutting the requests
    // short lets the close return (a close that waits for them hangs, which
    // the test harness reports).
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_TRUE(p.window.request_close());
    const auto took = std::chrono::steady_clock::now() - closing;
    // Far above what a close takes even on a loaded machine, and below the
    // 20 s after which a stalled request would end without being cut.
    EXPECT_LT(took, 15s) << "closing waited " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                         << " ms";
    EXPECT_TRUE(p.window.destroyed());

    // Every worker was held in its one request, so nothing else was sent;
    // once the answers go out, nothing new may come of them.
    const int rows = p.window.list_row_count(ListId::超级列表框_长尾关键字);
    const int requests = p.services.total_requests();
    p.services.hold_answers(false);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(p.services.total_requests(), requests) << "a task asked a service after the window closed";
    EXPECT_EQ(p.window.list_row_count(ListId::超级列表框_长尾关键字), rows) << "a row came after the window closed";
  }
}

}  // namespace
}  // namespace vennorick
