#include "collect/run_control.h"

namespace vennorick {

void RunControl::request_stop() {
  {
    std::lock_guard hold(mutex_);
    stop_requested.store(true);
  }
  wake_.notify_all();
}

void RunControl::request_abort() {
  {
    std::lock_guard hold(mutex_);
    abort.store(true);
    cut.store(true);
    stop_requested.store(true);
  }
  wake_.notify_all();
}

void RunControl::cut_requests() {
  {
    std::lock_guard hold(mutex_);
    cut.store(true);
  }
  wake_.notify_all();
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
  return t;
}

}  // namespace vennorick
