/*
 * Tests the update check, starting with three pure readers: a number at the start of text, folding
 * of full-width GBK forms to ASCII, and turning the first tagged entry of the downloaded file into
 * an offer. The fixture then runs VersionCheck against a loopback server whose handler thread pops
 * replies from a locked queue. A redirect sends the check's requests to that server while the
 * check keeps its own host name. Each test inspects a MemoryWindow. Later tests run the check on
 * its own thread to probe time-outs, the retry after an empty answer, connection reuse, and how
 * long the check's owner must wait for window calls.
 */
#include "update/version_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/memory_window.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

// --- reading the update information file ---

TEST(ReadLeadingNumber, ReadsTheNumberAtTheStartLikeStrtod) {
  struct Case {
    const char* text;
    double expected;
  };
  // The number is read as strtod would read it: leading blanks, an optional sign, digits with an
  // optional point, and an exponent only when digits follow it, so "1e+" reads as 1. Reading stops
  // at the first other character. Unlike strtod, hex, "inf" and "nan" give 0, and an underflow
  // like "1e-999" gives 0.
  const Case cases[] = {
      {"1.2", 1.2},   {"1.10", 1.1}, {"2", 2},       {"  1.5", 1.5},  {"\t3", 3},     {"+2", 2},
      {"-1.5", -1.5}, {".5", 0.5},   {"5.", 5},      {"1e2", 100},    {"1E-1", 0.1},  {"2e+1", 20},
      {"1e", 1},      {"1e+", 1},    {"1.2.3", 1.2}, {"1.2abc", 1.2}, {"1.2 3", 1.2}, {"007", 7},
      {"V2", 0},      {"", 0},       {".", 0},       {"-", 0},        {"+.", 0},      {"e5", 0},
      {"0x10", 0},    {"inf", 0},    {"nan", 0},     {"1e-999", 0},   {"- 1", 0},     {"1,5", 1},
  };
  // The quoted text is streamed after a failure, so the failing case can be told apart among the
  // thirty.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(read_leading_number(c.text), c.expected) << '"' << c.text << '"';
  // Overflow is not clamped to 0 or to the largest double: it gives positive infinity.
  EXPECT_TRUE(std::isinf(read_leading_number("1e999")));
  EXPECT_GT(read_leading_number("1e999"), 0);
}

