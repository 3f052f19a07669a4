#pragma once
// ProxyRotation: the proxies of a collection run, used in turn, one per
// request. A proxy whose request failed at the proxy (it could not be
// reached, or refused the login or the handshake: HttpOutcome::proxy) is
// set aside for a rest (60 s), then tried again by a single request: when
// that one gets through, the proxy is back in turn, otherwise it rests
// again. A request whose proxy failed is made again through the next proxy
// and is not counted against its source.
//
// When every proxy is set aside, a request is not sent at all (never
// around the proxies, which would show the machine's own address) and does
// not wait for a rest to end (a run whose proxies are all down would stall
// for good): it counts as a request of its source that got no connection,
// and in RunTotals::no_proxy_left, and the run goes on. A proxy comes back
// as soon as its rest is over and one request gets through it.
//
// Owned by the run's RunControl; reset() at the start of a run, while no
// request is under way. next() and report() are called by every worker at
// once and take no lock (one atomic counter for the turn, one atomic time
// per proxy); stats() may be called from any thread at any time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collect/run_sink.h"
#include "collect/source_catalogue.h"
#include "net/http_request.h"
#include "text/text.h"

namespace vennorick {

class ProxyRotation {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds default_rest{60 * 1000};

  ProxyRotation();
  ~ProxyRotation();
  ProxyRotation(const ProxyRotation&) = delete;
  ProxyRotation& operator=(const ProxyRotation&) = delete;

  // A run's proxies (as parse_proxy_address gives them) and how long a
  // failed one rests; every count starts at zero. An empty list: requests
  // go straight to the services, as without a rotation.
  void reset(const std::vector<std::string>& proxies, std::chrono::milliseconds rest = default_rest);
  bool empty() const { return size() == 0; }
  int size() const { return count_.load(std::memory_order_relaxed); }

  // The proxy a request goes through.
  struct Turn {
    int index = -1;      // in the list; -1: every proxy is set aside
    bool probe = false;  // the first request after the proxy's rest
  };
  // The next proxy in turn that is not set aside, or one whose rest is over
  // and that no other request is trying yet (a probe).
  Turn next(Clock::time_point now = Clock::now());
  const std::string& address(int index) const;

  enum class Result {
    not_sent,  // no request went out (the run was cut off first)
    passed,    // the proxy did its part (whatever the service answered)
    failed,    // the proxy failed (HttpOutcome::proxy is not none)
  };
  // How the request of turn went. A failure sets the proxy aside (a probe's
  // sets it aside again); a probe that passed brings it back.
  void report(const Turn& turn, Result result, Clock::time_point now = Clock::now());
  // A request found every proxy set aside.
  void count_no_proxy_left();

  std::vector<ProxyStats> stats() const;
  long long no_proxy_left() const { return no_proxy_left_.load(std::memory_order_relaxed); }

 private:
  struct Entry;
  mutable std::mutex mutex_;  // reset() against stats(); never on a request's path
  std::unique_ptr<Entry[]> entries_;
  std::atomic<int> count_{0};
  std::int64_t rest_ticks_ = 0;
  std::atomic<std::uint64_t> turn_{0};
  std::atomic<long long> no_proxy_left_{0};
};

// fetch_source_answer through the rotation: each attempt goes through the
// next proxy in turn (set on request), and one that failed at its proxy is
// reported to the rotation and made again through the next proxy, counted
// in counts only once it got past a proxy. When every proxy is set aside
// (or as many proxy failures as the list holds proxies came in this call), the
// attempt counts as a request that got no connection and no further one is
// made. With an empty rotation it is fetch_source_answer as it is, and the
// request's proxy setting is left alone.
Text fetch_through_proxies(ProxyRotation& proxies, const SuggestionSource& source, const Text& kw_utf8,
                           const Text& kw_gbk, HttpRequest& request, const std::atomic<bool>* abort = nullptr,
                           AttemptCounts* counts = nullptr, int attempts = 2);

}  // namespace vennorick
