// What the window shows of its sources, without Qt: the status of a source
// after a run or a check, the rows of the 来源状态 page, the proxy field,
// the user's source file at start-up, and what the window's run sink hands
// the page and says at the end of a run.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collect/source_catalogue.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "shell/proxy_lines.h"
#include "shell/source_status.h"
#include "shell/user_source_file.h"
#include "shell/window_run_sink.h"
#include "tests/support/memory_program.h"
#include "tests/support/memory_window.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/suggestion_fixture.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using test::ServiceMode;

// Stats of a source whose every request was answered with usable data and status 200: requests,
// answered and usable all equal requests.
SourceStats answered(long long requests, long long suggestions, long long recorded) {
  SourceStats s;
  s.requests = s.answered = s.usable = requests;
  s.suggestions = suggestions;
  s.recorded = recorded;
  s.last_status = 200;
  return s;
}

TEST(SourceStatus, ARunSaysInShortChineseWhatHappened) {
  // The flags are selected and running. With no requests, an unselected source shows 未选择, a
  // selected one during a run 等待中, and after it 未请求.
  EXPECT_EQ(run_source_status(SourceStats{}, false, true).text, "未选择");
  EXPECT_EQ(run_source_status(SourceStats{}, true, true).text, "等待中");
  EXPECT_EQ(run_source_status(SourceStats{}, true, false).text, "未请求");

  SourceStatus ok = run_source_status(answered(4, 16, 5), true, true);
  EXPECT_EQ(ok.text, "正常");
  EXPECT_EQ(ok.tone, StatusTone::good);
  // Answered but without suggestions gets its own tone, not a failure.
  SourceStatus empty = run_source_status(answered(4, 0, 0), true, false);
  EXPECT_EQ(empty.text, "无结果");
  EXPECT_EQ(empty.tone, StatusTone::empty);

  SourceStats server_error;
  server_error.requests = server_error.answered = server_error.http_errors = 4;
  server_error.last_status = 500;
  EXPECT_EQ(run_source_status(server_error, true, false).text, "失败（HTTP 500）");
  // Every answered request with an HTTP error counts as failed: 4 of 4.
  EXPECT_EQ(failed_requests(server_error), 4);

  SourceStats timeouts;
  timeouts.requests = 3;
  timeouts.timed_out = 2;
  timeouts.no_connection = 1;
  // Timeouts are named even alongside a refused connection.
  EXPECT_EQ(run_source_status(timeouts, true, false).text, "失败（超时）");
  EXPECT_EQ(run_source_status(timeouts, true, false).tone, StatusTone::bad);
  SourceStats refused;
  refused.requests = refused.no_connection = 2;
  EXPECT_EQ(run_source_status(refused, true, false).text, "失败（无法连接）");
  SourceStats unreadable;
  unreadable.requests = unreadable.answered = 2;
  unreadable.last_status = 200;
  // Answered with status 200 but none usable reads as unparseable.
  EXPECT_EQ(run_source_status(unreadable, true, false).text, "失败（无法解析）");

  SourceStats blocked;
  blocked.requests = blocked.answered = blocked.blocked = 2;
  EXPECT_EQ(run_source_status(blocked, true, false).text, "已封锁");
  // Blocked requests also count as failed.
  EXPECT_EQ(failed_requests(blocked), 2);

  // Pauses and skips are said when there were any.
  SourceStats paused = answered(6, 12, 3);
  paused.blocked = 1;
  paused.pauses = 2;
  paused.paused = true;
  SourceStatus pause = run_source_status(paused, true, true);
  // While paused, the text gives the pause number and the blocks; once resumed, it is the base
  // status plus the block and pause counts.
  EXPECT_EQ(pause.text, "暂停中（第 2 次），封锁 1 次");
  EXPECT_EQ(pause.tone, StatusTone::warning);
  paused.paused = false;
  EXPECT_EQ(run_source_status(paused, true, true).text, "正常，封锁 1 次，暂停 2 次");
  SourceStats given_up = blocked;
  given_up.blocked = 3;
  given_up.pauses = 3;
  given_up.skipped = 40;
  given_up.given_up = true;
  // A source given up keeps the blocked status and adds 本次停用, with the pause and skip counts.
  EXPECT_EQ(run_source_status(given_up, true, false).text, "已封锁，本次停用，暂停 3 次，跳过 40 次");
}

