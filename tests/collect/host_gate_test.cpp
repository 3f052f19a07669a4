// Polite collection: the limits per host as the services see them, pauses
// after refusals (Retry-After, captcha redirects, 429 and 503), giving a
// source up, and stops while hosts are paused or busy. The services are a
// loopback server of the test's own that answers Baidu, Sogou and Taobao's
// two rows (one host) by the Host header, and counts the requests under way
// per host as it serves them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collect/collection_run.h"
#include "collect/host_gate.h"
#include "collect/source_catalogue.h"
#include "concurrency/threads.h"
#include "session/seed_source.h"
#include "session/source_selection.h"
#include "tests/support/loopback_server.h"
#include "tests/support/suggestion_fixture.h"
#include "tests/support/temp_keyword_store.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LoopbackReply;
using test::LoopbackRequest;
using test::SuggestionFixture;

constexpr int baidu = 1, sogou = 2, taobao = 14, taobao_c2c = 19;

// ---- Retry-After ---------------------------------------------------------

TEST(RetryAfter, SecondsAndHttpDatesInEveryForm) {
  // Sun, 06 Nov 1994 08:49:37 GMT, as RFC 9110 writes it.
  const auto date = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) + 8h + 49min + 37s;
  const auto now = date - 90s;
  struct Case {
    const char* value;
    std::optional<std::chrono::milliseconds> expected;
  };
  const Case cases[] = {
      {"0", 0ms},
      {"1", 1000ms},
      {" 120 ", 120000ms},
      {"99999999999", std::chrono::milliseconds(24h)},  // bounded; the pause is bounded again
      {"Sun, 06 Nov 1994 08:49:37 GMT", 90000ms},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 90000ms},
      {"Sun Nov  6 08:49:37 1994", 90000ms},
      {"Sun, 06 Nov 1994 08:48:07 GMT", 0ms},  // the past: at once
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 GMT", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_retry_after(c.value, now), c.expected);
  }
}

// ---- the gate alone --------------------------------------------------------

TEST(HostGate, SlotsIntervalsAndPausesOfOneHost) {
  RunControl control;
  RequestLimits limits;
  limits.per_host = 2;
  limits.interval_ms = 3600 * 1000;  // an hour: never over while the test runs
  limits.jitter_ms = 1000;
  limits.first_pause_ms = 3600 * 1000;
  HostGate gate(limits, all_sources(), control);
  const int t1 = taobao - 1, t2 = taobao_c2c - 1;  // one host
  HostGate::Ticket a, b;
  Clock::time_point ready_at;
  const Clock::time_point before = Clock::now();
  ASSERT_EQ(gate.enter(t1, a, ready_at), HostGate::Entry::go);
  // The other row of the same host rests for the interval and a share of
  // the jitter after the first request's start.
  ASSERT_EQ(gate.enter(t2, b, ready_at), HostGate::Entry::wait);
  EXPECT_GE(ready_at, before + 1h);
  EXPECT_LE(ready_at, Clock::now() + 1h + 1s);
  // Another host is not affected.
  HostGate::Ticket c;
  ASSERT_EQ(gate.enter(sogou - 1, c, ready_at), HostGate::Entry::go);
  // A refusal pauses the host; a refusal of a request sent before the
  // pause began is covered by it and counts no second pause.
  HostAnswer refused;
  refused.refused = true;
  EXPECT_EQ(gate.answered(t1, a, refused), HostGate::Verdict::ask_later);
  EXPECT_EQ(gate.enter(t2, b, ready_at), HostGate::Entry::paused);
  EXPECT_EQ(gate.again(t1, a, ready_at), HostGate::Entry::paused);
  gate.leave(a);
  gate.leave(c);
  const RunTotals totals = control.totals();
  EXPECT_EQ(totals.sources[static_cast<std::size_t>(t1)].pauses, 1);
  EXPECT_EQ(totals.sources[static_cast<std::size_t>(t2)].pauses, 0);
  EXPECT_TRUE(totals.sources[static_cast<std::size_t>(t1)].paused);
  EXPECT_TRUE(totals.sources[static_cast<std::size_t>(t2)].paused) << "its host is paused";
  EXPECT_FALSE(totals.sources[static_cast<std::size_t>(sogou - 1)].paused);
}

