#include "collect/run_control.h"

#include "collect/host_gate.h"

namespace vennorick {

struct RunControl::SourceCounters {
  std::atomic<long long> requests{0}, answered{0}, usable{0}, suggestions{0}, recorded{0}, no_connection{0},
      timed_out{0}, http_errors{0}, too_large{0}, blocked{0}, other_failures{0}, milliseconds{0}, pauses{0}, skipped{0};
  std::atomic<long> last_status{0};
  std::atomic<std::chrono::steady_clock::rep> paused_until{0};  // steady-clock ticks; 0: never paused
  std::atomic<bool> given_up{false};

  void zero() {
    for (auto* c : {&requests, &answered, &usable, &suggestions, &recorded, &no_connection, &timed_out, &http_errors,
                    &too_large, &blocked, &other_failures, &milliseconds, &pauses, &skipped})
      c->store(0);
    last_status.store(0);
    paused_until.store(0);
    given_up.store(false);
  }
};

RunControl::RunControl()
    : source_slots_(static_cast<int>(all_sources().size())),
      sources_(std::make_unique<SourceCounters[]>(static_cast<std::size_t>(source_slots_))) {}

RunControl::~RunControl() = default;

void RunControl::request_stop() {
  {
    std::lock_guard hold(mutex_);
    stop_requested.store(true);
    if (gate_) gate_->wake();
  }
  wake_.notify_all();
}

void RunControl::request_abort() {
  {
    std::lock_guard hold(mutex_);
    abort.store(true);
    cut.store(true);
    stop_requested.store(true);
    if (gate_) gate_->wake();
  }
  wake_.notify_all();
}

void RunControl::cut_requests() {
  {
    std::lock_guard hold(mutex_);
    cut.store(true);
    if (gate_) gate_->wake();
  }
  wake_.notify_all();
}

void RunControl::attach_gate(HostGate* gate) {
  std::lock_guard hold(mutex_);
  gate_ = gate;
}

void RunControl::count_pause(int index) {
  if (index >= 0 && index < source_slots_) sources_[index].pauses.fetch_add(1, std::memory_order_relaxed);
}

void RunControl::count_skipped(int index) {
  if (index >= 0 && index < source_slots_) sources_[index].skipped.fetch_add(1, std::memory_order_relaxed);
}

void RunControl::set_paused_until(int index, std::chrono::steady_clock::time_point until) {
  if (index >= 0 && index < source_slots_) sources_[index].paused_until.store(until.time_since_epoch().count());
}

void RunControl::set_given_up(int index) {
  if (index >= 0 && index < source_slots_) sources_[index].given_up.store(true);
}

void RunControl::task_event() {
  // Taken so that the event cannot fall between a waiter's look and its wait.
  { std::lock_guard hold(mutex_); }
  wake_.notify_all();
}

void RunControl::wait_for(std::chrono::milliseconds d, const std::function<bool()>& ready) {
  std::unique_lock hold(mutex_);
  wake_.wait_for(hold, d, [&] { return stopping() || ready(); });
}

void RunControl::reset_counts(int seeds) {
  level.store(1);
  filtered.store(0);
  seeds_all.store(seeds);
  seeds_done.store(0);
  found.store(0);
  for (auto* count : {&requests_, &answered_, &no_connection_, &timed_out_, &too_large_, &other_failures_})
    count->store(0);
  for (int i = 0; i < source_slots_; ++i) sources_[i].zero();
}

void RunControl::add_source_visit(int index, const SourceVisit& visit) {
  if (index < 0 || index >= source_slots_) return;
  constexpr auto relaxed = std::memory_order_relaxed;
  SourceCounters& c = sources_[index];
  const AttemptCounts& a = visit.attempts;
  c.requests.fetch_add(a.requests, relaxed);
  c.answered.fetch_add(a.answered, relaxed);
  c.usable.fetch_add(a.usable, relaxed);
  c.no_connection.fetch_add(a.no_connection, relaxed);
  c.timed_out.fetch_add(a.timed_out, relaxed);
  c.http_errors.fetch_add(a.http_errors, relaxed);
  c.too_large.fetch_add(a.too_large, relaxed);
  c.blocked.fetch_add(a.blocked, relaxed);
  c.other_failures.fetch_add(a.other_failures, relaxed);
  c.suggestions.fetch_add(visit.suggestions, relaxed);
  c.recorded.fetch_add(visit.recorded, relaxed);
  c.milliseconds.fetch_add(visit.milliseconds, relaxed);
  if (a.answered > 0) c.last_status.store(a.last_status, relaxed);
}

void RunControl::add_attempts(const AttemptCounts& counts) {
  constexpr auto relaxed = std::memory_order_relaxed;
  requests_.fetch_add(counts.requests, relaxed);
  answered_.fetch_add(counts.answered, relaxed);
  no_connection_.fetch_add(counts.no_connection, relaxed);
  timed_out_.fetch_add(counts.timed_out, relaxed);
  too_large_.fetch_add(counts.too_large, relaxed);
  other_failures_.fetch_add(counts.other_failures, relaxed);
}

RunTotals RunControl::totals() const {
  RunTotals t;
  t.level = level.load();
  t.filtered = filtered.load();
  t.seeds_all = seeds_all.load();
  t.seeds_done = seeds_done.load();
  t.found = found.load();
  t.requests = requests_.load();
  t.answered = answered_.load();
  t.no_connection = no_connection_.load();
  t.timed_out = timed_out_.load();
  t.too_large = too_large_.load();
  t.other_failures = other_failures_.load();
  t.sources.resize(static_cast<std::size_t>(source_slots_));
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int i = 0; i < source_slots_; ++i) {
    const SourceCounters& c = sources_[i];
    SourceStats& s = t.sources[static_cast<std::size_t>(i)];
    s.requests = c.requests.load();
    s.answered = c.answered.load();
    s.usable = c.usable.load();
    s.suggestions = c.suggestions.load();
    s.recorded = c.recorded.load();
    s.no_connection = c.no_connection.load();
    s.timed_out = c.timed_out.load();
    s.http_errors = c.http_errors.load();
    s.too_large = c.too_large.load();
    s.blocked = c.blocked.load();
    s.other_failures = c.other_failures.load();
    s.milliseconds = c.milliseconds.load();
    s.last_status = c.last_status.load();
    s.pauses = c.pauses.load();
    s.skipped = c.skipped.load();
    s.given_up = c.given_up.load();
    s.paused = !s.given_up && c.paused_until.load() > now;
  }
  t.proxies = proxies.stats();
  t.no_proxy_left = proxies.no_proxy_left();
  return t;
}

}  // namespace vennorick
