#include "concurrency/worker_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "concurrency/auto_reset_event.h"
#include "concurrency/task_queue.h"

namespace vennorick {

// The pool's shared state, owned jointly by the handle, the manager and the
// workers (named, not anonymous, because the handle class holds it).
namespace pool_internal {

constexpr int kEnded = 0;
constexpr int kRunning = 1;
constexpr int kStopping = 3;

using Routine = std::function<void(std::intptr_t, std::intptr_t)>;

struct Packet {
  Routine routine;  // empty for a quit packet
  std::intptr_t argument = 0;
  std::intptr_t key = 0;
};

struct Control {
  std::atomic<int> state{kEnded};
  TaskQueue<Packet> queue;
  std::atomic<int> accepting{0};
  AutoResetEvent wake_manager;
  AutoResetEvent worker_started;
  std::atomic<int> live{0};
  // Worker threads (core and extra) started and not yet ended, alive or
  // still coming alive: raised before a thread is started, lowered when the
  // start fails or the worker ends. The quit packets are counted from it,
  // and the pool ends when it falls to 0.
  std::atomic<int> workers{0};
  std::atomic<int> busy{0};
  std::atomic<int> pending{0};
  std::promise<void> manager_done;
  std::future<void> manager_ended = manager_done.get_future();
  std::atomic<int> max_threads{0};
  int idle_timeout_ms = 0;
  std::int64_t stack_size = 0;
  std::function<void()> pump;
  std::function<void()> on_ended;
  std::function<void()> on_worker_exit;
  std::function<void()> on_stopping;
  std::atomic<bool> ended_reported{false};
};

}  // namespace pool_internal

namespace {

using namespace pool_internal;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kDefaultThreads = 5;
constexpr int kDefaultMaxThreads = 20;
constexpr int kDefaultIdleTimeoutMs = 10000;
constexpr int kMinIdleTimeoutMs = 100;
constexpr std::int64_t kMinStackSize = 8192;
constexpr std::int64_t kStackGranule = 4096;
constexpr std::size_t kManagerStackSize = 8192;
constexpr int kMaxFailuresInARow = 5;
constexpr milliseconds kPollStep{20};
constexpr int kManagerWaits = 21;

void pump_if(const Control& control, bool pump_messages) {
  if (pump_messages && control.pump) control.pump();
}

// glibc refuses stacks below its minimum, and instrumented builds need far
// more than an uninstrumented one; the pool keeps the size it was asked for
// and raises it only when the thread is made.
std::size_t usable_stack_size(std::size_t asked) {
  std::size_t floor = 16384;
  long system_min = sysconf(_SC_THREAD_STACK_MIN);
  if (system_min > 0) floor = std::max(floor, static_cast<std::size_t>(system_min));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  floor = std::max<std::size_t>(floor, 512 * 1024);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  floor = std::max<std::size_t>(floor, 512 * 1024);
#endif
#endif
  return std::max(asked, floor);
}

void* thread_entry(void* start) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(start));
  (*body)();
  return nullptr;
}

