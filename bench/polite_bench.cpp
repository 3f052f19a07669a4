// Polite collection against a service simulator on loopback. Every
// catalogue host (reached through VENNORICK_REDIRECT) answers after a random
// 50-300 ms and enforces a rate limit: a request beyond R in the last second
// or beyond C under way at once is answered 429 (Retry-After: T), and so is
// every request for the next T seconds. A run of 30 workers is stopped
// after D seconds; printed per case: keywords per minute, the block answers
// received, and the share of the allowed rate used (requests served per
// second and host, over R).
//
//   bench_polite [SECONDS] [R] [C] [T]     (defaults 30, 40, 8, 10)
//
// The cases: the run's defaults (6 per host), the defaults with an interval
// that paces a host at nine tenths of R, and the limits off (per host
// 1000), for Baidu alone (the command line's default: every worker on
// one host) and for the 22 rows (21 hosts, so 30 workers are spread thin and
// no host's limit is reached; the share there shows the workers' bound).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "collect/collection_run.h"
#include "collect/source_catalogue.h"
#include "concurrency/threads.h"
#include "net/http_request.h"
#include "session/seed_source.h"
#include "session/source_selection.h"
#include "tests/support/loopback_server.h"
#include "tests/support/suggestion_fixture.h"
#include "tests/support/temp_keyword_store.h"

using namespace vennorick;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Rules {
  int rate = 40;     // R: requests a host takes in any second
  int at_once = 8;   // C: requests a host takes at once
  int lockout = 10;  // T: seconds a host refuses everything after a breach
  int latency_min = 50, latency_max = 300;
};

// The services: every catalogue row by its host and path, with the rules.
class Simulator {
 public:
  explicit Simulator(const Rules& rules)
      : rules_(rules),
        random_(12345),
        server_([this](const test::LoopbackRequest& r) { return serve(r); }),
        redirect_(server_.base_url()) {}
  ~Simulator() { server_.stop(); }

  void reset() {
    std::lock_guard hold(mutex_);
    hosts_.clear();
  }
  struct Counts {
    long long served = 0, refused = 0, hosts = 0;
  };
  Counts counts() {
    std::lock_guard hold(mutex_);
    Counts c;
    for (const auto& [name, h] : hosts_) {
      c.served += h.served;
      c.refused += h.refused;
      c.hosts += h.served + h.refused > 0;
    }
    return c;
  }

 private:
  struct Host {
    std::deque<Clock::time_point> arrivals;  // served requests of the last second
    int in_flight = 0;
    Clock::time_point locked_until{};
    long long served = 0, refused = 0;
  };

  static int row_of(const std::string& host, const std::string& target) {
    int found = 0;
    for (int row = 1; row <= source_count; ++row) {
      const SuggestionSource& s = source_row(row);
      if (s.request_host != host || target.rfind(s.path_prefix, 0) != 0) continue;
      if (s.method == HttpMethod::get && !s.path_suffix.empty() &&
          target.compare(target.size() - std::min(target.size(), s.path_suffix.size()), std::string::npos,
                         s.path_suffix) != 0)
        continue;
      found = row;
    }
    return found;
  }

  test::LoopbackReply serve(const test::LoopbackRequest& request) {
    const std::string host = request.header("Host");
    const int row = row_of(host, request.target);
    if (row == 0) return test::LoopbackReply(404, "unknown");
    const Clock::time_point now = Clock::now();
    std::chrono::milliseconds latency;
    long long n;
    {
      std::lock_guard hold(mutex_);
      Host& h = hosts_[host];
      while (!h.arrivals.empty() && now - h.arrivals.front() >= 1s) h.arrivals.pop_front();
      if (now >= h.locked_until &&
          (static_cast<int>(h.arrivals.size()) >= rules_.rate || h.in_flight >= rules_.at_once)) {
        h.locked_until = now + std::chrono::seconds(rules_.lockout);
      }
      if (now < h.locked_until) {
        ++h.refused;
        const auto left = std::chrono::ceil<std::chrono::seconds>(h.locked_until - now).count();
        return test::LoopbackReply(429, "Too Many Requests", {{"Retry-After", std::to_string(left)}});
      }
      h.arrivals.push_back(now);
      ++h.in_flight;
      n = ++h.served;
      latency = std::chrono::milliseconds(
          std::uniform_int_distribution<int>(rules_.latency_min, rules_.latency_max)(random_));
    }
    server_.wait_unless_stopped(latency);
    {
      std::lock_guard hold(mutex_);
      --hosts_[host].in_flight;
    }
    std::vector<std::string> offer;
    for (int i = 0; i < 5; ++i)
      offer.push_back("k" + std::to_string(row) + "x" + std::to_string(n) + "x" + std::to_string(i));
    return test::LoopbackReply(200, test::SuggestionFixture::answer_for(row, "k", offer));
  }

