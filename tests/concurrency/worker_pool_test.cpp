/*
 * Tests the worker pool. It checks the limits create_pool applies to its parameters and how queued
 * tasks reach workers. It also checks how extra workers above the core count start under load and
 * end after their idle time-out, and how each destroy_pool mode treats queued and running tasks.
 * GatedTasks supplies tasks that block until opened, so a test can keep workers busy and read busy
 * and pending counts from pool_counters, and eventually polls such counts up to a limit. The
 * WorkerPoolTest fixture creates each pool with an on_ended hook that sets a Signal. Its tear-down
 * opens the gate and destroys any remaining pool.
 */
#include "concurrency/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that only a broken pool ever waits this long.
constexpr auto kPatience = 10s;

// Polls pred once per millisecond and returns false once limit has passed; a predicate true at the
// first call returns without sleeping.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = kPatience) {
  const auto until = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A one-shot signal that can be waited on with a limit.
class Signal {
 public:
  void set() {
    // Notified under the lock: the waiter may destroy the signal as soon as
    // it sees it set.
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  // Returns true at once if set already ran; the predicate form also rides out spurious wake-ups.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Tasks that record the order they start in and then hold until the gate
// opens (or run straight through once it is open).
class GatedTasks {
 public:
  std::function<void(std::intptr_t, std::intptr_t)> task() {
    return [this](std::intptr_t argument, std::intptr_t) {
      // The argument is recorded under the lock the wait uses, so started() lists every task that
      // reached a worker, in start order, even while all of them are blocked.
      std::unique_lock lock(mutex_);
      started_.push_back(argument);
      changed_.wait(lock, [this] { return open_; });
      // Counts only tasks that passed the gate, so tasks dropped from the queue never add to
      // finished_.
      ++finished_;
    };
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // Wakes every blocked task; tasks that start after this pass straight through.
    changed_.notify_all();
  }
  std::vector<std::intptr_t> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::intptr_t> started_;
  int finished_ = 0;
};

// count_up(3) gives {0, 1, 2}, the order expected when tasks were queued with arguments 0 to n-1.
std::vector<std::intptr_t> count_up(int n) {
  std::vector<std::intptr_t> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// Unset optionals leave the pool's defaults in place; ParametersAreBroughtWithinLimits lists what
// those defaults come to.
PoolParams sized(std::optional<int> threads, std::optional<int> max_threads = {},
                 std::optional<int> idle_timeout_ms = {}, std::optional<std::int64_t> stack_size = {}) {
  PoolParams params;
  params.threads = threads;
  params.max_threads = max_threads;
  params.idle_timeout_ms = idle_timeout_ms;
  params.stack_size = stack_size;
  return params;
}

using Task = std::function<void(std::intptr_t, std::intptr_t)>;

// Compares state, live, busy, pending and max_threads; idle_timeout_ms and stack_size are left
// out.
bool same_counters(const PoolCounters& a, const PoolCounters& b) {
  return a.state == b.state && a.live == b.live && a.busy == b.busy && a.pending == b.pending &&
         a.max_threads == b.max_threads;
}

// Owns the pool under test. Whatever the test's outcome, tear-down opens the
// gate, destroys the pool if the test did not, and waits for the workers
// to end, so no task outlives the state it points at.
class WorkerPoolTest : public testing::Test {
 protected:
  WorkerPool* make(PoolParams params) {
    // Replaces any on_ended the test set, so ended_ always reports when the pool has fully ended.
    params.on_ended = [this] { ended_.set(); };
    pool_ = create_pool(params);
    // made_ tells TearDown to wait for ended_ even after the test destroyed the pool itself.
    made_ = pool_ != nullptr;
    return pool_;
  }

  // destroy_pool on the test's pool; the handle is gone once it returns true.
  bool destroy(int mode, int timeout_ms = 0) {
    const bool done = destroy_pool(pool_, mode, timeout_ms, false);
    // A false result keeps pool_ set, so the test and TearDown can still call on the handle.
    if (done) pool_ = nullptr;
    return done;
  }

  // destroy_pool on another thread, so the test can watch it wait.
  std::future<bool>& destroy_elsewhere(int mode, bool pump_messages = false) {
    // pool_ is cleared first so TearDown does not destroy the pool a second time; it waits on
    // destroying_ instead.
    WorkerPool* pool = std::exchange(pool_, nullptr);
    destroying_ = std::async(std::launch::async,
                             [pool, mode, pump_messages] { return destroy_pool(pool, mode, 0, pump_messages); });
    return destroying_;
  }

  bool ended_within(std::chrono::milliseconds limit) { return ended_.wait_for(limit); }

  PoolCounters counters() { return pool_counters(pool_); }

  void TearDown() override {
    tasks_.open();
    if (pool_ != nullptr) {
      // destroy_pool keeps returning false while an earlier destruction is under way, so it is
      // retried until the call that finds the pool ended takes the handle.
      EXPECT_TRUE(eventually([this] { return destroy(0); }));
    }
    if (destroying_.valid()) destroying_.wait();
    if (made_) {
      // on_ended must fire within kPatience for every pool the test created, whoever destroyed it.
      EXPECT_TRUE(ended_.wait_for(kPatience)) << "workers outlived the test";
    }
  }

  GatedTasks tasks_;
  Signal ended_;
  WorkerPool* pool_ = nullptr;
  bool made_ = false;
  std::future<bool> destroying_;
};

TEST(WorkerPoolNullTest, NullPoolIsEmptyAndIdle) {
  // Every call on a null pool fails or reports an empty, idle pool.
  EXPECT_FALSE(queue_task(nullptr, Task([](std::intptr_t, std::intptr_t) {}), 1, 0));
  EXPECT_FALSE(queue_task(nullptr, TaskRoutine([](std::intptr_t, std::intptr_t) {}), 1, 0));
  EXPECT_EQ(pending_tasks(nullptr), 0);
  EXPECT_TRUE(is_idle(nullptr));
  EXPECT_FALSE(destroy_pool(nullptr, 0, 0, false));
  EXPECT_EQ(pool_counters(nullptr).live, 0);
}

TEST_F(WorkerPoolTest, NullRoutineIsRefused) {
  WorkerPool* pool = make(sized(1));
  ASSERT_NE(pool, nullptr);
  const PoolCounters before = counters();
  // A null routine address and an empty std::function are both refused without changing any
  // counter.
  EXPECT_FALSE(queue_task(pool, TaskRoutine(nullptr), 1, 0));
  EXPECT_FALSE(queue_task(pool, Task(), 1, 0));
  EXPECT_TRUE(same_counters(before, counters()));
}

TEST(WorkerPoolLimitsTest, ParametersAreBroughtWithinLimits) {
  struct Row {
    const char* name;
    PoolParams params;
    int live, max_threads, idle_timeout_ms;
    std::int64_t stack_size;
  };
  // Expected limits: threads below 1 become 1, and max_threads below threads is raised to threads.
  // Idle time-outs below 100 ms become 100. Positive stack sizes are at least 8192 and otherwise
  // rounded down to a multiple of 8192, so 20000 gives 16384, while 0 and negative give 0. Unset
  // fields give 5, 20 and 10000.
  const Row rows[] = {
      {"defaults", {}, 5, 20, 10000, 0},
      {"no threads", sized(0), 1, 20, 10000, 0},
      {"negative threads", sized(-4), 1, 20, 10000, 0},
      {"max below threads", sized(3, 1), 3, 3, 10000, 0},
      {"short idle", sized(1, {}, 50), 1, 20, 100, 0},
      {"idle at the floor", sized(1, {}, 100), 1, 20, 100, 0},
      {"tiny stack", sized(1, {}, {}, 1), 1, 20, 10000, 8192},
      {"stack 5000", sized(1, {}, {}, 5000), 1, 20, 10000, 8192},
      {"stack 8192", sized(1, {}, {}, 8192), 1, 20, 10000, 8192},
      {"stack 10000", sized(1, {}, {}, 10000), 1, 20, 10000, 8192},
      {"stack 20000", sized(1, {}, {}, 20000), 1, 20, 10000, 16384},
      {"stack 0", sized(1, {}, {}, 0), 1, 20, 10000, 0},
      {"negative stack", sized(1, {}, {}, -5), 1, 20, 10000, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WorkerPool* pool = create_pool(row.params);
    EXPECT_NE(pool, nullptr);
    if (pool == nullptr) continue;
    const PoolCounters c = pool_counters(pool);
    // A freshly created pool is expected to report state 1.
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(c.live, row.live);
    EXPECT_EQ(c.max_threads, row.max_threads);
    EXPECT_EQ(c.idle_timeout_ms, row.idle_timeout_ms);
    EXPECT_EQ(c.stack_size, row.stack_size);
    // The workers really run, even on the smallest stacks.
    std::atomic<int> ran = 0;
    EXPECT_TRUE(queue_task(pool, Task([&ran](std::intptr_t, std::intptr_t) { ++ran; }), 0, 0));
    // Mode 1 runs queued tasks and waits for the workers, so ran is 1 once it returns.
    EXPECT_TRUE(destroy_pool(pool, 1, 0, false));
    EXPECT_EQ(ran.load(), 1);
  }
}

TEST(WorkerPoolLimitsTest, NoPoolWhenNoWorkerCanStart) {
  // No system gives a thread a stack of a petabyte.
  EXPECT_EQ(create_pool(sized(3, {}, {}, std::int64_t{1} << 50)), nullptr);
}

TEST_F(WorkerPoolTest, RoutineAddressGetsArgumentAndKey) {
  // Static so the routine, which captures nothing, can still record what it was given.
  static std::atomic<std::intptr_t> seen_argument, seen_key;
  WorkerPool* pool = make(sized(1));
  ASSERT_NE(pool, nullptr);
  TaskRoutine routine = [](std::intptr_t argument, std::intptr_t key) {
    seen_argument = argument;
    seen_key = key;
  };
  ASSERT_TRUE(queue_task(pool, routine, 41, 7));
  // Mode 1 waits for the queued task, so both values are set before they are read.
  ASSERT_TRUE(destroy(1));
  EXPECT_EQ(seen_argument.load(), 41);
  EXPECT_EQ(seen_key.load(), 7);
}

TEST_F(WorkerPoolTest, ThrowingTaskLeavesWorkerRunning) {
  WorkerPool* pool = make(sized(1, 1));
  ASSERT_NE(pool, nullptr);
  // The throwing task runs first on the only worker; the gated task after it shows that worker
  // still takes tasks.
  ASSERT_TRUE(queue_task(pool, Task([](std::intptr_t, std::intptr_t) { throw std::runtime_error("x"); }), 0, 0));
  tasks_.open();
  ASSERT_TRUE(queue_task(pool, tasks_.task(), 1, 0));
  ASSERT_TRUE(eventually([&] { return tasks_.finished() == 1 && is_idle(pool); }));
  EXPECT_EQ(counters().live, 1);
}

TEST_F(WorkerPoolTest, FixedPoolOfThirtyNeverGrows) {
  WorkerPool* pool = make(sized(30, 30));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(counters().live, 30);
  // 60 gated tasks on 30 fixed workers: 30 start and block, and 30 stay queued.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(queue_task(pool, tasks_.task(), i, 0));
  ASSERT_TRUE(eventually([&] {
    PoolCounters c = counters();
    return c.busy == 30 && c.pending == 30;
  }));
  std::this_thread::sleep_for(50ms);  // room for a wrongly woken manager to add workers
  EXPECT_EQ(counters().live, 30);
  EXPECT_EQ(pending_tasks(pool), 30);
  tasks_.open();
  EXPECT_TRUE(destroy(1));
  EXPECT_EQ(tasks_.finished(), 60);
}

TEST_F(WorkerPoolTest, ExtraWorkersEndAfterIdleTimeout) {
  // One core worker, at most three, and an idle time-out of 100 ms.
  WorkerPool* pool = make(sized(1, 3, 100));
  ASSERT_NE(pool, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue_task(pool, tasks_.task(), i, 0));
  ASSERT_TRUE(eventually([&] {
    PoolCounters c = counters();
    return c.live == 3 && c.busy == 3;
  })) << "live "
      << counters().live << " busy " << counters().busy << " pending " << counters().pending;
  // Two more tasks while all three workers are busy must stay pending, since max_threads is
  // reached.
  for (int i = 3; i < 5; ++i) ASSERT_TRUE(queue_task(pool, tasks_.task(), i, 0));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(counters().live, 3) << "grew beyond max_threads";
  EXPECT_EQ(pending_tasks(pool), 2);

  tasks_.open();
  // Once the gate opens, the two extra workers run out their 100 ms idle time and end, leaving
  // only the core worker.
  ASSERT_TRUE(eventually([&] { return counters().live == 1; }));
  EXPECT_EQ(tasks_.finished(), 5);
  EXPECT_TRUE(is_idle(pool));
}

TEST_F(WorkerPoolTest, IdleExtraWorkersWaitForTasksUntilTheirTimeOut) {
  // An idle time-out far beyond any stall of a loaded machine: the extra
  // workers are certainly still waiting when the test looks.
  WorkerPool* pool = make(sized(1, 3, 600000));
  ASSERT_NE(pool, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue_task(pool, tasks_.task(), i, 0));
  ASSERT_TRUE(eventually([&] { return counters().busy == 3; }));
  tasks_.open();
  ASSERT_TRUE(eventually([&] { return tasks_.finished() == 3 && is_idle(pool); }));
  std::this_thread::sleep_for(200ms);  // room for a worker that wrongly ends when the queue is empty
  EXPECT_EQ(counters().live, 3) << "extra workers ended before their idle time-out";

  // The waiting workers take new tasks, and a mode 0 destruction ends them
  // without waiting for their time-out.
  for (int i = 3; i < 6; ++i) ASSERT_TRUE(queue_task(pool, tasks_.task(), i, 0));
  ASSERT_TRUE(eventually([&] { return tasks_.finished() == 6; }));
  EXPECT_EQ(counters().live, 3);
  // Mode 0 with nothing queued or running must end all three workers without waiting out 600000
  // ms.
  EXPECT_TRUE(destroy(0));
}

TEST_F(WorkerPoolTest, ExitHookRunsOnceOnEveryWorkerBeforeTheEnd) {
  // Shared with the workers, which may outlive the test's body if it fails.
  struct Seen {
    std::mutex m;
    std::vector<std::thread::id> hooked;
    std::vector<bool> ended_before;
    std::set<std::thread::id> task_threads;
  };
  auto seen = std::make_shared<Seen>();
  PoolParams params = sized(3, 5);
  // Runs on each worker's own thread as it exits; seen is shared so the hook stays valid even if
  // the test body has already failed.
  params.on_worker_exit = [this, seen] {
    // The pool reports its end only after every worker's hook.
    const bool ended = ended_within(0ms);
    std::lock_guard hold(seen->m);
    seen->hooked.push_back(std::this_thread::get_id());
    seen->ended_before.push_back(ended);
  };
  WorkerPool* pool = make(params);
  ASSERT_NE(pool, nullptr);
  // Five gated tasks at once: three core workers and two extra ones, each
  // holding one task, so every worker's thread is known.
  const Task gated = tasks_.task();
  const Task task = [seen, gated](std::intptr_t argument, std::intptr_t key) {
    {
      std::lock_guard hold(seen->m);
      seen->task_threads.insert(std::this_thread::get_id());
    }
    gated(argument, key);
  };
  // Five tasks with three core workers and a max of five force two extra workers to start, one
  // task each.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue_task(pool, task, i, 0));
  ASSERT_TRUE(eventually([&] { return counters().busy == 5; }));
  tasks_.open();
  ASSERT_TRUE(destroy(0));

  std::lock_guard hold(seen->m);
  EXPECT_EQ(seen->hooked.size(), 5u) << "once per worker, before destroy_pool returned";
  EXPECT_EQ(std::set<std::thread::id>(seen->hooked.begin(), seen->hooked.end()), seen->task_threads)
      << "on each worker's own thread";
  EXPECT_EQ(seen->task_threads.size(), 5u);
  // No task ran on the test thread.
  EXPECT_EQ(seen->task_threads.count(std::this_thread::get_id()), 0u);
  // Every hook ran before on_ended fired, so each one saw ended_ still unset.
  EXPECT_EQ(seen->ended_before, std::vector<bool>(5, false));
}

TEST_F(WorkerPoolTest, IsIdleCountsRunningAndPendingTasks) {
  WorkerPool* pool = make(sized(1, 1));
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(is_idle(pool));
  ASSERT_TRUE(queue_task(pool, tasks_.task(), 0, 0));
  ASSERT_TRUE(eventually([&] { return counters().busy == 1; }));
  EXPECT_EQ(pending_tasks(pool), 0);
  // With no queued task, is_idle still reports false while a task runs.
  EXPECT_FALSE(is_idle(pool)) << "a running task with nothing pending";
  ASSERT_TRUE(queue_task(pool, tasks_.task(), 1, 0));
  EXPECT_EQ(pending_tasks(pool), 1);
  EXPECT_FALSE(is_idle(pool));
  tasks_.open();
  ASSERT_TRUE(eventually([&] { return is_idle(pool); }));
  EXPECT_EQ(tasks_.finished(), 2);
}

TEST_F(WorkerPoolTest, OneWorkerStartsTasksInQueueOrder) {
  WorkerPool* pool = make(sized(1, 1));
  ASSERT_NE(pool, nullptr);
  tasks_.open();
  // The gate is already open, so tasks run straight through; with one worker they start in queue
  // order.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(queue_task(pool, tasks_.task(), i, 0));
  ASSERT_TRUE(destroy(1));
  EXPECT_EQ(tasks_.started(), count_up(50));
}

TEST_F(WorkerPoolTest, ModeZeroDropsFortyQueuedAndWaitsForThirtyRunning) {
  WorkerPool* pool = make(sized(30, 30));
  ASSERT_NE(pool, nullptr);
  // 70 tasks on 30 fixed workers: 30 block while running and 40 stay queued.
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(queue_task(pool, tasks_.task(), i, 0));
  ASSERT_TRUE(eventually([&] {
    PoolCounters c = counters();
    return c.busy == 30 && c.pending == 40;
  }));
  std::future<bool>& destroyed = destroy_elsewhere(0);
  EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout) << "returned while tasks ran";
  tasks_.open();
  // Mode 0 drops the 40 queued tasks, so only the 30 that were running ever start and finish.
  EXPECT_TRUE(destroyed.get());
  EXPECT_EQ(tasks_.finished(), 30);
  EXPECT_EQ(tasks_.started().size(), 30u);
}

// One destroy_pool mode and what the test expects of it.
struct ModeCase {
  const char* name;
  int mode;
  bool waits;        // returns only when the workers have ended
  bool runs_queued;  // tasks still queued run before the workers end
};

class DestroyModeTest : public WorkerPoolTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(DestroyModeTest, QueuedTasksAndWaiting) {
  const ModeCase& mode = GetParam();
  WorkerPool* pool = make(sized(1, 1));
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(queue_task(pool, tasks_.task(), 0, 0));
  ASSERT_TRUE(eventually([&] { return counters().busy == 1; }));
  // Tasks 1 to 9 stay queued behind the blocked task 0 on the only worker.
  for (int i = 1; i < 10; ++i) ASSERT_TRUE(queue_task(pool, tasks_.task(), i, 0));

  std::future<bool>& destroyed = destroy_elsewhere(mode.mode);
  if (mode.waits) {
    // 50 ms only shows destroy_pool had not returned by then.
    EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout) << "returned while a task ran";
    tasks_.open();
    EXPECT_TRUE(destroyed.get());
    // With a waiting mode, on_ended has already fired by the time destroy_pool returns.
    EXPECT_TRUE(ended_within(0ms)) << "returned before the pool ended";
  } else {
    EXPECT_EQ(destroyed.wait_for(kPatience), std::future_status::ready) << "waited for a running task";
    tasks_.open();
    EXPECT_TRUE(destroyed.get());
    ASSERT_TRUE(ended_within(kPatience));
  }
  // Either all ten tasks started in order, or only task 0, which was already running.
  EXPECT_EQ(tasks_.started(), mode.runs_queued ? count_up(10) : count_up(1));
}

// Modes outside 0 to 3, such as 7 and -1, are expected to act as mode 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, DestroyModeTest,
    testing::Values(ModeCase{"drop_and_wait", 0, true, false}, ModeCase{"run_and_wait", 1, true, true},
                    ModeCase{"drop_at_once", 2, false, false}, ModeCase{"run_at_once", 3, false, true},
                    ModeCase{"above_range_is_zero", 7, true, false}, ModeCase{"negative_is_zero", -1, true, false}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST_F(WorkerPoolTest, BoundedDestroyGivesUpAndStoppingPoolRefusesTasks) {
  WorkerPool* pool = make(sized(1, 1));
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(queue_task(pool, tasks_.task(), 0, 0));
  ASSERT_TRUE(eventually([&] { return counters().busy == 1; }));
  ASSERT_TRUE(queue_task(pool, tasks_.task(), 1, 0));

  const auto began = Clock::now();
  // With a task blocked, a 60 ms bound runs out and the call returns false, but the destruction
  // carries on.
  EXPECT_FALSE(destroy(0, 60));
  // It waited out its bound before giving up: a lower bound, which a busy
  // machine can only make longer.
  EXPECT_GE(Clock::now() - began, 60ms);

  const PoolCounters stopping = counters();
  // The test expects state 3 while stopping, with the running task and the queued one both still
  // counted.
  EXPECT_EQ(stopping.state, 3);
  EXPECT_EQ(stopping.busy, 1);
  EXPECT_EQ(stopping.pending, 1);
  EXPECT_FALSE(queue_task(pool, tasks_.task(), 2, 0));
  EXPECT_FALSE(queue_task(pool, TaskRoutine([](std::intptr_t, std::intptr_t) {}), 3, 0));
  EXPECT_TRUE(same_counters(stopping, counters())) << "a refused task changed a counter";
  EXPECT_FALSE(is_idle(pool));
  // A second destroy_pool fails while the first destruction is still under way.
  EXPECT_FALSE(destroy(1)) << "a destruction is already under way";

  tasks_.open();
  // State 0 is expected once every worker has ended.
  ASSERT_TRUE(eventually([&] { return counters().state == 0; }));
  // The call that finds the pool ended reports success and takes the handle.
  EXPECT_TRUE(destroy(1));
  // Only the running task started; the mode 0 destruction dropped the queued one.
  EXPECT_EQ(tasks_.started(), count_up(1));
}

TEST_F(WorkerPoolTest, PumpsMessagesWhileCreatingAndDestroying) {
  std::atomic<int> pumped = 0;
  std::atomic<bool> destroying = false;
  PoolParams params = sized(2, 2);
  params.pump_messages = true;
  // Called by the pool while it waits, when pump_messages is set.
  params.pump = [&] {
    ++pumped;
    // Stands for a task that needs the window to finish.
    if (destroying) tasks_.open();
  };
  WorkerPool* pool = make(params);
  ASSERT_NE(pool, nullptr);
  EXPECT_GE(pumped.load(), 2) << "once after each worker started";

  ASSERT_TRUE(queue_task(pool, tasks_.task(), 0, 0));
  ASSERT_TRUE(eventually([&] { return counters().busy == 1; }));
  destroying = true;
  // Here destroy_pool pumps while it waits, and the pump opens the gate. Only that lets the
  // running task finish within kPatience.
  std::future<bool>& destroyed = destroy_elsewhere(0, true);
  EXPECT_EQ(destroyed.wait_for(kPatience), std::future_status::ready) << "destroy_pool waited without pumping";
  tasks_.open();
  EXPECT_TRUE(destroyed.get());
}

}  // namespace
}  // namespace vennorick