TEST(HostGate, NoMoreRequestsAtOnceThanTheLimitAndAWaitEndsAtACut) {
  RunControl control;
  RequestLimits limits;
  limits.per_host = 3;
  HostGate gate(limits, all_sources(), control);
  std::vector<HostGate::Ticket> tickets(3);
  Clock::time_point ready_at;
  for (auto& t : tickets) ASSERT_EQ(gate.enter(baidu - 1, t, ready_at), HostGate::Entry::go);
  HostGate::Ticket fourth;
  ASSERT_EQ(gate.enter(baidu - 1, fourth, ready_at), HostGate::Entry::wait);
  EXPECT_EQ(ready_at, Clock::time_point::max());
  // A leave frees a slot and wakes a waiter.
  const int source[] = {baidu - 1};
  EXPECT_EQ(gate.changes(source), 0u);
  std::thread leaver([&] { gate.leave(tickets[0]); });
  gate.wait(Clock::time_point::max(), source, 0);
  leaver.join();
  ASSERT_EQ(gate.enter(baidu - 1, fourth, ready_at), HostGate::Entry::go);
  // Full again: a waiter is released by the cut, not by a slot.
  control.attach_gate(&gate);
  std::thread cutter([&] { control.cut_requests(); });
  gate.wait(Clock::time_point::max(), source, gate.changes(source));
  cutter.join();
  EXPECT_TRUE(control.cut.load());
  control.attach_gate(nullptr);
}

// ---- the services ----------------------------------------------------------

// One request as the services saw it.
struct Served {
  int row = 0;  // 0: the captcha page
  std::string host;
  std::string seed;
  Clock::time_point at;
};

// Answers rows 1, 2, 14 and 19 and the captcha host; a policy may answer
// otherwise (nth: the row's request number from 1). Counts the requests
// under way per host while each is answered, and the most seen at once.
class PoliteServices {
 public:
  using Policy = std::function<std::optional<LoopbackReply>(int row, int nth)>;

  PoliteServices()
      : server_([this](const LoopbackRequest& request) { return serve(request); }), redirect_(server_.base_url()) {}
  ~PoliteServices() { stop(); }

