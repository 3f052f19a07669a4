// The check of sources (collect/source_check.h), shared by `vennorick-cli
// sources --check` and the window's 检测来源: each source asked once, its
// status judged, results in the order asked, each reported as it ends, and
// the job that runs a check on a thread of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "collect/source_catalogue.h"
#include "collect/source_check.h"
#include "net/http_request.h"
#include "tests/support/loopback_server.h"
#include "tests/support/suggestion_fixture.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using test::ServiceMode;
using test::SuggestionFixture;

TEST(SourceCheck, TheStatusSaysHowTheOneAttemptWent) {
  HttpOutcome answered;
  answered.status = 200;
  AttemptCounts usable;
  usable.usable = 1;
  EXPECT_EQ(check_status(usable, answered, 3), "ok");
  EXPECT_EQ(check_status(usable, answered, 0), "empty");
  EXPECT_EQ(check_status(AttemptCounts{}, answered, 0), "failed:unusable");
  AttemptCounts blocked;
  blocked.blocked = 1;
  EXPECT_EQ(check_status(blocked, answered, 0), "blocked");
  HttpOutcome error = answered;
  error.status = 503;
  EXPECT_EQ(check_status(AttemptCounts{}, error, 0), "failed:http-503");
  const std::pair<HttpFailure, const char*> failures[] = {
      {HttpFailure::no_connection, "failed:no-connection"},
      {HttpFailure::timed_out, "failed:timeout"},
      {HttpFailure::too_large, "failed:too-large"},
      {HttpFailure::aborted, "failed:error"},
      {HttpFailure::other, "failed:error"},
  };
  for (const auto& [failure, status] : failures) {
    HttpOutcome outcome;
    outcome.failure = failure;
    EXPECT_EQ(check_status(AttemptCounts{}, outcome, 0), status);
  }
}

TEST(SourceCheck, EachSourceIsAskedOnceAndJudged) {
  SuggestionFixture services;
  services.set_mode(2, ServiceMode::server_error);  // sogou
  services.set_mode(35, ServiceMode::captcha);      // zhihu
  services.set_mode(38, ServiceMode::no_marker);    // google
  services.set_suggester([](int row, const std::string& seed, int) {
    if (row == 42) return std::vector<std::string>{};  // yandex: JSON without suggestions
    return SuggestionFixture::default_suggestions(row, seed);
  });
  std::mutex mutex;
  std::multiset<int> reported;
  SourceCheckOptions options;
  options.workers = 3;
  options.on_checked = [&](const SourceCheck& check) {
    std::lock_guard hold(mutex);
    reported.insert(check.order);
  };
  const std::vector<int> orders = {42, 1, 2, 35, 38, 30};
  const std::vector<SourceCheck> checks = check_sources(orders, gbk("手机"), options);

  const std::vector<std::string> statuses = {"empty", "ok", "failed:http-500", "blocked", "failed:unusable", "ok"};
  ASSERT_EQ(checks.size(), orders.size());
  for (std::size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(source_row(orders[i]).name);
    EXPECT_EQ(checks[i].order, orders[i]);
    EXPECT_EQ(checks[i].status, statuses[i]);
    EXPECT_EQ(checks[i].suggestions, statuses[i] == "ok" ? 4 : 0);
    EXPECT_GE(checks[i].milliseconds, 0);
    EXPECT_EQ(services.request_count(orders[i]), 1);
  }
  EXPECT_EQ(reported, std::multiset<int>(orders.begin(), orders.end()));
  for (const auto& request : services.requests()) EXPECT_EQ(request.seed, "手机");
  EXPECT_EQ(services.unmatched_requests(), 0);
}

TEST(SourceCheck, NoConnectionIsAFailure) {
  test::ScopedRedirect nowhere("http://127.0.0.1:1");  // nothing listens on port 1
  const std::vector<SourceCheck> checks = check_sources({1, 23}, gbk("手机"));
  ASSERT_EQ(checks.size(), 2u);
  for (const SourceCheck& check : checks) EXPECT_EQ(check.status, "failed:no-connection");
}

TEST(SourceCheck, AJobChecksOnAThreadOfItsOwnAndCanBeCancelled) {
  SuggestionFixture services;
  services.hold_answers(true);
  SourceCheckJob job;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SourceCheck> done;
  bool ended = false;
  int reported = 0;
  ASSERT_TRUE(job.start(
      {1, 3}, gbk("连衣裙"), 0,
      [&](const SourceCheck&) {
        std::lock_guard hold(mutex);
        ++reported;
      },
      [&](const std::vector<SourceCheck>& checks) {
        std::lock_guard hold(mutex);
        done = checks;
        ended = true;
        changed.notify_all();
      }));
  // start() has returned with the answers still held.
  EXPECT_TRUE(job.running());
  EXPECT_FALSE(job.start({1}, gbk("x"), 0, nullptr, nullptr));  // one at a time
  ASSERT_TRUE(services.wait_for_in_flight(2, 10s));
  services.hold_answers(false);
  {
    std::unique_lock hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, 10s, [&] { return ended; }));
    EXPECT_EQ(reported, 2);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, "ok");
    EXPECT_EQ(done[1].status, "ok");
  }
  EXPECT_EQ(services.requests()[0].seed, "连衣裙");

  // A check held up by services that never answer ends when cancelled,
  // and says nothing more.
  services.set_mode(0, ServiceMode::never);
  services.clear();
  {
    std::lock_guard hold(mutex);
    ended = false;
    reported = 0;
  }
  ASSERT_TRUE(job.start(
      {1, 2, 3}, gbk("手机"), 0,
      [&](const SourceCheck&) {
        std::lock_guard hold(mutex);
        ++reported;
      },
      [&](const std::vector<SourceCheck>&) {
        std::lock_guard hold(mutex);
        ended = true;
      }));
  ASSERT_TRUE(services.wait_for_requests(3, 10s));
  // The requests under way are cut off: cancel() returns although the
  // services never answer.
  job.cancel();
  EXPECT_FALSE(job.running());
  std::lock_guard hold(mutex);
  EXPECT_FALSE(ended);
  EXPECT_EQ(reported, 0);
}

}  // namespace
}  // namespace vennorick
