#include "collect/collection_run.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "port/window_form.h"
#include "collect/suggestion_extraction.h"
#include "concurrency/worker_pool.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {

using Clock = std::chrono::steady_clock;

// How often the start button's caption follows the run.
constexpr std::chrono::milliseconds progress_period{250};

class ProgressDisplay {
 public:
  ProgressDisplay(WindowPort& window, const RunControl& control) : window_(window), control_(control) {}

  void show() {
    const int done = control_.seeds_done.load(std::memory_order_relaxed);
    const long long found = control_.found.load(std::memory_order_relaxed);
    last_ = Clock::now();
    if (done == shown_done_ && found == shown_found_) return;
    shown_done_ = done;
    shown_found_ = found;
    window_.set_text(Control::按钮_开始搜索,
                     progress_caption(done, control_.seeds_all.load(std::memory_order_relaxed), found));
  }

  void maybe_show() {
    if (Clock::now() - last_ >= progress_period) show();
  }

 private:
  WindowPort& window_;
  const RunControl& control_;
  Clock::time_point last_{};
  int shown_done_ = -1;
  long long shown_found_ = -1;
};

}  // namespace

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
    stop_requested.store(true);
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
  wake_.wait_for(hold, d, [&] { return stop_requested.load() || abort.load() || ready(); });
}

Text progress_caption(int done, int all, long long found) {
  return gbk("搜索中 ") + std::to_string(done) + "/" + std::to_string(all) + gbk(" · ") + std::to_string(found);
}

void run_collection(const CollectionContext& context, RunControl& control, const RunLimits& limits) {
  WindowPort& window = context.window;
  window.set_enabled(Control::按钮_开始搜索, false);
  control.active.store(true);
  control.stop_requested.store(false);
  control.seeds_done.store(0);
  control.found.store(0);

  auto stopping = [&] { return control.stop_requested.load() || control.abort.load(); };
  ProgressDisplay progress(window, control);
  // Waits up to d for ready(), following the run on the button. Tasks wake
  // the driver as they begin and end, so it queues the next batch as soon
  // as the queue has room rather than at the next full period.
  auto wait = [&](std::chrono::milliseconds d, const std::function<bool()>& ready, const std::function<bool()>& near) {
    const Clock::time_point end = Clock::now() + d;
    while (!stopping() && !ready()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) break;
      // The pool counts a task busy until just after its last step.
      const auto slice = near() ? std::chrono::milliseconds(1) : progress_period;
      control.wait_for(std::min(left, slice), ready);
      progress.maybe_show();
    }
  };

  // Everything already on show counts as seen, before any task exists.
  if (!control.abort.load()) {
    context.keywords.reload_result_keywords(window.list_column(ListId::超级列表框_长尾关键字, 1));
  }
  const int n = control.abort.load() ? 0 : window.list_row_count(ListId::超级列表框_关键字);
  control.seeds_all.store(n);
  progress.show();

  PoolParams params;
  params.threads = limits.workers;
  params.max_threads = limits.workers;
  // Each worker closes its connections before it counts itself ended, so
  // none is still being torn down once the pool has ended.
  params.on_worker_exit = release_worker_request;
  params.on_stopping = control.on_draining;
  WorkerPool* pool = create_pool(params);

  const CollectTarget target{window,          context.keywords,     context.result_list_lock,
                             &control.abort,  &control.seeds_done,  &control.found,
                             [&control] { control.task_event(); }};
  const std::function<void(std::intptr_t, std::intptr_t)> task = [&target](std::intptr_t row, std::intptr_t) {
    collect_seed_keyword(target, static_cast<int>(row));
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
    auto room = [&] { return pending_tasks(pool) <= limits.pending_threshold; };
    while (!room() && !stopping()) wait(limits.queue_wait, room, [] { return false; });
    if (stopping()) break;
    progress.maybe_show();
  }
  const int queued_all = std::min(j, n);
  auto idle = [&] { return is_idle(pool); };
  auto all_ended = [&] { return control.seeds_done.load() >= queued_all; };
  while (!idle() && !stopping()) wait(limits.idle_wait, idle, all_ended);
  destroy_pool(pool, 0, 0, false);

  if (control.abort.load()) {  // the window is going away: leave it alone
    control.active.store(false);
    return;
  }
  window.set_text(Control::按钮_开始搜索, gbk(control_layout(Control::按钮_开始搜索).text));
  // Cleared only now: a click can reach start() only once the button is
  // enabled, and then nothing is left for this thread that needs the window.
  control.active.store(false);
  window.set_enabled(Control::按钮_开始搜索, true);
}

CollectionRun::CollectionRun(ContextSource context, RunLimits limits)
    : context_(std::move(context)), limits_(limits) {}

CollectionRun::~CollectionRun() { shutdown({}); }

bool CollectionRun::start() {
  if (closed_ || control_.active.load()) return false;
  std::optional<CollectionContext> context = context_ ? context_() : std::nullopt;
  if (!context) return false;
  if (context->window.list_row_count(ListId::超级列表框_关键字) == 0) return false;
  // Disabled here, on the window's thread, so that a second click cannot
  // start a second run before the driver has begun.
  context->window.set_enabled(Control::按钮_开始搜索, false);
  control_.active.store(true);
  // The previous driver has done its work; what is left of it needs no
  // call into the window.
  if (driver_.joinable()) driver_.join();
  driver_finished_.store(false);
  driver_ = std::thread([this, run = *context] {
    run_collection(run, control_, limits_);
    driver_finished_.store(true);
  });
  return true;
}

void CollectionRun::stop() { control_.request_stop(); }

void CollectionRun::shutdown(const std::function<void()>& pump) {
  closed_ = true;
  if (!driver_.joinable()) return;
  if (!driver_finished_.load()) {
    control_.request_abort();
    while (!driver_finished_.load()) {
      if (pump) pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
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