  void set_policy(Policy policy) {
    std::lock_guard hold(mutex_);
    policy_ = std::move(policy);
  }
  // Each answer of a host waits until `count` requests are under way at
  // it, at most `longest` (so that the test sees a limit reached, not a
  // pace). stop() ends every wait.
  void hold_until(const std::map<std::string, int>& counts, std::chrono::milliseconds longest) {
    std::lock_guard hold(mutex_);
    hold_counts_ = counts;
    hold_longest_ = longest;
  }
  std::vector<Served> served() const {
    std::lock_guard hold(mutex_);
    return served_;
  }
  int count(int row) const {
    std::lock_guard hold(mutex_);
    return static_cast<int>(
        std::count_if(served_.begin(), served_.end(), [&](const Served& s) { return s.row == row; }));
  }
  int most_at_once(const std::string& host) const {
    std::lock_guard hold(mutex_);
    auto at = most_.find(host);
    return at == most_.end() ? 0 : at->second;
  }
  bool wait_for(int row, int count, std::chrono::milliseconds timeout) {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, timeout, [&] {
      return std::count_if(served_.begin(), served_.end(), [&](const Served& s) { return s.row == row; }) >= count;
    });
  }
  void stop() {
    {
      std::lock_guard hold(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }

 private:
  static std::string param(const std::string& query, const std::string& name) {
    const std::string key = name + "=";
    std::size_t at = 0;
    while (at < query.size()) {
      const std::size_t end = std::min(query.find('&', at), query.size());
      if (query.compare(at, key.size(), key) == 0)
        return SuggestionFixture::percent_decode(query.substr(at + key.size(), end - at - key.size()));
      at = end + 1;
    }
    return {};
  }

  LoopbackReply serve(const LoopbackRequest& request) {
    const std::string host = request.header("Host");
    int row = 0;
    std::string seed;
    if (host == "sp0.baidu.com") {
      row = baidu, seed = param(request.query, "wd");
    } else if (host == "www.sogou.com") {
      row = sogou, seed = param(request.query, "key");
    } else if (host == "suggest.taobao.com") {
      row = request.target.find("jsonp916") != std::string::npos ? taobao : taobao_c2c;
      seed = param(request.query, "q");
    } else if (host != "wappass.baidu.com") {
      return LoopbackReply(404, "unknown host " + host);
    }
    std::unique_lock hold(mutex_);
    const int nth =
        static_cast<int>(std::count_if(served_.begin(), served_.end(), [&](const Served& s) { return s.row == row; })) +
        1;
    served_.push_back({row, host, seed, Clock::now()});
    int& now_at_host = in_flight_[host];
    ++now_at_host;
    most_[host] = std::max(most_[host], now_at_host);
    changed_.notify_all();
    if (auto at = hold_counts_.find(host); at != hold_counts_.end()) {
      const int count = at->second;
      changed_.wait_for(hold, hold_longest_, [&] { return stopping_ || in_flight_[host] >= count; });
    }
    --in_flight_[host];
    std::optional<LoopbackReply> reply = policy_ ? policy_(row, nth) : std::nullopt;
    hold.unlock();
    if (reply) return *reply;
    if (row == 0) return LoopbackReply(200, "<html>captcha</html>", {{"Content-Type", "text/html"}});
    return LoopbackReply(200, SuggestionFixture::answer_for(row, seed, {seed + " " + std::to_string(row)}));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Policy policy_;
  std::map<std::string, int> hold_counts_;
  std::chrono::milliseconds hold_longest_{0};
  bool stopping_ = false;
  std::vector<Served> served_;
  std::map<std::string, int> in_flight_;
  std::map<std::string, int> most_;
  // Last: the server's threads may serve as soon as it is made.
  test::LoopbackServer server_;
  test::ScopedRedirect redirect_;
};

// Keeps the end of a run and lets a test wait for it.
class EndSink final : public RunSink {
 public:
  void rows_recorded(const RecordedRows& rows) override {
    std::lock_guard hold(mutex_);
    for (const Text& k : rows.keywords) keywords_.push_back(utf8_from_gbk(k));
  }
  void run_ended(const RunTotals& totals, bool closing) override {
    {
      std::lock_guard hold(mutex_);
      ended_ = totals;
      closing_ = closing;
    }
    changed_.notify_all();
  }
  bool wait_for_end(std::chrono::milliseconds timeout) {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, timeout, [&] { return ended_.has_value(); });
  }
  RunTotals ended() {
    std::lock_guard hold(mutex_);
    return *ended_;
  }
  std::vector<std::string> keywords() {
    std::lock_guard hold(mutex_);
    return keywords_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<RunTotals> ended_;
  bool closing_ = false;
  std::vector<std::string> keywords_;
};

// A run of seeds at the rows, on its own thread.
class PoliteRun {
 public:
  PoliteRun(int seeds, const std::vector<int>& rows, const RequestLimits& limits, int workers = 30)
      : seeds_(numbered(seeds)), selection_(static_cast<int>(all_sources().size())) {
    for (int row : rows) selection_.set(row - 1, true);
    input_.limits = limits;
    run_limits_.workers = workers;
    run_limits_.stop_grace = 200ms;
  }
  ~PoliteRun() {
    if (driver_.joinable()) driver_.join();
    delete_lock(lock_);
  }

  void start() {
    driver_ = std::thread([this] { run_collection(input_, control, run_limits_); });
  }
  // Runs to its end; false when it did not end within the safety limit.
  bool run_to_end(std::chrono::milliseconds safety = 120s) {
    if (!driver_.joinable()) start();
    const bool ended = sink.wait_for_end(safety);
    if (ended) driver_.join();
    return ended;
  }
  SourceStats stats(int row) { return sink.ended().sources[static_cast<std::size_t>(row - 1)]; }

  RunControl control;
  EndSink sink;

 private:
  static std::vector<Text> numbered(int n) {
    std::vector<Text> seeds;
    for (int i = 0; i < n; ++i) seeds.push_back("s" + std::to_string(i));
    return seeds;
  }

  SeedVector seeds_;
  SourceSelection selection_;
  test::TempKeywordStore store_;
  LockHandle lock_ = create_lock();
  CollectionInput input_{seeds_, selection_, store_.table(), lock_, sink, {}};
  RunLimits run_limits_;
  std::thread driver_;
};

// ---- limits per host, as the services see them -----------------------------

TEST(PoliteCollection, NoHostEverHasMoreRequestsAtOnceThanItsLimit) {
  reset_source_catalogue();
  // Sogou's own limit from a source file stands before the run's.
  std::string error;
  ASSERT_TRUE(load_user_sources_text("[[source]]\nname = \"sogou\"\nper_host = 1\n", "polite.toml", error)) << error;
  {
    PoliteServices services;
    services.hold_until({{"sp0.baidu.com", 3}, {"suggest.taobao.com", 3}}, 300ms);
    RequestLimits limits;
    limits.per_host = 3;
    PoliteRun run(40, {baidu, sogou, taobao, taobao_c2c}, limits);
    ASSERT_TRUE(run.run_to_end());
    EXPECT_EQ(services.count(baidu), 40);
    EXPECT_EQ(services.count(sogou), 40);
    EXPECT_EQ(services.count(taobao) + services.count(taobao_c2c), 80);
    EXPECT_EQ(services.most_at_once("sp0.baidu.com"), 3);
    EXPECT_EQ(services.most_at_once("suggest.taobao.com"), 3) << "two rows, one host, one limit";
    EXPECT_EQ(services.most_at_once("www.sogou.com"), 1);
    EXPECT_EQ(run.sink.ended().seeds_done, 40);
    EXPECT_EQ(run.sink.keywords().size(), 4u * 40u);
  }
  reset_source_catalogue();
}

// ---- pauses ----------------------------------------------------------------

struct RefusalCase {
  const char* name;
  int status;
  const char* retry_after;  // "": none
  std::chrono::milliseconds least_gap;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// The first answer refuses; its Retry-After is the pause (the first pause
// without it would be ten minutes), and then the seed is asked again.
TEST_P(Refusals, RetryAfterIsThePause) {
  const RefusalCase& c = GetParam();
  PoliteServices services;
  services.set_policy([&](int row, int nth) -> std::optional<LoopbackReply> {
    if (row != baidu || nth != 1) return std::nullopt;
    test::HeaderList headers;
    if (*c.retry_after) headers.emplace_back("Retry-After", c.retry_after);
    return LoopbackReply(c.status, "slow down", headers);
  });
  RequestLimits limits;
  limits.first_pause_ms = 10 * 60 * 1000;
  PoliteRun run(1, {baidu, sogou}, limits);
  ASSERT_TRUE(run.run_to_end()) << "the pause outlasted its Retry-After";
  const SourceStats s = run.stats(baidu);
  EXPECT_EQ(s.requests, 2);
  EXPECT_EQ(s.pauses, 1);
  EXPECT_EQ(s.blocked, c.status == 429 ? 1 : 0);
  EXPECT_EQ(s.http_errors, c.status == 503 ? 1 : 0);
  EXPECT_EQ(s.recorded, 1);
  EXPECT_FALSE(s.given_up);
  EXPECT_FALSE(s.paused);
  EXPECT_EQ(run.stats(sogou).pauses, 0);
  EXPECT_EQ(run.sink.ended().seeds_done, 1);
  const std::vector<Served> served = services.served();
  std::vector<Clock::time_point> at;
  for (const Served& s : served)
    if (s.row == baidu) at.push_back(s.at);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_GE(at[1] - at[0], c.least_gap);
}

INSTANTIATE_TEST_SUITE_P(PoliteCollection, Refusals,
                         ::testing::Values(RefusalCase{"too_many_requests_one_second", 429, "1", 1000ms},
                                           RefusalCase{"unavailable_at_once", 503, "0", 0ms},
                                           RefusalCase{"a_date_in_the_past", 429, "Wed, 21 Oct 2015 07:28:00 GMT",
                                                       0ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// Baidu's first answer redirects to its captcha page: the host pauses (a
// short first pause here), the other source and seeds go on, and the seed
// is asked again after the pause.
TEST(PoliteCollection, ACaptchaRedirectPausesTheHostAndTheRunGoesOn) {
  PoliteServices services;
  services.set_policy([](int row, int nth) -> std::optional<LoopbackReply> {
    if (row != baidu || nth != 1) return std::nullopt;
    return LoopbackReply(302, "", {{"Location", "https://wappass.baidu.com/static/captcha/tuxing.html?ak=1"}});
  });
  RequestLimits limits;
  limits.first_pause_ms = 50;
  PoliteRun run(3, {baidu, sogou}, limits, 1);
  ASSERT_TRUE(run.run_to_end());
  const SourceStats s = run.stats(baidu);
  EXPECT_EQ(s.pauses, 1);
  EXPECT_EQ(s.blocked, 1);
  EXPECT_EQ(s.requests, 4) << "three seeds and the one asked again";
  EXPECT_EQ(s.recorded, 3);
  EXPECT_FALSE(s.given_up);
  EXPECT_EQ(run.stats(sogou).recorded, 3);
  EXPECT_EQ(services.count(0), 1) << "the captcha page";
  EXPECT_EQ(run.sink.ended().seeds_done, 3);
  std::vector<std::string> keywords = run.sink.keywords();
  std::sort(keywords.begin(), keywords.end());
  EXPECT_EQ(keywords, (std::vector<std::string>{"s0 1", "s0 2", "s1 1", "s1 2", "s2 1", "s2 2"}));
}

// A host that refuses every request: three pauses (1, 2, 4 ms), then the
// source is given up and the rest of its requests are skipped and counted;
// the other source is asked for every seed.
TEST(PoliteCollection, AfterThreePausesASourceIsGivenUpAndTheRestSkipped) {
  PoliteServices services;
  services.set_policy([](int row, int) -> std::optional<LoopbackReply> {
    if (row != baidu) return std::nullopt;
    return LoopbackReply(429, "Too Many Requests");
  });
  RequestLimits limits;
  limits.first_pause_ms = 1;
  PoliteRun run(6, {baidu, sogou}, limits, 1);
  ASSERT_TRUE(run.run_to_end());
  const SourceStats s = run.stats(baidu);
  EXPECT_EQ(s.requests, 3);
  EXPECT_EQ(s.blocked, 3);
  EXPECT_EQ(s.pauses, 3);
  EXPECT_TRUE(s.given_up);
  EXPECT_FALSE(s.paused);
  EXPECT_EQ(s.skipped, 6) << "the first seed's next ask and the five other seeds";
  EXPECT_EQ(services.count(baidu), 3);
  EXPECT_EQ(services.count(sogou), 6);
  EXPECT_EQ(run.stats(sogou).recorded, 6);
  EXPECT_EQ(run.sink.ended().seeds_done, 6);
}

// A stop while a host is paused for ten minutes: the seeds waiting for it
// hold no worker (two here, and every seed reaches the other source), and
// the run ends at the stop without waiting for the pause.
TEST(PoliteCollection, AStopWhileAHostIsPausedEndsTheRun) {
  PoliteServices services;
  services.set_policy([](int row, int) -> std::optional<LoopbackReply> {
    if (row != baidu) return std::nullopt;
    return LoopbackReply(429, "Too Many Requests");
  });
  RequestLimits limits;
  limits.first_pause_ms = 10 * 60 * 1000;
  PoliteRun run(50, {baidu, sogou}, limits, 2);
  run.start();
  ASSERT_TRUE(services.wait_for(sogou, 50, 60s)) << "the workers waited for the paused host";
  EXPECT_FALSE(run.sink.wait_for_end(0ms)) << "the run ended before its seeds had been asked at the paused host";
  run.control.request_stop();
  ASSERT_TRUE(run.run_to_end()) << "the stopped run waited for the pause";
  const RunTotals totals = run.sink.ended();
  const SourceStats s = totals.sources[baidu - 1];
  EXPECT_EQ(s.pauses, 1);
  EXPECT_TRUE(s.paused);
  EXPECT_FALSE(s.given_up);
  EXPECT_LE(services.count(baidu), 2) << "the requests under way when the host refused";
  // Parked seeds are not done; a task still running at the stop ends its
  // seed without the paused host, as a stopped seed does.
  EXPECT_LE(totals.seeds_done, 2) << "seeds waiting for the paused host counted done";
}

// A host that never answers, one request at a time: the other workers
// wait for its slot. A stop gives them the grace, and its cut ends the
// request and the waits alike.
TEST(PoliteCollection, AStopsCutEndsTheWaitsForASlot) {
  PoliteServices services;
  services.hold_until({{"sp0.baidu.com", 1000}}, 10min);  // not answered before the services stop
  RequestLimits limits;
  limits.per_host = 1;
  PoliteRun run(5, {baidu}, limits, 5);
  run.start();
  ASSERT_TRUE(services.wait_for(baidu, 1, 60s));
  run.control.request_stop();
  const bool ended = run.run_to_end(120s);
  if (!ended) services.stop();
  ASSERT_TRUE(ended) << "a wait for a slot outlived the stop";
  EXPECT_TRUE(run.control.cut.load());
  EXPECT_EQ(services.count(baidu), 1);
  EXPECT_EQ(run.stats(baidu).requests, 1);
  EXPECT_EQ(run.stats(baidu).other_failures, 1) << "cut off";
}

}  // namespace
}  // namespace vennorick