TEST(FoldFullWidth, TurnsFullWidthFormsIntoAsciiOnCharacterBoundaries) {
  struct Case {
    const char* name;
    Text text;
    Text expected;
  };
  // The last case ends on a lead byte with no trail byte, which must pass through unchanged rather
  // than be paired with whatever follows the text.
  const Case cases[] = {
      {"digits and point", gbk("１．２"), "1.2"},
      {"sign and exponent", gbk("－３Ｅ＋２"), "-3E+2"},
      {"letters", gbk("Ｖｖ"), "Vv"},
      {"ideographic blank", gbk("　１"), " 1"},
      {"tilde and dollar", gbk("～＄"), "~$"},
      {"other characters stay", gbk("中文１ok"), gbk("中文") + "1ok"},
      {"full-width yen has no ASCII form", gbk("￥"), gbk("￥")},
      // 隆 is B0 A3: its second byte and the next character's first byte
      // must not be read as the character A3 A3 (＃).
      {"trail byte A3", gbk("隆１"), gbk("隆") + "1"},
      {"lone lead byte at the end", "1\xA3", "1\xA3"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_full_width(c.text), c.expected) << c.name;
  // read_version_number folds before reading. An ideographic blank and a full-width plus become "
  // +2", whose blank and sign the number reading accepts, giving 2.
  EXPECT_DOUBLE_EQ(read_version_number(gbk("１．２")), 1.2);
  EXPECT_DOUBLE_EQ(read_version_number(gbk("　＋２")), 2);
}

// One table serves both the parser test and the window test, so the two must agree on which files
// produce an offer.
struct OfferCase {
  const char* name;
  Text file;
  std::optional<Text> offered;  // nullopt: no offer
  Text argument;
};

// Only the first entry tagged 135 counts, and it is compared numerically with the running version,
// 1.1. So "1.10" equals it, "1.05" is older, and an older first entry hides a newer second one. A
// difference of 5e-8 counts as equal, while 2e-7 counts as newer. The offered text keeps the raw
// form, blank or full-width digits included. The argument is whatever follows the last bar.
std::vector<OfferCase> offer_cases() {
  return {
      {"newer", "[135:1.2|x]", "1.2", "x"},
      {"same version", "[135:1.1|x]", std::nullopt, ""},
      {"same version with a zero more", "[135:1.10|x]", std::nullopt, ""},
      {"whole number", "[135:2|x]", "2", "x"},
      {"argument after the last bar", "[135:1.2|a|b]", "1.2", "b"},
      {"no bar", "[135:1.2]", std::nullopt, ""},
      {"empty argument", "[135:1.2|]", "1.2", ""},
      {"other product", "[136:9.9|x]", std::nullopt, ""},
      {"first of two entries is older", "[135:1.0|a][135:2|b]", std::nullopt, ""},
      {"first of two entries is newer", "[135:2|a][135:3|b]", "2", "a"},
      {"not a number", "[135:V2|x]", std::nullopt, ""},
      {"full-width digits", "[135:" + gbk("１．２") + "|x]", gbk("１．２"), "x"},
      {"older", "[135:1.05|x]", std::nullopt, ""},
      {"newer within the margin", "[135:1.10000005|x]", std::nullopt, ""},
      {"newer beyond the margin", "[135:1.1000002|x]", "1.1000002", "x"},
      {"blank in front", "[135: 1.2|x]", " 1.2", "x"},
      {"among other entries and lines", "[134:5|y]\r\n[135:1.3|http://dl.example/v.bin]\r\n[137:1|z]", "1.3",
       "http://dl.example/v.bin"},
      {"no closing bracket", "[135:1.2|x", std::nullopt, ""},
      {"empty file", "", std::nullopt, ""},
      {"HTML error page", "<html><body>404 Not Found</body></html>", std::nullopt, ""},
  };
}

TEST(ReadUpdateOffer, OffersOnlyANewerVersionOfTheFirstEntry) {
  for (const OfferCase& c : offer_cases()) {
    const std::optional<UpdateOffer> offer = read_update_offer(c.file);
    // An ASSERT here stops the loop before *c.offered is read for a case that wrongly got or lost
    // an offer.
    ASSERT_EQ(offer.has_value(), c.offered.has_value()) << c.name;
    if (!offer) continue;
    EXPECT_EQ(offer->offered, *c.offered) << c.name;
    EXPECT_EQ(offer->argument, c.argument) << c.name;
  }
  // The entry runs from the first tag to the first closing bracket after it, so the later stray
  // bracket is not included.
  EXPECT_EQ(cut_update_entry("junk[135:1.2|x]more]"), "1.2|x");
}

// --- the check through the window, against a server on loopback ---

class VersionCheckTest : public ::testing::Test {
 protected:
  // The server calls next_reply on its own thread. redirect_ takes the server's URL, so it must be
  // built after server_, and the member order below keeps that. mutex_ and replies_ are declared
  // before server_, so they exist before any request can arrive.
  VersionCheckTest()
      : server_([this](const test::LoopbackRequest&) { return next_reply(); }), redirect_(server_.base_url()) {}

  // Bodies of the coming answers, in order; an empty body when none is left.
  void script(std::vector<test::LoopbackReply> replies) {
    // The lock is needed because the server thread may be popping replies while a test scripts new
    // ones.
    std::lock_guard lock(mutex_);
    replies_.assign(replies.begin(), replies.end());
  }

  test::LoopbackReply next_reply() {
    std::lock_guard lock(mutex_);
    // Once the script runs out, the server keeps answering with 200 and an empty body, and the
    // check treats that as an empty answer.
    if (replies_.empty()) return test::LoopbackReply(200, "");
    test::LoopbackReply reply = replies_.front();
    replies_.pop_front();
    return reply;
  }

  bool panel_shown() { return window_.is_visible(Control::分组框_版本检测); }
  // Either the busy picture or the busy label counts as the busy state.
  bool busy_shown() {
    return window_.is_visible(Control::图片框_检测新版本) || window_.is_visible(Control::标签_更新中);
  }

  std::mutex mutex_;
  std::deque<test::LoopbackReply> replies_;
  test::LoopbackServer server_;
  test::ScopedRedirect redirect_;
  MemoryWindow window_;
};

// The busy state is the window's initial state, before any check is built.
TEST_F(VersionCheckTest, WindowOpensWithTheBusyPictureAndWithoutThePanel) {
  EXPECT_TRUE(busy_shown());
  EXPECT_FALSE(panel_shown());
}

// The Host header carries the name given to the check, port included, even though the connection
// goes to loopback.
TEST_F(VersionCheckTest, AsksTheUpdateServerForItsFile) {
  script({test::LoopbackReply(200, "[135:1.2|x]")});
  VersionCheck check(window_, "update.example:8080");
  check.check_for_update();
  const std::vector<test::LoopbackRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/gx1.txt");
  EXPECT_EQ(requests[0].header("Host"), "update.example:8080");
}

// Each case gets a fresh window and a cleared request log, so neither a shown panel nor a request
// count carries over to the next case.
TEST_F(VersionCheckTest, ShowsThePanelExactlyForANewerVersion) {
  for (const OfferCase& c : offer_cases()) {
    MemoryWindow window;
    server_.clear_requests();
    script({test::LoopbackReply(200, c.file)});
    VersionCheck check(window, "update.example");
    check.check_for_update();

    EXPECT_FALSE(window.is_visible(Control::图片框_检测新版本)) << c.name;
    EXPECT_FALSE(window.is_visible(Control::标签_更新中)) << c.name;
    ASSERT_EQ(window.is_visible(Control::分组框_版本检测), c.offered.has_value()) << c.name;
    // An empty file is asked for twice, anything else once.
    EXPECT_EQ(server_.request_count(), c.file.empty() ? 2u : 1u) << c.name;
    if (!c.offered) {
      EXPECT_EQ(check.update_argument(), "") << c.name;
      // Comparing with a fresh MemoryWindow shows the new-version label was left untouched.
      EXPECT_EQ(window.text(Control::标签_新版本), MemoryWindow().text(Control::标签_新版本)) << c.name;
      continue;
    }
    // The label shows the offered text as it was sent, so full-width digits and a leading blank
    // appear unchanged after the prefix.
    EXPECT_EQ(window.text(Control::标签_新版本), gbk("官方的新版本：V") + *c.offered) << c.name;
    EXPECT_EQ(window.text(Control::标签_旧版本), gbk("你现在的版本：V1.1")) << c.name;
    EXPECT_EQ(check.update_argument(), c.argument) << c.name;
  }
}

// 立即更新 is offered only by a build whose updater can verify an update;
// the newer version is shown either way.
TEST_F(VersionCheckTest, OffersUpdateNowOnlyWhenAnUpdateCanBeVerified) {
  // The first UpdateOptions field decides whether the update-now button is shown. The panel
  // appears in both runs.
  for (const bool can_install : {false, true}) {
    MemoryWindow window;
    script({test::LoopbackReply(200, "[135:1.2|http://dl.example/vennorick]")});
    VersionCheck check(window, "update.example", UpdateOptions{can_install, ""});
    check.check_for_update();
    EXPECT_TRUE(window.is_visible(Control::分组框_版本检测)) << can_install;
    EXPECT_EQ(window.is_visible(Control::超级按钮_立即更新), can_install) << can_install;
    EXPECT_EQ(check.can_install(), can_install);
  }
  // With default options, can_install follows update_key_built_in(), even when the host is empty.
  EXPECT_EQ(VersionCheck(window_, "").can_install(), update_key_built_in());
}

// After the updater refused an offer, the restarted program does not offer
// it again; another offer (a fixed release) still shows.
TEST_F(VersionCheckTest, AnOfferTheUpdaterRefusedIsNotShownAgain) {
  // A refusal is matched on the whole argument, not on the version: the same 1.2 at another
  // address is shown again.
  const Text refused = "http://dl.example/1.2/vennorick";
  struct Case {
    const char* name;
    std::string file;
    bool shown;
  };
  const Case cases[] = {
      {"the refused offer", "[135:1.2|" + refused + "]", false},
      {"the same version at another address", "[135:1.2|http://dl.example/1.2b/vennorick]", true},
      {"a later release", "[135:1.3|http://dl.example/1.3/vennorick]", true},
  };
  for (const Case& c : cases) {
    MemoryWindow window;
    script({test::LoopbackReply(200, c.file)});
    VersionCheck check(window, "update.example", UpdateOptions{true, refused});
    check.check_for_update();
    EXPECT_EQ(window.is_visible(Control::分组框_版本检测), c.shown) << c.name;
    EXPECT_EQ(check.update_argument().empty(), !c.shown) << c.name;
    EXPECT_FALSE(window.is_visible(Control::图片框_检测新版本)) << c.name;
  }
}

// A reply counts as empty if it has no body or begins with a zero byte. An empty reply causes
// exactly one more request, and the second reply then decides. A 404 status with the file as body
// is still read, and any non-empty answer, even an old version, ends the check.
TEST_F(VersionCheckTest, TriesASecondTimeOnlyAfterAnEmptyAnswer) {
  struct Case {
    const char* name;
    std::vector<test::LoopbackReply> replies;
    bool panel;
    std::size_t requests;
  };
  const Case cases[] = {
      {"empty, then the file", {test::LoopbackReply(200, ""), test::LoopbackReply(200, "[135:1.2|x]")}, true, 2},
      {"two empty answers",
       {test::LoopbackReply(200, ""), test::LoopbackReply(200, ""), test::LoopbackReply(200, "[135:1.2|x]")},
       false,
       2},
      {"a zero byte first",
       {test::LoopbackReply(200, std::string("\0[135:1.2|x]", 12)), test::LoopbackReply(200, "[135:1.3|y]")},
       true,
       2},
      {"error status with the file as body", {test::LoopbackReply(404, "[135:1.2|x]")}, true, 1},
      {"an old version is not asked again",
       {test::LoopbackReply(200, "[135:1.0|x]"), test::LoopbackReply(200, "[135:1.2|x]")},
       false,
       1},
  };
  for (const Case& c : cases) {
    MemoryWindow window;
    server_.clear_requests();
    script(c.replies);
    VersionCheck check(window, "update.example");
    check.check_for_update();
    EXPECT_EQ(window.is_visible(Control::分组框_版本检测), c.panel) << c.name;
    EXPECT_EQ(server_.request_count(), c.requests) << c.name;
  }
}

TEST_F(VersionCheckTest, ANeverAnsweringServerCostsOneTimeOut) {
  // never_answer makes the server hold the request without replying, so only the check's own
  // time-out can end the first attempt.
  test::LoopbackReply silent;
  silent.never_answer = true;
  script({silent, test::LoopbackReply(200, "[135:1.2|x]")});
  VersionCheck check(window_, "update.example");
  check.check_for_update();
  // The first request got no answer and was given up: the second came on a
  // connection of its own (an answered one is kept and used again, see
  // below), and its answer was taken.
  const std::vector<test::LoopbackRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Different client ports show the given-up connection was dropped rather than reused.
  EXPECT_NE(requests[1].client_port, requests[0].client_port);
  EXPECT_TRUE(panel_shown());
  EXPECT_EQ(check.update_argument(), "x");

  // The same two requests when the first is answered (empty): one connection.
  MemoryWindow window;
  server_.clear_requests();
  script({test::LoopbackReply(200, ""), test::LoopbackReply(200, "[135:1.2|y]")});
  VersionCheck answered(window, "update.example");
  answered.check_for_update();
  const std::vector<test::LoopbackRequest> kept = server_.requests();
  ASSERT_EQ(kept.size(), 2u);
  // The same client port shows an answered connection is kept for the retry.
  EXPECT_EQ(kept[1].client_port, kept[0].client_port);
  EXPECT_EQ(answered.update_argument(), "y");

  // The limit is the check's own 3 s: an answer 6 s late is given up (a
  // request without time-outs would wait for it, 20 s without data), and
  // the second attempt's answer counts.
  MemoryWindow late_window;
  server_.clear_requests();
  test::LoopbackReply late(200, "[135:1.2|late]");
  late.delay = std::chrono::seconds(6);
  script({late, test::LoopbackReply(200, "[135:1.2|second]")});
  VersionCheck late_check(late_window, "update.example");
  late_check.check_for_update();
  // The late answer is not waited for: two requests are made, and only the second request's
  // argument is taken.
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(late_check.update_argument(), "second");
}

// A file sent a byte every 50 ms never stalls, yet each attempt ends with
// the check's 3 s: the check ends and offers nothing, and the server sees
// both connections closed. Should it wait on, the server is stopped after
// a safety minute and the test fails.
TEST_F(VersionCheckTest, AServerThatTricklesOnIsGivenUpAndOffersNothing) {
  // The body goes out one byte at a time every 50 ms and never ends, so a check that only waits
  // for silence would never finish.
  test::LoopbackReply trickle(200, "[135:1.2|x]");
  trickle.trickle_pause = std::chrono::milliseconds(50);
  trickle.trickle_piece = 1;
  trickle.trickle_endless = true;
  script({trickle, trickle});
  VersionCheck check(window_, "update.example");
  std::promise<void> ended;
  // The check runs on another thread so the test can bound its wait at one minute.
  std::thread checker([&] {
    check.check_for_update();
    ended.set_value();
  });
  const bool in_time = ended.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Stopping the server ends the endless body, so join can return even after a stalled check.
  if (!in_time) server_.stop();
  checker.join();
  EXPECT_TRUE(in_time) << "the check went on until the server was stopped";
  EXPECT_EQ(server_.request_count(), 2u);
  // Both connections must be seen closed, which shows each attempt actually left the server.
  EXPECT_TRUE(server_.wait_for_departures(2, std::chrono::seconds(30)));
  EXPECT_FALSE(panel_shown());
  EXPECT_EQ(check.update_argument(), "");
}

TEST_F(VersionCheckTest, AnUnreachableServerShowsNothing) {
  // A port that was just free and is closed again.
  std::string closed;
  {
    // The server is destroyed at the end of this block, so its port is closed again before the
    // check tries it.
    test::LoopbackServer gone(test::reply_with(200, ""));
    closed = gone.base_url();
  }
  test::ScopedRedirect nowhere(closed);
  VersionCheck check(window_, "update.example");
  check.check_for_update();
  EXPECT_FALSE(busy_shown());
  EXPECT_FALSE(panel_shown());
  // A failed connection raises no message in the window, and it also clears the busy state.
  EXPECT_TRUE(window_.messages().empty());
}

TEST_F(VersionCheckTest, WithoutAHostNothingIsAsked) {
  script({test::LoopbackReply(200, "[135:9|x]")});
  // An empty host skips the request entirely, but the busy state is still cleared.
  VersionCheck check(window_, "");
  check.check_for_update();
  EXPECT_FALSE(busy_shown());
  EXPECT_FALSE(panel_shown());
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(check.update_argument(), "");
}

// The default host comes from configured_update_host(). A build without one behaves like an empty
// host, so both branches are checked.
TEST_F(VersionCheckTest, TheBuildsHostIsTheDefault) {
  script({test::LoopbackReply(200, "[135:1.2|x]")});
  VersionCheck check(window_);
  check.check_for_update();
  EXPECT_FALSE(busy_shown());
  if (configured_update_host().empty()) {
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_FALSE(panel_shown());
  } else {
    ASSERT_EQ(server_.request_count(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Host"), configured_update_host());
    EXPECT_TRUE(panel_shown());
  }
}

TEST_F(VersionCheckTest, RunsInTheBackgroundAndPublishesTheArgument) {
  script({test::LoopbackReply(200, "[135:1.2|http://dl.example/vennorick]")});
  VersionCheck check(window_, "update.example");
  // start runs the check on a background thread and reports whether that thread began.
  ASSERT_TRUE(check.start());
  // The window thread reads the argument while the check may be writing it:
  // it sees either nothing or the whole text.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop polls until the panel shows, or gives up after ten seconds so a broken check cannot
  // hang the test.
  while (!panel_shown() && std::chrono::steady_clock::now() < deadline) {
    const Text seen = check.update_argument();
    ASSERT_TRUE(seen.empty() || seen == "http://dl.example/vennorick") << seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(panel_shown());
  EXPECT_EQ(check.update_argument(), "http://dl.example/vennorick");
  EXPECT_FALSE(busy_shown());
}

TEST_F(VersionCheckTest, ACheckOutlivingItsOwnerLeavesTheWindowAlone) {
  test::LoopbackReply slow(200, "[135:1.2|x]");
  slow.delay = std::chrono::milliseconds(300);
  script({slow});
  {
    VersionCheck check(window_, "update.example");
    ASSERT_TRUE(check.start());
    // The test waits until the request has reached the server, so the check is destroyed
    // mid-request.
    ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(10)));
  }
  // The thread goes on alone; give it time to come back from the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The panel stays hidden: once its owner is gone, the thread makes no window change.
  EXPECT_FALSE(panel_shown());
}

// A window whose first call from the check holds until the test lets it go.
class HeldWindow : public MemoryWindow {
 public:
  // Every call is counted and announced, but only the first is held. It waits under the lock until
  // release, and the base call runs after the lock is dropped so later calls pass straight
  // through.
  void set_visible(Control control, bool visible) override {
    {
      std::unique_lock lock(mutex_);
      ++calls_;
      entered_.notify_all();
      if (calls_ == 1) released_.wait(lock, [this] { return released; });
    }
    MemoryWindow::set_visible(control, visible);
  }
  // This returns false if no call arrives within five seconds, so a check that never touches the
  // window fails the test instead of hanging.
  bool wait_entered() {
    std::unique_lock lock(mutex_);
    return entered_.wait_for(lock, std::chrono::seconds(5), [this] { return calls_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released = true;
    released_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable entered_, released_;
  int calls_ = 0;
  // The flag guards released_ against spurious wake-ups and against a release that arrives before
  // the wait starts.
  bool released = false;
};

TEST_F(VersionCheckTest, DestroyingTheCheckWaitsUntilItsThreadHasLeftTheWindow) {
  script({test::LoopbackReply(200, "[135:9|x]")});
  HeldWindow window;
  auto check = std::make_unique<VersionCheck>(window, "update.example");
  ASSERT_TRUE(check->start());
  ASSERT_TRUE(window.wait_entered());

  // The reset runs on another thread because destroying the check is expected to block while its
  // thread is inside the held window call.
  auto destroyed = std::async(std::launch::async, [&check] { check.reset(); });
  // After 200 ms the destruction must still be pending, which shows it waits for the window call
  // to finish.
  EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the owner went while its check was inside a window call";
  window.release();
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The count is taken once destruction has finished and is checked again after 100 ms. An
  // unchanged count shows the thread made no window call after its owner was gone.
  const int calls = window.calls();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(window.calls(), calls) << "no window call after the owner has gone";
  // The entry tagged 135 with version 9 would have produced an offer, so the hidden panel shows
  // the result was never applied to the window.
  EXPECT_FALSE(window.is_visible(Control::分组框_版本检测));
}

}  // namespace
}  // namespace vennorick
