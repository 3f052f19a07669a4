// Collection runs through real forward proxies (tinyproxy on loopback): the
// requests take the run's proxies in turn, a dead proxy is set aside while
// the run still gets every answer through a live one, the per-proxy counts
// are true, and a run whose proxies are all dead ends with its requests
// counted as no connection.
//
// The service is a source of the test's own at a 127.0.0.1 address (a user
// source file), not the VENNORICK_REDIRECT seam: through a proxy libcurl
// sends the full address, and tinyproxy connects to it and sets Host from
// it, so the seam's name mapping would not survive the proxy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "collect/collection_run.h"
#include "collect/run_control.h"
#include "collect/source_catalogue.h"
#include "concurrency/threads.h"
#include "session/seed_source.h"
#include "session/source_selection.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_keyword_store.h"
#include "tests/support/tinyproxy.h"

namespace vennorick {
namespace {

using test::closed_port;
using test::LoopbackReply;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::TinyproxyProcess;
using test::via_name;

// A suggestion service: for ?q=KW, ["KW",["KW a","KW b"]].
LoopbackReply suggest(const LoopbackRequest& request) {
  const std::string kw = request.query.substr(request.query.find('=') + 1);
  return LoopbackReply(200, "[\"" + kw + "\",[\"" + kw + " a\",\"" + kw + " b\"]]",
                       {{"Content-Type", "application/json"}});
}

class RecordingSink final : public RunSink {
 public:
  void rows_recorded(const RecordedRows& rows) override {
    std::lock_guard hold(mutex_);
    for (const Text& keyword : rows.keywords) keywords_.push_back(keyword);
  }
  void run_ended(const RunTotals& totals, bool) override {
    std::lock_guard hold(mutex_);
    ended_ = totals;
  }
  RunTotals ended() {
    std::lock_guard hold(mutex_);
    return ended_;
  }
  std::vector<Text> keywords() {
    std::lock_guard hold(mutex_);
    return keywords_;
  }

 private:
  std::mutex mutex_;
  RunTotals ended_;
  std::vector<Text> keywords_;
};

class ProxyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_source_catalogue();
    // Requests go where their address says (no test seam).
    if (const char* seam = std::getenv("VENNORICK_REDIRECT")) redirect_ = seam;
    ::unsetenv("VENNORICK_REDIRECT");
  }
  void TearDown() override {
    reset_source_catalogue();
    if (redirect_) ::setenv("VENNORICK_REDIRECT", redirect_->c_str(), 1);
  }

  // A run of seeds seed0 ... over the source "proxied", which asks service.
  RunTotals run(const LoopbackServer& service, const std::vector<std::string>& proxies, int seeds, int workers) {
    std::string error;
    EXPECT_TRUE(
        load_user_sources_text("[[source]]\nname = \"proxied\"\nlabel = \"proxied\"\n"
                               "url = \"" +
                                   service.base_url() + "/s?q={kw}\"\njson = { path = \"[1][]\" }\n",
                               "proxied.toml", error))
        << error;
    const SuggestionSource* source = source_by_name("proxied");
    EXPECT_NE(source, nullptr);
    if (!source) return {};
    SourceSelection selection(static_cast<int>(all_sources().size()));
    selection.set(source->order - 1, true);
    std::vector<Text> seed_list;
    for (int i = 0; i < seeds; ++i) seed_list.push_back("seed" + std::to_string(i));
    const SeedVector seed_rows(seed_list);
    test::TempKeywordStore store;
    const LockHandle lock = create_lock();
    RunControl control;  // made after the source is loaded: it counts per catalogue place
    RunLimits limits;
    limits.workers = workers;
    CollectionInput input{seed_rows, selection, store.table(), lock, sink, {}};
    input.limits.proxies = proxies;
    run_collection(input, control, limits);
    delete_lock(lock);
    const RunTotals totals = sink.ended();
    // The source's counts are the run's: a request that failed at its proxy
    // is counted at the proxy only.
    const SourceStats& s = totals.sources[static_cast<std::size_t>(source->order - 1)];
    EXPECT_EQ(s.requests, totals.requests);
    EXPECT_EQ(s.no_connection, totals.no_connection);
    return totals;
  }

  RecordingSink sink;
  std::optional<std::string> redirect_;
};