TEST(SourceStatus, ACheckSaysItsStatusAndTime) {
  // Check results are (id, status word, suggestions, milliseconds); the status words map as
  // check_status_words shows below.
  EXPECT_EQ(checked_source_status({1, "ok", 4, 85}).text, "检测：正常，85 毫秒");
  EXPECT_EQ(checked_source_status({1, "ok", 4, 85}).tone, StatusTone::good);
  EXPECT_EQ(checked_source_status({1, "empty", 0, 9}).text, "检测：无结果，9 毫秒");
  EXPECT_EQ(checked_source_status({1, "blocked", 0, 12}).text, "检测：已封锁，12 毫秒");
  EXPECT_EQ(checked_source_status({1, "blocked", 0, 12}).tone, StatusTone::bad);
  EXPECT_EQ(check_status_words("failed:http-500"), "失败（HTTP 500）");
  EXPECT_EQ(check_status_words("failed:timeout"), "失败（超时）");
  EXPECT_EQ(check_status_words("failed:no-connection"), "失败（无法连接）");
  EXPECT_EQ(check_status_words("failed:too-large"), "失败（回答过大）");
  EXPECT_EQ(check_status_words("failed:unusable"), "失败（无法解析）");
  EXPECT_EQ(check_status_words("failed:error"), "失败（出错）");
}

TEST(SourceStatusRows, ARowPerSourceShowingTheLastRunOrCheck) {
  SourceStatusRows rows;
  ASSERT_EQ(rows.size(), static_cast<int>(all_sources().size()));
  // 42 built-in sources on rows 0–41; order gives the 1-based number, 41 → 42.
  ASSERT_EQ(rows.size(), 42);
  EXPECT_EQ(rows.cell(0, SourceStatusRows::source, true), "百度");
  EXPECT_EQ(rows.cell(22, SourceStatusRows::source, false), "百度PC");
  EXPECT_EQ(rows.order(41), 42);
  EXPECT_EQ(rows.cell(0, SourceStatusRows::requests, true), "");
  // Before any run, the status says only whether the source is selected, and the count cells are
  // empty.
  EXPECT_EQ(rows.cell(0, SourceStatusRows::status, true), "已选");
  EXPECT_EQ(rows.cell(1, SourceStatusRows::status, false), "未选择");
  EXPECT_EQ(SourceStatusRows::column_title(6), "状态");

  std::vector<SourceStats> run(42);
  run[0] = answered(2, 8, 8);
  run[1].requests = run[1].answered = run[1].http_errors = 4;
  run[1].last_status = 500;
  rows.show_run(run, true);
  EXPECT_TRUE(rows.running());
  // Columns in order: source, requests, successes, suggestions, recorded, failures, status.
  const std::vector<std::string> baidu = {"百度", "2", "2", "8", "8", "0", "正常"};
  const std::vector<std::string> sogou = {"搜狗", "4", "0", "0", "0", "4", "失败（HTTP 500）"};
  for (int column = 0; column < SourceStatusRows::column_count; ++column) {
    EXPECT_EQ(rows.cell(0, column, true), baidu[column]);
    EXPECT_EQ(rows.cell(1, column, true), sogou[column]);
  }
  EXPECT_EQ(rows.number(1, SourceStatusRows::failures), 4);
  EXPECT_EQ(rows.cell(2, SourceStatusRows::status, true), "等待中");
  // During a run, a selected source not yet asked shows zero counts rather than blanks.
  EXPECT_EQ(rows.cell(2, SourceStatusRows::requests, true), "0");

  // A check shows its result in the rows it asked; the others keep the run.
  rows.show_checking({1, 35});
  // Checks name sources by 1-based id, so id 1 is row 0 and id 35 is row 34; rows under check show
  // 检测中… with blank counts.
  EXPECT_EQ(rows.cell(0, SourceStatusRows::status, true), "检测中…");
  EXPECT_EQ(rows.cell(0, SourceStatusRows::requests, true), "");
  // A run's counts meanwhile leave the rows under check alone.
  rows.show_run(run, false);
  EXPECT_EQ(rows.cell(0, SourceStatusRows::status, true), "检测中…");
  rows.show_check({1, "ok", 4, 120});
  EXPECT_EQ(rows.cell(0, SourceStatusRows::requests, true), "1");
  EXPECT_EQ(rows.cell(0, SourceStatusRows::successes, true), "1");
  EXPECT_EQ(rows.cell(0, SourceStatusRows::suggestions, true), "4");
  // A check records nothing, so the recorded cell stays blank.
  EXPECT_EQ(rows.cell(0, SourceStatusRows::recorded, true), "");
  EXPECT_EQ(rows.cell(0, SourceStatusRows::failures, true), "0");
  EXPECT_EQ(rows.cell(0, SourceStatusRows::status, true), "检测：正常，120 毫秒");
  // Given up before its answer: zhihu shows the run again.
  rows.drop_checking();
  EXPECT_EQ(rows.cell(34, SourceStatusRows::status, true), "未请求");
  EXPECT_EQ(rows.cell(0, SourceStatusRows::status, true), "检测：正常，120 毫秒");
  // Sogou's check fails: one request, one failure.
  rows.show_check({2, "failed:http-500", 0, 7});
  EXPECT_EQ(rows.cell(1, SourceStatusRows::failures, true), "1");
  // The next run replaces the checks.
  rows.show_run(run, true);
  EXPECT_EQ(rows.cell(0, SourceStatusRows::status, true), "正常");
  EXPECT_EQ(rows.cell(1, SourceStatusRows::status, true), "失败（HTTP 500）");
}