  const Rules rules_;
  std::mutex mutex_;
  std::map<std::string, Host> hosts_;
  std::mt19937 random_;
  // Last: the server's threads may serve as soon as it is made.
  test::LoopbackServer server_;
  test::ScopedRedirect redirect_;
};

class CountingSink final : public RunSink {
 public:
  void rows_recorded(const RecordedRows& rows) override { rows_ += static_cast<long long>(rows.keywords.size()); }
  long long rows() const { return rows_.load(); }

 private:
  std::atomic<long long> rows_{0};
};

void run_case(Simulator& sim, const Rules& rules, const char* name, const std::vector<int>& rows, int per_host,
              int seconds, int interval_ms = 0) {
  sim.reset();
  std::vector<Text> seed_texts;
  for (int i = 0; i < 200000; ++i) seed_texts.push_back("seed" + std::to_string(i));
  const SeedVector seeds(std::move(seed_texts));
  SourceSelection selection(static_cast<int>(all_sources().size()));
  for (int row : rows) selection.set(row - 1, true);
  test::TempKeywordStore store;
  const LockHandle lock = create_lock();
  CountingSink sink;
  CollectionInput input{seeds, selection, store.table(), lock, sink, {}};
  input.limits.per_host = per_host;
  input.limits.interval_ms = interval_ms;
  RunControl control;
  RunLimits limits;
  limits.stop_grace = 1000ms;
  const Clock::time_point began = Clock::now();
  std::thread driver([&] { run_collection(input, control, limits); });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  const long long found = control.found.load();
  const Simulator::Counts c = sim.counts();
  const RunTotals totals = control.totals();
  control.request_stop();
  driver.join();
  delete_lock(lock);

  long long pauses = 0, given_up = 0, skipped = 0;
  for (const SourceStats& s : totals.sources) {
    pauses += s.pauses;
    given_up += s.given_up;
    skipped += s.skipped;
  }
  const double per_host_rate = c.hosts > 0 ? c.served / elapsed / static_cast<double>(c.hosts) : 0;
  std::printf(
      "  %-22s per host %-4d %9.0f keywords/min  %6lld block answers  %5.1f %% of the allowed rate"
      "  (%.1f req/s per host, %lld hosts; pauses %lld, given up %lld, skipped %lld)\n",
      name, per_host, found * 60.0 / elapsed, c.refused, 100.0 * per_host_rate / rules.rate, per_host_rate, c.hosts,
      pauses, given_up, skipped);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  Rules rules;
  if (argc > 2) rules.rate = std::atoi(argv[2]);
  if (argc > 3) rules.at_once = std::atoi(argv[3]);
  if (argc > 4) rules.lockout = std::atoi(argv[4]);
  http_global_init();
  Simulator sim(rules);
  std::printf("service simulator: %d-%d ms per answer; over %d requests a second or %d at once: 429 for %d s\n",
              rules.latency_min, rules.latency_max, rules.rate, rules.at_once, rules.lockout);
  std::printf("30 workers, %d s per case\n", seconds);
  std::vector<int> all;
  for (int row = 1; row <= source_count; ++row) all.push_back(row);
  run_case(sim, rules, "baidu, defaults", {1}, RequestLimits{}.per_host, seconds);
  // Paced to nine tenths of R with --interval, as a user who knows the
  // service's rate would.
  const int interval = (1000 * 10 + 9 * rules.rate - 1) / (9 * rules.rate);
  const std::string paced = "baidu, interval " + std::to_string(interval) + " ms";
  run_case(sim, rules, paced.c_str(), {1}, RequestLimits{}.per_host, seconds, interval);
  run_case(sim, rules, "baidu, limits off", {1}, 1000, seconds);
  run_case(sim, rules, "22 rows, defaults", all, RequestLimits{}.per_host, seconds);
  run_case(sim, rules, "22 rows, limits off", all, 1000, seconds);
  return 0;
}