// Starts a detached thread; stack_size 0 takes the system default.
bool start_detached(std::size_t stack_size, std::function<void()> body) {
  std::unique_ptr<std::function<void()>> start;
  try {
    start = std::make_unique<std::function<void()>>(std::move(body));
  } catch (const std::bad_alloc&) {
    return false;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
  if (ok && stack_size != 0) ok = pthread_attr_setstacksize(&attr, usable_stack_size(stack_size)) == 0;
  pthread_t thread;
  if (ok) ok = pthread_create(&thread, &attr, thread_entry, start.get()) == 0;
  pthread_attr_destroy(&attr);
  if (ok) start.release();  // the thread owns it now
  return ok;
}

void run_task(const Packet& packet) {
  // An exception escaping a worker would end the whole process.
  try {
    packet.routine(packet.argument, packet.key);
  } catch (...) {
  }
}

void finish_pool(Control& control) {
  // Tasks still queued are dropped here; they count as taken.
  std::deque<Packet> left = control.queue.take_all();
  int dropped = 0;
  for (const Packet& packet : left) {
    if (packet.routine) ++dropped;
  }
  control.pending.fetch_sub(dropped);
  control.accepting.store(0);
  left.clear();
  // Before the state changes, so that a destroy_pool that saw the pool end
  // has also seen the report.
  if (control.on_ended && !control.ended_reported.exchange(true)) control.on_ended();
  control.state.store(kEnded);
  control.wake_manager.set();
}

// One worker fewer. A single atomic step decides who is last, so the pool
// ends exactly once, and only when no worker can still take a packet.
void worker_gone(Control& control) {
  if (control.workers.fetch_sub(1) == 1) finish_pool(control);
}

void worker_main(const std::shared_ptr<Control>& control, bool extra) {
  Control& c = *control;
  c.live.fetch_add(1);
  c.worker_started.set();
  for (;;) {
    std::optional<Packet> packet;
    if (extra) {
      packet = c.queue.take_for(milliseconds(c.idle_timeout_ms));
    } else {
      packet = c.queue.take();
    }
    if (!packet) break;  // an extra worker's idle time-out
    if (!packet->routine) break;
    if (c.accepting.load() == 0) {
      c.pending.fetch_sub(1);  // taken and dropped
      break;
    }
    // busy before pending, so that is_idle never sees both at 0 while a
    // taken task has not yet run.
    c.busy.fetch_add(1);
    c.pending.fetch_sub(1);
    run_task(*packet);
    packet.reset();
    c.busy.fetch_sub(1);
  }
  if (c.on_worker_exit) {
    try {
      c.on_worker_exit();
    } catch (...) {
    }
  }
  c.live.fetch_sub(1);
  worker_gone(c);
}

// The caller has already counted the worker in workers.
bool start_worker(const std::shared_ptr<Control>& control, bool extra) {
  if (start_detached(static_cast<std::size_t>(control->stack_size), [control, extra] { worker_main(control, extra); }))
    return true;
  worker_gone(*control);
  return false;
}

void manager_main(const std::shared_ptr<Control>& control) {
  Control& c = *control;
  c.wake_manager.wait();
  int failures = 0;
  while (c.state.load() == kRunning) {
    // A worker still coming alive counts as live: the wait below can end
    // early (a signal left over, or its time-out), and counting only live
    // workers would then let the pool grow past max_threads.
    int live = c.workers.load();
    if (live < c.max_threads.load() && c.busy.load() + c.pending.load() > live) {
      // Counted before the state is looked at again: either a destroy_pool
      // beginning now counts this worker for its quit packets, or the
      // manager sees the pool stopping and starts nobody.
      if (c.workers.fetch_add(1) == 0) {
        c.workers.fetch_sub(1);  // every worker has ended and the pool is over
        break;
      }
      if (c.state.load() != kRunning) {
        worker_gone(c);
        break;
      }
      if (start_worker(control, true)) {
        failures = 0;
        c.worker_started.wait_for(milliseconds(10 * live + 500));
      } else {
        if (++failures >= kMaxFailuresInARow) {
          c.max_threads.store(live);  // the pool stops growing
          failures = 0;
        }
      }
    } else {
      c.wake_manager.wait();
    }
  }
  c.manager_done.set_value();
}

void wait_for_manager(Control& control, bool pump_messages) {
  for (int i = 0; i < kManagerWaits; ++i) {
    if (control.manager_ended.wait_for(kPollStep) == std::future_status::ready) return;
    pump_if(control, pump_messages);
  }
}

std::int64_t adjusted_stack_size(std::int64_t asked) {
  if (asked <= 0) return 0;
  if (asked < kMinStackSize) return kMinStackSize;
  return asked - asked % kStackGranule;
}

}  // namespace

class WorkerPool {
 public:
  explicit WorkerPool(std::shared_ptr<pool_internal::Control> control) : control(std::move(control)) {}
  std::shared_ptr<pool_internal::Control> control;
};

