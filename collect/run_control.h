#pragma once
// RunControl: the flags and counters a collection run shares with whoever
// steers it (the front end's thread, a signal handler's watcher) and with
// its tasks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "collect/proxy_rotation.h"
#include "collect/run_sink.h"
#include "collect/source_catalogue.h"

namespace vennorick {

class HostGate;

// What one seed's visit to one source came to.
struct SourceVisit {
  AttemptCounts attempts;
  int suggestions = 0;
  int recorded = 0;
  long long milliseconds = 0;
};

class RunControl {
 public:
  // Sized to the catalogue as it is now (see source_catalogue.h: it is
  // loaded before any run).
  RunControl();
  ~RunControl();

  // The stop button: queuing ends, waiting tasks are dropped, running tasks
  // finish their seed. A plain store is enough (a signal handler may do it);
  // request_stop() also wakes the driver at once.
  std::atomic<bool> stop_requested{false};
  // The front end goes away: as stop, and running tasks end at their next
  // step; requests under way are cut off.
  std::atomic<bool> abort{false};
  // Requests under way are cut off and no further one starts. Set with
  // abort, and by the driver once a stop's grace has passed: each running
  // task then ends its seed with what it has, and the run still ends as a
  // stop, not a close.
  std::atomic<bool> cut{false};
  // True from the start until the driver has finished its work.
  std::atomic<bool> active{false};
  std::atomic<int> level{1};
  std::atomic<int> seeds_all{0};
  std::atomic<int> seeds_done{0};
  std::atomic<long long> found{0};
  std::atomic<long long> filtered{0};
  // Observation, set before the run: called on the driver thread after each
  // batch with its first row, its size and the tasks then waiting.
  std::function<void(int first_row, int count, int pending)> on_batch;
  // Observation, set before the run: called once on the driver thread when
  // queuing has ended and no waiting task can start any more (running ones
  // may still go on), before the driver waits for the workers to end.
  std::function<void()> on_draining;
  // The run's proxies in turn (reset by the driver as a run starts); their
  // counts are part of totals().
  ProxyRotation proxies;

  // Each wakes the attached gate's waiters too (attach_gate).
  void request_stop();
  void request_abort();
  bool stopping() const { return stop_requested.load() || abort.load(); }
  // The driver, once a stop's grace has passed.
  void cut_requests();
  // Tasks report here as they begin and end, waking a waiting driver.
  void task_event();
  // Waits up to d, until ready() holds or a stop or abort is requested;
  // looks again at every task event.
  void wait_for(std::chrono::milliseconds d, const std::function<bool()>& ready);

  // Zeroes every count for a new run of `seeds` seeds.
  void reset_counts(int seeds);
  void add_attempts(const AttemptCounts& counts);
  // Counts a visit for the source at catalogue place index (0-based); the
  // run's totals of attempts are counted by add_attempts as before.
  void add_source_visit(int index, const SourceVisit& visit);
  RunTotals totals() const;

  // The politeness of the run (collect/host_gate.h), by catalogue place:
  // a pause its refusal began, a request not sent because it was given
  // up, its host paused until then, the source given up for the run.
  void count_pause(int index);
  void count_skipped(int index);
  void set_paused_until(int index, std::chrono::steady_clock::time_point until);
  void set_given_up(int index);
  // The run's gate while it lasts (null after), woken by every stop, cut
  // and abort so that no task waits for a host past them.
  void attach_gate(HostGate* gate);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<long long> requests_{0};
  std::atomic<long long> answered_{0};
  std::atomic<long long> no_connection_{0};
  std::atomic<long long> timed_out_{0};
  std::atomic<long long> too_large_{0};
  std::atomic<long long> other_failures_{0};
  struct SourceCounters;
  int source_slots_ = 0;
  std::unique_ptr<SourceCounters[]> sources_;
  HostGate* gate_ = nullptr;  // under mutex_
};

}  // namespace vennorick
