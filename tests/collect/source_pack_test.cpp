// The source pack against the loopback services, and what each request
// came to: counted per attempt (answered, HTTP errors, blocked, usable,
// failures by kind) and summed per source over a collection run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "collect/collection_run.h"
#include "collect/run_control.h"
#include "collect/source_catalogue.h"
#include "collect/suggestion_extraction.h"
#include "concurrency/threads.h"
#include "net/http_request.h"
#include "session/seed_source.h"
#include "session/source_selection.h"
#include "tests/support/loopback_server.h"
#include "tests/support/suggestion_fixture.h"
#include "tests/support/temp_keyword_store.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using test::ServiceMode;
using test::ServiceRequest;
using test::SuggestionFixture;

// The program holds texts as GBK, so UTF-8 expectations are converted before they are compared.
std::vector<Text> as_gbk(const std::vector<std::string>& texts) {
  std::vector<Text> out;
  for (const std::string& t : texts) out.push_back(gbk(t));
  return out;
}

TEST(SourcePack, EveryPackServiceIsAskedTheWayItExpectsAndRead) {
  SuggestionFixture services;
  const std::string seed = "连衣裙 a&b=c";
  const Text kw_utf8 = url_encode(gbk(seed), true);
  const Text kw_gbk = url_encode(gbk(seed), false);
  // Suggestions with what a marker cut gets wrong: quotes, a backslash, a
  // slash escaped, a character outside the BMP (kept: GB18030 holds it).
  services.set_suggester([](int row, const std::string& s, int) {
    std::vector<std::string> offer = SuggestionFixture::default_suggestions(row, s);
    if (row != 29) offer.push_back("\\\"q\\\" a\\\\b 1/2");  // JSON text: "q" a\b 1/2
    return offer;
  });
  // The fixture knows one service for each catalogue source; subspan(22) skips the 22 check-box
  // rows.
  ASSERT_EQ(all_sources().size(), static_cast<std::size_t>(SuggestionFixture::service_rows));
  for (const SuggestionSource& source : all_sources().subspan(22)) {
    SCOPED_TRACE("row " + std::to_string(source.order) + " " + source.name);
    ASSERT_EQ(SuggestionFixture::service_name(source.order), source.name);
    services.clear();
    HttpRequest request;
    AttemptCounts counts;
    // The answer comes back as text, and the attempt counts are filled through the last pointer.
    const Text answer = fetch_source_answer(source, kw_utf8, kw_gbk, request, nullptr, &counts);

    // A request that no fixture service recognised would mean the source built a wrong URL or
    // method.
    ASSERT_EQ(services.unmatched_requests(), 0) << "a request no service understands";
    std::vector<ServiceRequest> seen = services.requests_for(source.order);
    ASSERT_EQ(seen.size(), 1u);
    const ServiceRequest& r = seen[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.keyword, kw_utf8);
    EXPECT_EQ(r.seed, seed);
    EXPECT_EQ(r.user_agent, source.user_agent);
    EXPECT_NE(r.user_agent.find("Chrome/131"), std::string::npos);
    // Only the source with a fixed referer_url sends a Referer; every other pack source sends
    // none.
    EXPECT_EQ(r.referer, source.name == "douyin" ? "https://www.douyin.com/" : "");
    // One request that is usable at once.
    EXPECT_EQ(counts.requests, 1);
    EXPECT_EQ(counts.usable, 1);

    std::vector<std::string> expected = SuggestionFixture::default_suggestions(source.order, seed);
    if (source.order != 29) expected.push_back("\"q\" a\\b 1/2");
    EXPECT_EQ(suggestions_from_answer(source, answer), as_gbk(expected));
  }
}

TEST(SourcePack, AnUnusableJsonAnswerIsAskedTwice) {
  SuggestionFixture services;
  // Each attempt's number becomes its only suggestion, so the text read shows which attempt
  // supplied the answer.
  services.set_suggester([](int, const std::string&, int attempt) {
    return std::vector<std::string>{"attempt " + std::to_string(attempt)};
  });
  // Set for 0, the mode reaches every pack service asked in the loop below.
  services.set_mode(0, ServiceMode::no_marker_once);
  for (const SuggestionSource& source : all_sources().subspan(22)) {
    SCOPED_TRACE(source.name);
    services.clear();
    HttpRequest request;
    AttemptCounts counts;
    const Text answer = fetch_source_answer(source, "s", "s", request, nullptr, &counts);
    // The first answer lacks its marker and is not usable, so the source is asked once more, and
    // the second answer is the one read.
    EXPECT_EQ(services.request_count(source.order), 2);
    EXPECT_EQ(counts.requests, 2);
    EXPECT_EQ(counts.usable, 1);
    EXPECT_EQ(suggestions_from_answer(source, answer), std::vector<Text>{"attempt 2"});
  }
}

