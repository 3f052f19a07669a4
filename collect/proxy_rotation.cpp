#include "collect/proxy_rotation.h"

#include <algorithm>

#include "collect/proxy_list.h"

namespace vennorick {

namespace {

// A proxy's rest as a time on the steady clock in its own ticks: 0 while
// the proxy is in turn, otherwise the time its rest ends (or ended).
constexpr std::int64_t in_turn = 0;

std::int64_t ticks(ProxyRotation::Clock::time_point t) { return t.time_since_epoch().count(); }

}  // namespace

struct ProxyRotation::Entry {
  std::string address;
  std::string shown;  // the password masked
  std::atomic<long long> requests{0}, failures{0}, set_aside{0};
  std::atomic<std::int64_t> rest_until{in_turn};
};

ProxyRotation::ProxyRotation() = default;

ProxyRotation::~ProxyRotation() = default;

void ProxyRotation::reset(const std::vector<std::string>& proxies, std::chrono::milliseconds rest) {
  std::lock_guard hold(mutex_);
  auto entries = std::make_unique<Entry[]>(proxies.size());
  for (std::size_t i = 0; i < proxies.size(); ++i) {
    entries[i].address = proxies[i];
    entries[i].shown = masked_proxy(proxies[i]);
  }
  entries_ = std::move(entries);
  count_.store(static_cast<int>(proxies.size()));
  // At least one tick, so that a rested proxy never reads as one in turn.
  rest_ticks_ = std::max<std::int64_t>(1, std::chrono::duration_cast<Clock::duration>(rest).count());
  turn_.store(0);
  no_proxy_left_.store(0);
}

ProxyRotation::Turn ProxyRotation::next(Clock::time_point now) {
  const int n = size();
  if (n == 0) return {};
  const std::int64_t t = ticks(now);
  // Whether the proxy at i can take this request; a proxy whose rest is
  // over is tried by this request alone: its rest is stretched meanwhile.
  auto take = [&](int i, Turn& turn) {
    Entry& e = entries_[i];
    std::int64_t until = e.rest_until.load(std::memory_order_acquire);
    if (until == in_turn) {
      turn = {i, false};
      return true;
    }
    if (t >= until && e.rest_until.compare_exchange_strong(until, t + rest_ticks_)) {
      turn = {i, true};
      return true;
    }
    return false;
  };
  Turn turn;
  // A proxy set aside passes its turn to the next turn number, so that the
  // others still take turns evenly.
  for (int k = 0; k < n; ++k) {
    if (take(static_cast<int>(turn_.fetch_add(1, std::memory_order_relaxed) % static_cast<std::uint64_t>(n)), turn)) {
      return turn;
    }
  }
  // Other requests took turn numbers meanwhile: every proxy is looked at
  // once before none is said to be left.
  for (int i = 0; i < n; ++i) {
    if (take(i, turn)) return turn;
  }
  return {};
}

const std::string& ProxyRotation::address(int index) const { return entries_[index].address; }

void ProxyRotation::report(const Turn& turn, Result result, Clock::time_point now) {
  if (turn.index < 0 || turn.index >= size()) return;
  Entry& e = entries_[turn.index];
  switch (result) {
    case Result::not_sent:
      // A probe that never went out: the next request may try again.
      if (turn.probe) e.rest_until.store(1, std::memory_order_release);
      return;
    case Result::passed:
      e.requests.fetch_add(1, std::memory_order_relaxed);
      if (turn.probe) e.rest_until.store(in_turn, std::memory_order_release);
      return;
    case Result::failed: {
      e.requests.fetch_add(1, std::memory_order_relaxed);
      e.failures.fetch_add(1, std::memory_order_relaxed);
      const std::int64_t until = ticks(now) + rest_ticks_;
      if (turn.probe) {
        e.rest_until.store(until, std::memory_order_release);
        e.set_aside.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      // Requests under way through it when it failed fail too: only the
      // first of them sets it aside.
      std::int64_t expected = in_turn;
      if (e.rest_until.compare_exchange_strong(expected, until)) e.set_aside.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
}

void ProxyRotation::count_no_proxy_left() { no_proxy_left_.fetch_add(1, std::memory_order_relaxed); }

std::vector<ProxyStats> ProxyRotation::stats() const {
  std::lock_guard hold(mutex_);
  std::vector<ProxyStats> out(static_cast<std::size_t>(size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Entry& e = entries_[i];
    out[i].address = e.shown;
    out[i].requests = e.requests.load(std::memory_order_relaxed);
    out[i].failures = e.failures.load(std::memory_order_relaxed);
    out[i].set_aside = e.set_aside.load(std::memory_order_relaxed);
    out[i].aside = e.rest_until.load(std::memory_order_relaxed) != in_turn;
  }
  return out;
}

namespace {}  // namespace

Text fetch_through_proxies(ProxyRotation& proxies, const SuggestionSource& source, const Text& kw_utf8,
                           const Text& kw_gbk, HttpRequest& request, const std::atomic<bool>* abort,
                           AttemptCounts* counts, int attempts_wanted) {
  if (proxies.empty()) return fetch_source_answer(source, kw_utf8, kw_gbk, request, abort, counts, attempts_wanted);
  // As fetch_source_answer: a second attempt only when the first answer is
  // not usable; attempts that failed at their proxy are not attempts.
  Text answer;
  int made = 0;
  int proxy_failures = 0;
  while (made < attempts_wanted) {
    if (abort && abort->load(std::memory_order_relaxed)) return Text();
    const ProxyRotation::Turn turn = proxy_failures < proxies.size() ? proxies.next() : ProxyRotation::Turn{};
    if (turn.index < 0) {
      proxies.count_no_proxy_left();
      if (counts) {
        ++counts->requests;
        ++counts->no_connection;
        ++counts->no_proxy_left;
      }
      return answer;
    }
    request.set_proxy(proxies.address(turn.index));
    AttemptCounts one;
    Text got = fetch_source_answer(source, kw_utf8, kw_gbk, request, abort, &one, 1);
    if (one.requests == 0) {
      proxies.report(turn, ProxyRotation::Result::not_sent);
      return Text();
    }
    if (request.last_outcome().proxy != ProxyFailure::none) {
      proxies.report(turn, ProxyRotation::Result::failed);
      ++proxy_failures;
      continue;
    }
    proxies.report(turn, ProxyRotation::Result::passed);
    if (counts) counts->add(one);
    ++made;
    answer = std::move(got);
    if (answer_usable(source, answer)) break;
  }
  return answer;
}

}  // namespace vennorick
