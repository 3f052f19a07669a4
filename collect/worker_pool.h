#pragma once
// WorkerPool: queued tasks run on core workers that live until the pool is
// destroyed, plus extra workers (up to max_threads) that a manager thread
// adds on demand and that end after an idle time-out. The queue is a
// thread-safe FIFO with blocking and time-limited takes.
//
// A pool is made by create_pool and released by destroy_pool; every
// function accepts a null pool (nothing queued, pending 0, idle).

#include <cstdint>
#include <functional>
#include <optional>

namespace vennorick {

using TaskRoutine = void (*)(std::intptr_t argument, std::intptr_t key);

struct PoolParams {
  std::optional<int> threads;             // 5 when left out
  std::optional<int> max_threads;         // 20 when left out
  std::optional<int> idle_timeout_ms;     // 10000 when left out
  bool pump_messages = false;
  std::optional<std::int64_t> stack_size; // 0 (system default) when left out
  // Called between steps while pump_messages is on (the window's pending
  // events); ignored when empty.
  std::function<void()> pump;
};

class WorkerPool;

WorkerPool* create_pool(const PoolParams& params);
bool queue_task(WorkerPool* pool, TaskRoutine routine, std::intptr_t argument, std::intptr_t key);
// The same with a callable in place of a routine address.
bool queue_task(WorkerPool* pool, std::function<void(std::intptr_t, std::intptr_t)> routine,
                std::intptr_t argument, std::intptr_t key);
int pending_tasks(WorkerPool* pool);
bool is_idle(WorkerPool* pool);
// mode 0: drop queued, wait; 1: run queued, wait; 2: drop, return at once;
// 3: run queued, return at once. timeout_ms > 0 bounds modes 0 and 1.
// After it returns true for modes 0 and 1 the pool is released; for modes
// 2 and 3 (and a false result) the last worker releases it.
bool destroy_pool(WorkerPool* pool, int mode, int timeout_ms, bool pump_messages);

// Observation for tests: live and busy workers, max_threads, state.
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