TEST_F(ProxyRun, RequestsTakeTheRunsProxiesInTurn) {
  REQUIRE_TINYPROXY();
  START_TINYPROXY(alpha, "alpha");
  START_TINYPROXY(beta, "beta", "user", "s3cret");
  LoopbackServer service(suggest);  // ends before the proxies

  // One worker: the requests go out one after another.
  const RunTotals totals = run(service, {alpha.address(), beta.address_with_login()}, 6, 1);

  std::vector<std::string> vias;
  for (const LoopbackRequest& seen : service.requests()) vias.push_back(via_name(seen));
  EXPECT_EQ(vias, (std::vector<std::string>{"alpha", "beta", "alpha", "beta", "alpha", "beta"}));
  EXPECT_EQ(sink.keywords().size(), 12u);
  EXPECT_EQ(totals.found, 12);
  EXPECT_EQ(totals.requests, 6);
  EXPECT_EQ(totals.answered, 6);
  ASSERT_EQ(totals.proxies.size(), 2u);
  EXPECT_EQ(totals.proxies[0].address, alpha.address());
  EXPECT_EQ(totals.proxies[1].address, "http://user:***@127.0.0.1:" + std::to_string(beta.port()));
  for (const ProxyStats& p : totals.proxies) {
    EXPECT_EQ(p.requests, 3);
    EXPECT_EQ(p.failures, 0);
    EXPECT_EQ(p.set_aside, 0);
    EXPECT_FALSE(p.aside);
  }
  EXPECT_EQ(totals.no_proxy_left, 0);
}

TEST_F(ProxyRun, ADeadProxyIsSetAsideAndEveryAnswerComesThroughTheLiveOne) {
  REQUIRE_TINYPROXY();
  START_TINYPROXY(alpha, "alpha");
  LoopbackServer service(suggest);  // ends before the proxy
  const std::string dead = "http://user:gone@127.0.0.1:" + std::to_string(closed_port());

  constexpr int seeds = 20;
  const RunTotals totals = run(service, {dead, alpha.address()}, seeds, 4);

  // Every seed answered, every answer through the live proxy.
  EXPECT_EQ(totals.found, 2 * seeds);
  EXPECT_EQ(sink.keywords().size(), 2u * seeds);
  const std::vector<LoopbackRequest> seen = service.requests();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(seeds));
  for (const LoopbackRequest& r : seen) EXPECT_EQ(via_name(r), "alpha");
  // The failures at the dead proxy are its own, not the source's.
  EXPECT_EQ(totals.requests, seeds);
  EXPECT_EQ(totals.answered, seeds);
  EXPECT_EQ(totals.no_connection, 0);
  EXPECT_EQ(totals.no_proxy_left, 0);
  ASSERT_EQ(totals.proxies.size(), 2u);
  const ProxyStats& gone = totals.proxies[0];
  EXPECT_EQ(gone.address, "http://user:***@127.0.0.1:" + dead.substr(dead.rfind(':') + 1));
  // Workers that chose it before the first failure was in fail too; it is
  // set aside once, and rests for the rest of the run.
  EXPECT_GE(gone.requests, 1);
  EXPECT_LE(gone.requests, 4);
  EXPECT_EQ(gone.failures, gone.requests);
  EXPECT_EQ(gone.set_aside, 1);
  EXPECT_TRUE(gone.aside);
  const ProxyStats& live = totals.proxies[1];
  EXPECT_EQ(live.requests, seeds);
  EXPECT_EQ(live.failures, 0);
  EXPECT_EQ(live.set_aside, 0);
  EXPECT_FALSE(live.aside);
}

TEST_F(ProxyRun, WhenEveryProxyIsSetAsideRequestsCountAsNoConnectionAndTheRunEnds) {
  LoopbackServer service(suggest);
  constexpr int seeds = 5;
  const RunTotals totals =
      run(service,
          {"http://127.0.0.1:" + std::to_string(closed_port()), "socks5://127.0.0.1:" + std::to_string(closed_port())},
          seeds, 2);
  // Nothing went around the proxies.
  EXPECT_EQ(service.request_count(), 0u);
  EXPECT_EQ(totals.seeds_done, seeds);
  EXPECT_EQ(totals.found, 0);
  EXPECT_EQ(totals.requests, seeds);
  EXPECT_EQ(totals.answered, 0);
  EXPECT_EQ(totals.no_connection, seeds);
  EXPECT_EQ(totals.no_proxy_left, seeds);
  for (const ProxyStats& p : totals.proxies) {
    EXPECT_GE(p.failures, 1);
    EXPECT_EQ(p.failures, p.requests);
    EXPECT_EQ(p.set_aside, 1);
    EXPECT_TRUE(p.aside);
  }
}

TEST_F(ProxyRun, WithoutProxiesRequestsGoStraightToTheService) {
  LoopbackServer service(suggest);
  const RunTotals totals = run(service, {}, 3, 2);
  EXPECT_EQ(totals.found, 6);
  EXPECT_EQ(totals.requests, 3);
  EXPECT_TRUE(totals.proxies.empty());
  EXPECT_EQ(totals.no_proxy_left, 0);
  for (const LoopbackRequest& r : service.requests()) EXPECT_FALSE(r.has_header("Via"));
}

}  // namespace
}  // namespace vennorick