TEST(ProxyLines, OneProxyALineHttpOrSocks5WithAnOptionalUser) {
  for (const char* good : {"http://127.0.0.1:8080", "socks5://proxy.example.com:1080", "http://user:pw@10.0.0.1:3128",
                           "HTTP://host:80/", "socks5://u@[::1]:1080"}) {
    EXPECT_TRUE(is_proxy_address(good)) << good;
  }
  for (const char* bad : {"127.0.0.1:8080", "ftp://host:21", "http://host", "http://host:0", "http://host:70000",
                          "http://:80", "http://a b:80", "socks5://host:80/path", "http://@host:80", "socks4://h:1"}) {
    EXPECT_FALSE(is_proxy_address(bad)) << bad;
  }
  const ProxyLines lines = parse_proxy_lines(" http://a:1 \r\n\r\n# mine\nnot a proxy\nsocks5://u:p@b:2\nhttp://c");
  EXPECT_EQ(lines.proxies, (std::vector<std::string>{"http://a:1", "socks5://u:p@b:2"}));
  EXPECT_EQ(lines.bad_lines, (std::vector<int>{4, 6}));
  EXPECT_TRUE(parse_proxy_lines("").proxies.empty());
}

// Resets the source catalogue after each test, so sources added from a file do not reach other
// tests.
class UserSourceFile : public ::testing::Test {
 protected:
  void TearDown() override { reset_source_catalogue(); }
  test::ScratchDir dir;
};