WorkerPool* create_pool(const PoolParams& params) {
  const int threads = std::max(1, params.threads.value_or(kDefaultThreads));
  const bool pump = params.pump_messages;

  std::unique_ptr<WorkerPool> pool;
  try {
    auto control = std::make_shared<Control>();
    control->max_threads.store(std::max(threads, params.max_threads.value_or(kDefaultMaxThreads)));
    control->idle_timeout_ms = std::max(kMinIdleTimeoutMs, params.idle_timeout_ms.value_or(kDefaultIdleTimeoutMs));
    control->stack_size = adjusted_stack_size(params.stack_size.value_or(0));
    control->pump = params.pump;
    control->on_ended = params.on_ended;
    control->on_worker_exit = params.on_worker_exit;
    control->on_stopping = params.on_stopping;
    pool = std::make_unique<WorkerPool>(std::move(control));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const std::shared_ptr<Control>& control = pool->control;
  Control& c = *control;

  if (!start_detached(kManagerStackSize, [control] { manager_main(control); })) return nullptr;
  c.accepting.store(1);

  // Creation holds a count of its own until it has decided, so that no
  // failed start can take the count to 0 and end the pool before it exists.
  c.workers.store(1);
  int started = 0;
  int failures = 0;
  for (int i = 0; i < threads && failures < kMaxFailuresInARow; ++i) {
    c.workers.fetch_add(1);
    if (start_worker(control, false)) {
      ++started;
      failures = 0;
    } else {
      ++failures;
    }
    pump_if(c, pump);
  }

  if (started > 0) {
    const auto began = Clock::now();
    const auto limit = milliseconds(10 * started + 1000);
    while (c.live.load() < started && Clock::now() - began < limit) {
      if (!c.worker_started.wait_for(kPollStep)) pump_if(c, pump);
    }
  }

  if (c.live.load() > 0) {
    // A live core worker ends only after a destruction, so this cannot be
    // the count's last share.
    c.workers.fetch_sub(1);
    c.state.store(kRunning);
    return pool.release();
  }

  c.wake_manager.set();
  wait_for_manager(c, pump);
  // Workers that were started but have not yet come alive end as soon as
  // they do; they hold their own share of the control block. The caller
  // got no pool, so nobody hears of its end.
  c.ended_reported.store(true);
  c.accepting.store(0);
  for (int i = 0; i < started; ++i) c.queue.post(Packet{});
  worker_gone(c);  // creation's share
  return nullptr;
}

bool queue_task(WorkerPool* pool, Routine routine, std::intptr_t argument, std::intptr_t key) {
  if (pool == nullptr || !routine) return false;
  Control& c = *pool->control;
  if (c.state.load() != kRunning) return false;
  c.pending.fetch_add(1);
  // The state is looked at again under the queue's lock: a task accepted
  // here is queued before the quit packets of a destruction that starts now.
  bool posted = c.queue.post_if([&c] { return c.state.load() == kRunning; }, Packet{std::move(routine), argument, key});
  if (!posted) {
    c.pending.fetch_sub(1);
    return false;
  }
  const int live = c.live.load();
  if (live < c.max_threads.load() && live < c.busy.load() + c.pending.load()) c.wake_manager.set();
  return true;
}

bool queue_task(WorkerPool* pool, TaskRoutine routine, std::intptr_t argument, std::intptr_t key) {
  if (routine == nullptr) return false;
  return queue_task(pool, Routine(routine), argument, key);
}

int pending_tasks(WorkerPool* pool) {
  if (pool == nullptr) return 0;
  return pool->control->pending.load();
}

bool is_idle(WorkerPool* pool) {
  if (pool == nullptr) return true;
  const Control& c = *pool->control;
  // pending first: a worker raises busy before it lowers pending.
  if (c.pending.load() != 0) return false;
  return c.busy.load() == 0;
}

bool destroy_pool(WorkerPool* pool, int mode, int timeout_ms, bool pump_messages) {
  if (pool == nullptr) return false;
  std::shared_ptr<Control> control = pool->control;
  Control& c = *control;

  int seen = kRunning;
  if (!c.state.compare_exchange_strong(seen, kStopping)) {
    if (seen != kEnded) return false;  // a destruction is already under way
    delete pool;
    return true;
  }
  if (mode < 0 || mode > 3) mode = 0;
  if (mode == 0 || mode == 2) c.accepting.store(0);
  if (c.on_stopping) c.on_stopping();

  c.worker_started.set();
  c.wake_manager.set();
  wait_for_manager(c, pump_messages);

  // One quit packet for every worker not yet ended, alive or still coming
  // alive, and one more, as a margin. Queued tasks come out before them.
  const int quits = c.workers.load() + 1;
  for (int i = 1; i <= quits; ++i) {
    c.queue.post(Packet{});
    if (i % 100 == 0) pump_if(c, pump_messages);
  }

  if (mode >= 2) {
    delete pool;
    return true;
  }

  const auto began = Clock::now();
  while (c.state.load() == kStopping) {
    c.wake_manager.wait_for(kPollStep);
    pump_if(c, pump_messages);
    if (c.state.load() != kStopping) break;
    if (timeout_ms > 0 && Clock::now() - began > milliseconds(timeout_ms)) return false;
  }
  delete pool;
  return true;
}

PoolCounters pool_counters(WorkerPool* pool) {
  PoolCounters counters;
  if (pool == nullptr) return counters;
  const Control& c = *pool->control;
  counters.state = c.state.load();
  counters.live = c.live.load();
  counters.busy = c.busy.load();
  counters.pending = c.pending.load();
  counters.max_threads = c.max_threads.load();
  counters.idle_timeout_ms = c.idle_timeout_ms;
  counters.stack_size = c.stack_size;
  return counters;
}

}  // namespace vennorick
