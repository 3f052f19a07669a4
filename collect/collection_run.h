#pragma once
// A collection run: run_collection, the driver that turns every seed row
// into one collection task on a worker pool, and CollectionRun, which owns
// the runs of a front end, one at a time, each on a driver thread of its
// own.
//
// Everything a run needs comes in a CollectionInput and everything it has
// to say goes to its RunSink, so the window, the command line and the tests
// drive the same code, and no run ever waits on a front end's thread.

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "collect/mining.h"
#include "collect/run_control.h"
#include "collect/run_sink.h"
#include "concurrency/threads.h"
#include "session/request_limits.h"
#include "session/seed_source.h"
#include "session/source_selection.h"
#include "store/keyword_table.h"

namespace vennorick {

struct RunLimits {
  int workers = 30;            // threads of the pool, which never grows beyond them
  int batch = 10;              // tasks queued at a time
  int pending_threshold = 30;  // no further batch while more tasks than this wait
  std::chrono::milliseconds queue_wait{300};
  std::chrono::milliseconds idle_wait{500};
  // After a stop, running tasks have this long to finish their seed; then
  // their requests are cut off. A stop so ends a run within the grace and
  // one attempt's deadline.
  std::chrono::milliseconds stop_grace{5000};
  // Every attempt of a task ends within this, however the service trickles.
  std::chrono::milliseconds attempt_deadline{15000};
};

struct CollectionInput {
  const SeedSource& seeds;
  const SourceSelection& sources;
  KeywordTable& keywords;
  LockHandle result_list_lock;
  RunSink& sink;
  // Keywords already listed, recorded as seen before the first task starts
  // (the window's result rows at the start click).
  std::vector<Text> listed_keywords;
  // Deeper than one round, modifiers, filters; the defaults ask each seed
  // once.
  MiningOptions mining = {};
  // Per-host limits, pauses after refusals, proxies.
  RequestLimits limits = {};
};

// The driver, on the calling thread: re-records the listed keywords, queues
// one task per seed row in batches while no more than the threshold wait,
// waits for the pool to drain, destroys it (dropping waiting tasks) and
// tells the sink the run has ended. After a stop it gives the running tasks
// the stop grace, then cuts off their requests (RunControl::cut) and waits
// for them to end.
void run_collection(const CollectionInput& input, RunControl& control, const RunLimits& limits = {});

// The start button's caption during a run: "搜索中 12/100 · 345", and for
// a run deeper than one level "搜索中 第2层 120/860 · 5,432".
Text progress_caption(int done, int all, long long found);
Text progress_caption(const RunTotals& totals, bool deep);
// The start button's caption from the stop click until the run has ended.
Text stopping_caption();

struct RunProgress {
  bool running = false;
  int done = 0;
  int all = 0;
  long long found = 0;
};

// Owns a front end's runs. start(), stop() and shutdown() are called on the
// front end's thread; progress() and totals() from anywhere.
class CollectionRun {
 public:
  // Gives what a run needs, or nothing while the front end is not ready.
  using InputSource = std::function<std::optional<CollectionInput>()>;

  explicit CollectionRun(InputSource input, RunLimits limits = {});
  ~CollectionRun();
  CollectionRun(const CollectionRun&) = delete;
  CollectionRun& operator=(const CollectionRun&) = delete;

  // With seed rows and no run under way, starts the driver. True when a run
  // was started.
  bool start();
  // The stop button.
  void stop();
  // The front end goes away: ends a run under way promptly and returns once
  // no task can touch the lock, the keyword table or the sink any more. No
  // run starts afterwards.
  void shutdown();
  // Waits until the driver has ended (front ends without an event loop).
  void wait();

  RunProgress progress() const;
  RunTotals totals() const { return control_.totals(); }
  RunControl& control() { return control_; }

 private:
  InputSource input_;
  RunLimits limits_;
  RunControl control_;
  std::thread driver_;
  bool closed_ = false;
};

}  // namespace vennorick