TEST_F(UserSourceFile, AGoodFileAddsItsSources) {
  const std::string path = dir.write("sources.toml", R"(
[[source]]
name = "mine"
label = "我的"
url = "https://sugs.m.sm.cn/web?q={kw}"
json = { path = "r[].w" }
)");
  // nullopt means no message: the file was read, and its source was added after the 42 built-in
  // ones under group user.
  EXPECT_EQ(load_user_source_file(path), std::nullopt);
  ASSERT_EQ(all_sources().size(), 43u);
  EXPECT_EQ(all_sources()[42].label, "我的");
  EXPECT_EQ(all_sources()[42].group, "user");
  // A window made now has a place for it.
  MemoryWindow window;
  EXPECT_EQ(window.session().sources.count(), 43);
  EXPECT_EQ(SourceStatusRows().size(), 43);
}

TEST_F(UserSourceFile, ABadFileIsNamedByFileLineAndFieldAndTheBuiltInSourcesStay) {
  const std::string path =
      dir.write("sources.toml", "[[source]]\nname = \"baidu\"\nlabel = \"x\"\nitem_start = \"<\"\n");
  const std::optional<Text> message = load_user_source_file(path);
  ASSERT_TRUE(message.has_value());
  const std::string text = utf8_from_gbk(*message);
  EXPECT_NE(text.find("来源文件有误，本次使用内置来源。"), std::string::npos) << text;
  EXPECT_NE(text.find("文件：" + path), std::string::npos) << text;
  EXPECT_NE(text.find("第 4 行，字段 item_start"), std::string::npos) << text;
  EXPECT_NE(text.find("source 'baidu': field 'item_start' is unknown"), std::string::npos) << text;
  EXPECT_EQ(all_sources().size(), 42u);
  EXPECT_EQ(all_sources()[0].label, "百度");
}

TEST_F(UserSourceFile, NoFileChangesNothing) {
  // A missing file and an empty path both load nothing and say nothing.
  EXPECT_EQ(load_user_source_file(dir.file("none.toml")), std::nullopt);
  EXPECT_EQ(load_user_source_file(std::string()), std::nullopt);
  EXPECT_EQ(all_sources().size(), 42u);
}

TEST(WindowRunSinkNotice, SourcesThatGaveNothingAreCountedAtTheEnd) {
  EXPECT_EQ(run_end_notice(12, 0), gbk("搜索完毕！新增 12 个长尾关键字"));
  EXPECT_EQ(run_end_notice(12, 3), gbk("搜索完毕！新增 12 个长尾关键字，3 个来源无结果"));
  std::vector<SourceStats> sources(5);
  sources[0] = answered(2, 8, 8);
  sources[1].requests = 2;         // asked, failed
  sources[2] = answered(2, 0, 0);  // asked, answered with nothing
  sources[3] = answered(2, 4, 0);  // suggestions, none new: not "nothing"
  // Counts sources that were asked and gave no suggestions: sources[1] and [2] give 2, while [3]
  // had suggestions.
  EXPECT_EQ(sources_without_results(sources, {}), 2);
  EXPECT_EQ(sources_without_results(sources, {0, 4}), 3);  // ticked at the start, never asked
  // Index 9 lies past the five sources and is ignored.
  EXPECT_EQ(sources_without_results(sources, {9}), 2);
}

// The program without Qt, as main() puts it together, around an in-memory
// window.
struct Program {
  test::SuggestionFixture services;                              // made first, ended last
  std::vector<std::pair<std::vector<SourceStats>, bool>> shown;  // what the view was given
  // The callback runs on the started program and hooks the source counts into shown before any
  // run.
  test::MemoryProgram program{[this](test::MemoryProgram& started) {
    follow_source_counts(started.features(), [this](const std::vector<SourceStats>& sources, bool running) {
      shown.emplace_back(sources, running);
    });
    // A captcha counts as blocked without pausing its host for a minute.
    started.window().session().limits.pauses_until_blocked = 0;
  }};
  // Bound after program is built, since members are initialised in declaration order.
  MemoryWindow& window = program.window();

  void run() {
    window.click(Control::按钮_开始搜索);
    // The start button is enabled again only when a run ends; 30 seconds bounds a hung run.
    EXPECT_TRUE(window.wait_for_enabled(Control::按钮_开始搜索, true, 30s)) << "the run did not end";
  }
};

