#include "collect/collection_run.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>

#include "collect/host_gate.h"
#include "collect/seed_task.h"
#include "concurrency/worker_pool.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {

using Clock = std::chrono::steady_clock;

// How often the sink hears of the run's progress.
constexpr std::chrono::milliseconds progress_period{250};

class ProgressReport {
 public:
  ProgressReport(RunSink& sink, const RunControl& control) : sink_(sink), control_(control) {}

  void tell() {
    const RunTotals totals = control_.totals();
    last_ = Clock::now();
    if (totals.seeds_done == told_done_ && totals.found == told_found_ && totals.requests == told_requests_) return;
    told_done_ = totals.seeds_done;
    told_found_ = totals.found;
    told_requests_ = totals.requests;
    sink_.progress(totals);
  }

  void maybe_tell() {
    if (Clock::now() - last_ >= progress_period) tell();
  }

 private:
  RunSink& sink_;
  const RunControl& control_;
  Clock::time_point last_{};
  int told_done_ = -1;
  long long told_found_ = -1;
  long long told_requests_ = -1;
};

using WaitFor =
    std::function<void(std::chrono::milliseconds, const std::function<bool()>&, const std::function<bool()>&)>;

// A keyword of a deeper run waiting to be asked.
struct KeywordJob {
  Text keyword;
  int level = 1;
  bool modified = false;
};

// After the seed rows: the modified seeds, then level after level the
// keywords found at the level before, breadth first, each asked once. No
// new keyword is queued once the cap of new keywords is reached; the tasks
// under way finish.
// jobs keeps the tasks' arguments; it outlives the pool.
void mine_deeper(const TaskContext& context, WorkerPool* pool, const RunLimits& limits, int& queued_all,
                 std::deque<KeywordJob>& jobs, const std::function<bool()>& room, const WaitFor& wait,
                 const std::function<void()>& drain) {
  RunControl& control = context.control;
  const MiningOptions& mining = context.mining;
  auto capped = [&] { return mining.max_new_keywords > 0 && control.found.load() >= mining.max_new_keywords; };
  const std::function<void(std::intptr_t, std::intptr_t)> task = [&context](std::intptr_t job, std::intptr_t) {
    const KeywordJob& j = *reinterpret_cast<const KeywordJob*>(job);
    collect_keyword(context, j.keyword, j.level, j.modified);
  };
  // Queues keywords in batches while the queue has room.
  auto queue_all = [&](std::vector<Text> keywords, int level, bool modified) {
    for (Text& keyword : keywords) {
      if (control.stopping() || capped()) return;
      while (!room() && !control.stopping()) wait(limits.queue_wait, room, [] { return false; });
      if (control.stopping()) return;
      jobs.push_back(KeywordJob{std::move(keyword), level, modified});
      control.seeds_all.fetch_add(1);
      ++queued_all;
      queue_task(pool, task, reinterpret_cast<std::intptr_t>(&jobs.back()), 0);
    }
  };
  int level = 1;
  for (;;) {
    // The modified forms of this level's keywords; asking them may add
    // more until the level has drained.
    for (;;) {
      std::vector<Text> modified = context.frontier.take_this_level();
      if (modified.empty()) {
        drain();
        modified = context.frontier.take_this_level();
        if (modified.empty()) break;
      }
      queue_all(std::move(modified), level, true);
      if (control.stopping()) return;
    }
    if (control.stopping() || capped() || level >= mining.depth) return;
    std::vector<Text> next;
    for (Text& keyword : context.frontier.take_next_level()) {
      if (context.frontier.claim(keyword)) next.push_back(std::move(keyword));
    }
    if (next.empty()) return;
    ++level;
    control.level.store(level);
    control.seeds_done.store(0);
    control.seeds_all.store(0);
    queued_all = 0;
    queue_all(std::move(next), level, false);
    drain();
  }
}

}  // namespace