// One attempt each, in every way a request can end.
TEST(SourcePack, EachAttemptIsCountedByHowItEnded) {
  SuggestionFixture services;
  struct Case {
    const char* source;
    ServiceMode mode;
    int timeout_ms;  // 0: the usual
    bool refused;    // the testing aid points at a port nobody listens on
    AttemptCounts expected;
  };
  // Each case is one attempt, so requests is always 1; status 0 means no HTTP status arrived.
  auto counts = [](int answered, int no_connection, int timed_out, int http_errors, int blocked, int usable,
                   long status) {
    AttemptCounts c;
    c.requests = 1;
    c.answered = answered;
    c.no_connection = no_connection;
    c.timed_out = timed_out;
    c.http_errors = http_errors;
    c.blocked = blocked;
    c.usable = usable;
    c.last_status = status;
    return c;
  };
  // An empty answer is answered but not usable; a 500 is an HTTP error; a 429 is blocked; no
  // answer within 300 ms is timed out; a refused port is no connection.
  const Case cases[] = {
      {"quark", ServiceMode::normal, 0, false, counts(1, 0, 0, 0, 0, 1, 200)},
      {"quark", ServiceMode::empty, 0, false, counts(1, 0, 0, 0, 0, 0, 200)},
      {"quark", ServiceMode::server_error, 0, false, counts(1, 0, 0, 1, 0, 0, 500)},
      {"quark", ServiceMode::captcha, 0, false, counts(1, 0, 0, 0, 1, 0, 429)},
      {"quark", ServiceMode::never, 300, false, counts(0, 0, 1, 0, 0, 0, 0)},
      {"quark", ServiceMode::normal, 0, true, counts(0, 1, 0, 0, 0, 0, 0)},
      // Redirected to the captcha host (which the fixture does not know: 404).
      {"baidu-pc", ServiceMode::captcha, 0, false, counts(1, 0, 0, 0, 1, 0, 404)},
      {"baidu", ServiceMode::captcha, 0, false, counts(1, 0, 0, 0, 1, 0, 404)},
      {"so360-json", ServiceMode::captcha, 0, false, counts(1, 0, 0, 0, 1, 0, 404)},
      {"jd-json", ServiceMode::captcha, 0, false, counts(1, 0, 0, 0, 1, 0, 404)},
      {"tmall-json", ServiceMode::captcha, 0, false, counts(1, 0, 0, 0, 1, 0, 404)},
      // A punish page in a 200 answer, a captcha answer that is JSON.
      {"taobao-json", ServiceMode::captcha, 0, false, counts(1, 0, 0, 0, 1, 0, 200)},
      {"zhihu", ServiceMode::captcha, 0, false, counts(1, 0, 0, 0, 1, 0, 200)},
  };
  for (const Case& c : cases) {
    const SuggestionSource* source = source_by_name(c.source);
    ASSERT_NE(source, nullptr);
    SCOPED_TRACE(std::string(c.source) + " mode " + std::to_string(static_cast<int>(c.mode)) +
                 (c.refused ? " refused" : ""));
    services.set_mode(0, c.mode);
    // The redirect lives in the optional, so it ends with each pass of the loop.
    std::optional<test::ScopedRedirect> refused;
    if (c.refused) refused.emplace("http://127.0.0.1:1");
    HttpRequest request;
    // Only the service that never answers gets a short timeout, so the case does not wait the
    // usual time.
    if (c.timeout_ms > 0) request.set_timeouts(c.timeout_ms);
    AttemptCounts got;
    // The final 1 limits the fetch to a single attempt, so the counts show how that one attempt
    // ended.
    const Text answer = fetch_source_answer(*source, "s", "s", request, nullptr, &got, 1);
    EXPECT_EQ(got.requests, c.expected.requests);
    EXPECT_EQ(got.answered, c.expected.answered);
    EXPECT_EQ(got.no_connection, c.expected.no_connection);
    EXPECT_EQ(got.timed_out, c.expected.timed_out);
    EXPECT_EQ(got.http_errors, c.expected.http_errors);
    EXPECT_EQ(got.blocked, c.expected.blocked);
    EXPECT_EQ(got.usable, c.expected.usable);
    EXPECT_EQ(got.last_status, c.expected.last_status);
    // An unusable answer must give no suggestions.
    if (c.expected.usable == 0) {
      EXPECT_TRUE(suggestions_from_answer(*source, answer).empty());
    }
  }
  services.stop();
}