TEST(WindowRunSink, ThePageIsGivenEachSourcesCountsAndTheEndSaysWhichGaveNothing) {
  Program p;
  // Service ids are 1-based: sogou's id 2 is index 1 in the counts, and zhihu's 35 is index 34.
  p.services.set_mode(2, ServiceMode::server_error);  // sogou
  p.services.set_mode(35, ServiceMode::captcha);      // zhihu
  p.window.set_checked(source_box(2), true);
  p.window.session().sources.set(29, true);  // quark, of the pack
  p.window.session().sources.set(34, true);  // zhihu
  // One numbered seed keyword for the run.
  p.window.list_append_numbered(ListId::超级列表框_关键字, {gbk("手机")}, true);
  p.run();

  ASSERT_FALSE(p.shown.empty());
  const auto& [sources, running] = p.shown.back();
  EXPECT_FALSE(running);
  ASSERT_EQ(sources.size(), 42u);
  EXPECT_EQ(sources[0].suggestions, 4);  // baidu
  EXPECT_EQ(sources[0].recorded, 4);
  // Each request to sogou counts as an HTTP error, and each to zhihu as blocked.
  EXPECT_EQ(sources[1].http_errors, p.services.request_count(2));
  EXPECT_EQ(sources[29].recorded, 1);  // quark's own
  EXPECT_EQ(sources[34].blocked, p.services.request_count(35));
  EXPECT_EQ(sources[34].requests, p.services.request_count(35));
  // sogou and zhihu gave nothing.
  EXPECT_EQ(p.window.tips().back(), gbk("搜索完毕！新增 5 个长尾关键字，2 个来源无结果"));

  // Every source that was asked gave something: the notice is as it was.
  p.window.set_checked(source_box(2), false);
  // Second run: sogou and zhihu unticked, and the long-tail list cleared before it starts.
  p.window.session().sources.set(34, false);
  p.window.list_append_numbered(ListId::超级列表框_关键字, {gbk("电脑")}, true);
  p.window.menu(MenuCommand::清空长尾关键字);
  p.run();
  EXPECT_EQ(p.window.tips().back(), gbk("搜索完毕！新增 5 个长尾关键字"));
  // Counts start afresh each run: sogou, not asked this time, shows zero requests.
  EXPECT_EQ(p.shown.back().first[1].requests, 0);
}

TEST(WindowRunSink, CountsGoToTheViewOnlyAsOftenAsTheWindowTakesThem) {
  // A window that holds back what is posted to it, as a busy GUI thread does.
  struct HeldWindow : MemoryWindow {
    std::vector<std::function<void()>> held;
    // Holds posted calls instead of running them, so the test decides when they run.
    void post(std::function<void()> call) override { held.push_back(std::move(call)); }
  } window;
  WindowRunSink sink(window);
  std::vector<long long> shown;
  sink.set_sources_view([&](const std::vector<SourceStats>& sources, bool) { shown.push_back(sources[0].requests); });
  RunTotals totals;
  totals.sources.resize(3);
  // Five progress calls while nothing posted has run yet.
  for (int i = 1; i <= 5; ++i) {
    totals.sources[0].requests = i;
    sink.progress(totals);
  }
  // Five captions, one call for the counts, which shows the latest.
  ASSERT_EQ(window.held.size(), 6u);
  // The one counts call reads the totals when it runs, so it shows the latest value, 5.
  for (auto& call : window.held) call();
  EXPECT_EQ(shown, (std::vector<long long>{5}));
  window.held.clear();
  totals.sources[0].requests = 6;
  sink.progress(totals);
  sink.run_ended(totals, false);
  for (auto& call : window.held) call();
  // After the view took the earlier counts, the next progress posts again, and run_ended shows the
  // final counts once more.
  EXPECT_EQ(shown, (std::vector<long long>{5, 6, 6}));
}

}  // namespace
}  // namespace vennorick