namespace {

// 5432 as "5,432".
std::string grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return n < 0 ? "-" + digits : digits;
}

}  // namespace

Text progress_caption(const RunTotals& totals, bool deep) {
  if (!deep) return progress_caption(totals.seeds_done, totals.seeds_all, totals.found);
  return gbk("搜索中 第") + std::to_string(totals.level) + gbk("层 ") + std::to_string(totals.seeds_done) + "/" +
         std::to_string(totals.seeds_all) + gbk(" · ") + grouped(totals.found);
}

Text progress_caption(int done, int all, long long found) {
  return gbk("搜索中 ") + std::to_string(done) + "/" + std::to_string(all) + gbk(" · ") + std::to_string(found);
}

Text stopping_caption() { return gbk("停止中…"); }

void run_collection(const CollectionInput& input, RunControl& control, const RunLimits& limits) {
  control.active.store(true);
  control.stop_requested.store(false);
  // A close stays in force; a previous stop's cut-off does not.
  if (!control.abort.load()) control.cut.store(false);

  ProgressReport progress(input.sink, control);
  // Every request of the run passes it; it keeps the rests of keywords
  // whose hosts are paused, which resume_parked queues again once due.
  HostGate gate(input.limits, all_sources(), control);
  control.attach_gate(&gate);
  std::function<void()> resume_parked;
  // Waits up to d for ready(), reporting progress meanwhile. Tasks wake
  // the driver as they begin and end, so it queues the next batch as soon
  // as the queue has room rather than at the next full period.
  auto wait = [&](std::chrono::milliseconds d, const std::function<bool()>& ready, const std::function<bool()>& near) {
    const Clock::time_point end = Clock::now() + d;
    while (!control.stopping() && !ready()) {
      if (resume_parked) resume_parked();
      const Clock::time_point now = Clock::now();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
      if (left.count() <= 0) break;
      // The pool counts a task busy until just after its last step.
      auto slice = near() ? std::chrono::milliseconds(1) : progress_period;
      // Awake when the first parked rest is due (one already due waits for
      // room in the queue, which a task's end brings).
      if (gate.has_parked()) {
        const Clock::time_point due = gate.next_due();
        if (due > now) slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(due - now));
      }
      control.wait_for(std::min(left, slice), ready);
      progress.maybe_tell();
    }
  };

  // Everything already listed counts as seen, before any task exists.
  if (!control.abort.load() && !input.listed_keywords.empty()) {
    LockGuard hold(input.result_list_lock);
    input.keywords.reload_result_keywords(input.listed_keywords);
  }
  const int n = control.abort.load() ? 0 : input.seeds.seed_count();
  control.reset_counts(n);
  control.proxies.reset(input.limits.proxies);
  progress.tell();

  PoolParams params;
  params.threads = limits.workers;
  params.max_threads = limits.workers;
  // Each worker closes its connections before it counts itself ended, so
  // none is still being torn down once the pool has ended.
  params.on_worker_exit = release_worker_request;
  params.on_stopping = control.on_draining;
  WorkerPool* pool = create_pool(params);

  MiningFrontier frontier;
  const int attempt_deadline_ms =
      static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, limits.attempt_deadline.count()));
  const TaskContext context{input.seeds, input.sources, input.keywords, input.result_list_lock, input.sink,
                            control,     input.mining,  frontier,       attempt_deadline_ms,    gate};
  const std::function<void(std::intptr_t, std::intptr_t)> task = [&context](std::intptr_t row, std::intptr_t) {
    collect_seed_keyword(context, static_cast<int>(row));
  };
  auto room = [&] { return pending_tasks(pool) <= limits.pending_threshold; };
  // Stable places for the parked rests queued again; they stay until the
  // pool has ended.
  std::deque<SeedRest> resumed;
  const std::function<void(std::intptr_t, std::intptr_t)> rest_task = [&context](std::intptr_t rest, std::intptr_t) {
    collect_rest(context, *reinterpret_cast<const SeedRest*>(rest));
  };
  resume_parked = [&] {
    if (control.stopping() || !gate.has_parked()) return;
    const int free = limits.pending_threshold + limits.batch - pending_tasks(pool);
    if (free <= 0) return;
    for (SeedRest& rest : gate.take_due(Clock::now(), static_cast<std::size_t>(free))) {
      resumed.push_back(std::move(rest));
      queue_task(pool, rest_task, reinterpret_cast<std::intptr_t>(&resumed.back()), 0);
    }
  };

  int j = 0;
  for (;;) {
    const int first = j;
    for (int k = 0; k < limits.batch; ++k) {
      ++j;
      if (j > n) break;
      queue_task(pool, task, j - 1, 0);
    }
    const int queued = std::min(j, n) - first;
    if (control.on_batch && queued > 0) control.on_batch(first, queued, pending_tasks(pool));
    if (j > n) break;
    while (!room() && !control.stopping()) wait(limits.queue_wait, room, [] { return false; });
    if (control.stopping()) break;
    resume_parked();
    progress.maybe_tell();
  }
  int queued_all = std::min(j, n);
  // Idle once no task runs or waits and no rest is parked.
  auto idle = [&] { return is_idle(pool) && !gate.has_parked(); };
  auto all_ended = [&] { return control.seeds_done.load() >= queued_all; };
  auto drain = [&] {
    while (!idle() && !control.stopping()) wait(limits.idle_wait, idle, all_ended);
  };
  drain();
  // Stable places for the arguments of a deeper run's tasks: they stay
  // until the pool has ended, whatever a stop leaves running.
  std::deque<KeywordJob> jobs;
  if (input.mining.deep()) mine_deeper(context, pool, limits, queued_all, jobs, room, wait, drain);
  // A stop lets the running tasks finish their seed within the grace; then
  // their requests are cut off and they end at once. A close has cut them
  // off already, and a run that drained has none left.
  if (control.stopping() && !control.abort.load()) {
    const auto grace = std::clamp<std::chrono::milliseconds::rep>(limits.stop_grace.count(), 1, INT32_MAX);
    if (!destroy_pool(pool, 0, static_cast<int>(grace), false)) {
      control.cut_requests();
      // The pool is ending already: each call looks whether it has.
      while (!destroy_pool(pool, 0, 0, false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else {
    destroy_pool(pool, 0, 0, false);
  }
  control.attach_gate(nullptr);

  const bool closing = control.abort.load();
  const RunTotals totals = control.totals();
  // Cleared before the sink hears of the end, so that a front end told of
  // it can start the next run at once.
  control.active.store(false);
  input.sink.run_ended(totals, closing);
}

CollectionRun::CollectionRun(InputSource input, RunLimits limits) : input_(std::move(input)), limits_(limits) {}

CollectionRun::~CollectionRun() { shutdown(); }

bool CollectionRun::start() {
  if (closed_ || control_.active.load()) return false;
  std::optional<CollectionInput> input = input_ ? input_() : std::nullopt;
  if (!input || input->seeds.seed_count() == 0) return false;
  control_.active.store(true);
  // The previous driver has told its sink of the end; nothing is left of it
  // but the thread.
  if (driver_.joinable()) driver_.join();
  driver_ = std::thread([this, run = std::move(*input)] { run_collection(run, control_, limits_); });
  return true;
}

void CollectionRun::stop() { control_.request_stop(); }

void CollectionRun::shutdown() {
  closed_ = true;
  if (!driver_.joinable()) return;
  if (control_.active.load()) control_.request_abort();
  driver_.join();
}

void CollectionRun::wait() {
  if (driver_.joinable()) driver_.join();
}

RunProgress CollectionRun::progress() const {
  return RunProgress{control_.active.load(), control_.seeds_done.load(), control_.seeds_all.load(),
                     control_.found.load()};
}

}  // namespace vennorick
