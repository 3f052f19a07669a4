#pragma once
// A collection run: run_collection, the driver that turns every seed-list
// row into one collection task on a worker pool, and CollectionRun, which
// owns the run of a front end: the start and stop buttons, the progress
// shown on the start button, and the prompt end of a run when the window
// closes.
//
// Everything a run needs comes in a CollectionContext, so the window, a
// test and the command line drive the same code through any WindowPort.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "port/window_port.h"
#include "concurrency/threads.h"
#include "store/keyword_table.h"

namespace vennorick {

struct RunLimits {
  int workers = 30;            // threads of the pool, which never grows beyond them
  int batch = 10;              // tasks queued at a time
  int pending_threshold = 30;  // no further batch while more tasks than this wait
  std::chrono::milliseconds queue_wait{300};
  std::chrono::milliseconds idle_wait{500};
};

struct CollectionContext {
  WindowPort& window;
  KeywordTable& keywords;
  LockHandle result_list_lock;
};

// The flags and counters a driver shares with whoever steers it.
class RunControl {
 public:
  // The stop button: queuing ends, waiting tasks are dropped, running tasks
  // finish their seed. A plain store is enough (a signal handler may do it);
  // request_stop() also wakes the driver at once.
  std::atomic<bool> stop_requested{false};
  // The window closes: as stop, and running tasks end at their next step;
  // requests under way are cut off.
  std::atomic<bool> abort{false};
  // True from the start click until the driver has finished its work (just
  // before the start button is enabled again).
  std::atomic<bool> active{false};
  std::atomic<int> seeds_all{0};
  std::atomic<int> seeds_done{0};
  std::atomic<long long> found{0};
  // Observation, set before the run: called on the driver thread after each
  // batch with its first row, its size and the tasks then waiting.
  std::function<void(int first_row, int count, int pending)> on_batch;
  // Observation, set before the run: called once on the driver thread when
  // queuing has ended and no waiting task can start any more (running ones
  // may still go on), before the driver waits for the workers to end (when
  // the run has a pool).
  std::function<void()> on_draining;

  void request_stop();
  void request_abort();
  // Tasks report here as they begin and end, waking a waiting driver.
  void task_event();
  // Waits up to d, until ready() holds or a stop or abort is requested;
  // looks again at every task event.
  void wait_for(std::chrono::milliseconds d, const std::function<bool()>& ready);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
};

// The driver, on the calling thread: disables the start button, clears the
// stop flag, re-records the result list's keywords, queues one task per
// seed row in batches while no more than the threshold wait, waits for the
// pool to drain, destroys it (dropping waiting tasks) and enables the start
// button again. While it runs the start button shows the progress.
void run_collection(const CollectionContext& context, RunControl& control, const RunLimits& limits = {});

// The start button's caption during a run: "搜索中 12/100 · 345".
Text progress_caption(int done, int all, long long found);

struct RunProgress {
  bool running = false;
  int done = 0;
  int all = 0;
  long long found = 0;
};

// Owns a front end's runs, one at a time, each on a driver thread of its
// own. Its methods are called on the window's thread (the start and stop
// handlers, shutdown); progress() and stop_flag() from anywhere.
class CollectionRun {
 public:
  // Gives what a run needs, or nothing while the window is not ready.
  using ContextSource = std::function<std::optional<CollectionContext>()>;

  explicit CollectionRun(ContextSource context, RunLimits limits = {});
  ~CollectionRun();
  CollectionRun(const CollectionRun&) = delete;
  CollectionRun& operator=(const CollectionRun&) = delete;

  // The start button: with seed rows and no run under way, disables the
  // button at once (so a second click finds it disabled) and starts the
  // driver. True when a run was started.
  bool start();
  // The stop button.
  void stop();
  // The window is closing: ends a run under way promptly and returns once
  // no task can touch the lock, the database or the window any more,
  // calling pump meanwhile so that the window serves workers waiting for
  // it. No run starts afterwards.
  void shutdown(const std::function<void()>& pump);
  // Waits until the driver has ended (front ends without an event loop).
  void wait();

  RunProgress progress() const;
  std::atomic<bool>& stop_flag() { return control_.stop_requested; }

 private:
  ContextSource context_;
  RunLimits limits_;
  RunControl control_;
  std::thread driver_;
  std::atomic<bool> driver_finished_{true};
  bool closed_ = false;
};

}  // namespace vennorick