// Collects what a run tells its sink.
class CountingSink final : public RunSink {
 public:
  void rows_recorded(const RecordedRows& rows) override {
    std::lock_guard hold(mutex_);
    recorded_[rows.source.name] += static_cast<long long>(rows.keywords.size());
  }
  // Keeps the totals from the end of the run; the second argument is not used.
  void run_ended(const RunTotals& totals, bool) override {
    std::lock_guard hold(mutex_);
    ended_ = totals;
  }
  // Both getters return copies taken under the lock.
  RunTotals ended() {
    std::lock_guard hold(mutex_);
    return ended_;
  }
  std::map<std::string, long long> recorded() {
    std::lock_guard hold(mutex_);
    return recorded_;
  }

 private:
  std::mutex mutex_;
  RunTotals ended_;
  std::map<std::string, long long> recorded_;
};

TEST(SourcePack, ARunCountsEverySourceItAsked) {
  SuggestionFixture services;
  services.set_suggester([](int row, const std::string& seed, int) {
    return std::vector<std::string>{seed + " 价格", seed + " " + SuggestionFixture::service_name(row)};
  });
  // Seven sources, each with its own mode: two answer normally, and the rest fail, get blocked,
  // lack their marker or answer empty.
  const std::map<std::string, ServiceMode> modes = {
      {"baidu", ServiceMode::normal},  {"quark", ServiceMode::normal},     {"bilibili", ServiceMode::server_error},
      {"zhihu", ServiceMode::captcha}, {"baidu-pc", ServiceMode::captcha}, {"google", ServiceMode::no_marker},
      {"yandex", ServiceMode::empty},
  };
  SourceSelection selection(static_cast<int>(all_sources().size()));
  for (const auto& [name, mode] : modes) {
    const SuggestionSource* source = source_by_name(name);
    ASSERT_NE(source, nullptr) << name;
    services.set_mode(source->order, mode);
    selection.set(source->order - 1, true);
  }
  const SeedVector seeds({gbk("手机"), gbk("电脑"), gbk("平板")});
  test::TempKeywordStore store;
  CountingSink sink;
  const LockHandle lock = create_lock();
  RunControl control;
  RunLimits limits;
  limits.workers = 3;
  // Only the input's limit on pauses is set here, while the limits passed to run_collection give
  // the three workers.
  CollectionInput input{seeds, selection, store.table(), lock, sink, {}};
  input.limits.pauses_until_blocked = 0;  // refusals counted, no pauses (host_gate_test has those)
  run_collection(input, control, limits);
  delete_lock(lock);

  const RunTotals totals = sink.ended();
  ASSERT_EQ(totals.sources.size(), all_sources().size());
  // totals.sources is indexed by order - 1, like the selection.
  auto stats = [&](const char* name) {
    return totals.sources[static_cast<std::size_t>(source_by_name(name)->order - 1)];
  };
  struct Expected {
    const char* name;
    long long requests, answered, usable, suggestions, recorded, http_errors, blocked;
    long last_status;
  };
  // Three seeds. The suggestion "<seed> 价格" is new only once per seed, at
  // baidu (first in catalogue order); quark adds its own.
  const Expected expected[] = {
      {"baidu", 3, 3, 3, 6, 6, 0, 0, 200},
      {"quark", 3, 3, 3, 6, 3, 0, 0, 200},
      {"bilibili", 6, 6, 0, 0, 0, 6, 0, 500},
      // A captcha answer that is JSON: usable by the rule, so asked once.
      {"zhihu", 3, 3, 0, 0, 0, 0, 3, 200},
      {"baidu-pc", 6, 6, 0, 0, 0, 0, 6, 404},
      {"google", 6, 6, 0, 0, 0, 0, 0, 200},
      {"yandex", 6, 6, 0, 0, 0, 0, 0, 200},
  };
  long long requests = 0;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const SourceStats s = stats(e.name);
    EXPECT_EQ(s.requests, e.requests);
    EXPECT_EQ(s.answered, e.answered);
    EXPECT_EQ(s.usable, e.usable);
    EXPECT_EQ(s.suggestions, e.suggestions);
    EXPECT_EQ(s.recorded, e.recorded);
    EXPECT_EQ(s.recorded, sink.recorded()[e.name]);
    EXPECT_EQ(s.http_errors, e.http_errors);
    EXPECT_EQ(s.blocked, e.blocked);
    // No attempt failed for lack of a connection or for a timeout.
    EXPECT_EQ(s.failed(), 0);
    EXPECT_EQ(s.last_status, e.last_status);
    // The stats must match what the fixture itself counted for that source.
    EXPECT_EQ(s.requests, services.request_count(source_by_name(e.name)->order));
    requests += s.requests;
  }
  EXPECT_EQ(totals.requests, requests);
  // Nine keywords are new in all: baidu's 6 and quark's 3.
  EXPECT_EQ(totals.found, 9);
  // Sources not asked count nothing.
  EXPECT_EQ(stats("sogou").requests, 0);
  EXPECT_EQ(stats("douyin").requests, 0);
}

}  // namespace
}  // namespace vennorick
