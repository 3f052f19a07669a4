#pragma once
// WorkerPool: queued tasks run on core workers that live until the pool is
// destroyed, plus extra workers (up to max_threads) that a manager thread
// adds on demand and that end after an idle time-out. The queue is a
// thread-safe FIFO with blocking and time-limited takes.
//
// A pool is made by create_pool and released by destroy_pool; every
// function accepts a null pool (nothing queued, pending 0, idle).
//
// Ownership: the pool's shared state is held jointly by the handle, the
// manager thread and every worker; whichever lets go last frees it, so no
// thread ever reads released state. destroy_pool consumes the handle when it
// returns true. When it returns false (its bound passed, or a destruction was
// already under way) the handle stays valid: the workers go on and end by
// themselves, and a later destroy_pool returns true (and consumes the
// handle) once they have. Like any owned object, the handle is not used
// (by any thread) after the call that consumed it.

#include <cstdint>
#include <functional>
#include <optional>

namespace vennorick {

using TaskRoutine = void (*)(std::intptr_t argument, std::intptr_t key);

struct PoolParams {
  std::optional<int> threads;          // 5 when left out
  std::optional<int> max_threads;      // 20 when left out
  std::optional<int> idle_timeout_ms;  // 10000 when left out
  bool pump_messages = false;
  // 0 (system default) when left out. Kept as adjusted (see pool_counters);
  // a thread is never given less than the system's minimum stack (16 KiB
  // here; more in sanitizer builds), which 8192 is below.
  std::optional<std::int64_t> stack_size;
  // Called between steps while pump_messages is on (the window's pending
  // events); ignored when empty.
  std::function<void()> pump;
  // Called once as the pool ends, on the thread of the last worker to end
  // (or, when a start failed at that moment, the manager's): every task
  // the pool ran has returned and the dropped ones are gone; a destroy_pool that
  // returns true after waiting returns after this call. Lets a caller of
  // the modes that return at once learn when the workers are done; ignored
  // when empty.
  std::function<void()> on_ended;
  // Called on each worker's own thread after its last task, before it
  // counts itself ended (so before on_ended, and before a waiting
  // destroy_pool returns): the place to release what the worker kept for
  // its tasks. Ignored when empty; an exception from it is swallowed.
  std::function<void()> on_worker_exit;
  // Called once by destroy_pool, on its thread, as soon as the pool takes
  // no more tasks and (modes 0 and 2) runs none of those still waiting,
  // before it waits for the workers. Ignored when empty.
  std::function<void()> on_stopping;
};

class WorkerPool;

// A task that throws ends quietly; its worker goes on with the next one.

WorkerPool* create_pool(const PoolParams& params);
bool queue_task(WorkerPool* pool, TaskRoutine routine, std::intptr_t argument, std::intptr_t key);
// The same with a callable in place of a routine address.
bool queue_task(WorkerPool* pool, std::function<void(std::intptr_t, std::intptr_t)> routine, std::intptr_t argument,
                std::intptr_t key);
int pending_tasks(WorkerPool* pool);
bool is_idle(WorkerPool* pool);
// mode 0: drop queued, wait; 1: run queued, wait; 2: drop, return at once;
// 3: run queued, return at once; any other mode counts as 0. timeout_ms > 0
// bounds modes 0 and 1. See the ownership note above for the handle.
bool destroy_pool(WorkerPool* pool, int mode, int timeout_ms, bool pump_messages);

// Observation for tests: the counters and the limits after adjustment.
// state: 0 ended (or never started), 1 running, 3 stopping.
struct PoolCounters {
  int state = 0;
  int live = 0;
  int busy = 0;
  int pending = 0;
  int max_threads = 0;
  int idle_timeout_ms = 0;
  std::int64_t stack_size = 0;
};
PoolCounters pool_counters(WorkerPool* pool);

}  // namespace vennorick
