/*
 * Tests the thread and lock calls. start_thread runs a routine on a new thread and returns at
 * once. Numbered locks can be re-entered by the thread that holds them and must be left as often
 * as entered. A leave from another thread is ignored, and zero, unknown or deleted handles turn
 * every call into a no-op. Holder keeps a lock entered on its own thread so the test thread can
 * probe it, and returns_on_other_thread bounds each probe by kPatience, so a lock that wrongly
 * blocks fails the probe instead of passing it.
 */
#include "concurrency/threads.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vennorick {
namespace {

using namespace std::chrono_literals;

// Long enough that only a broken lock ever waits this long.
constexpr auto kPatience = 10s;

// Runs op on another thread and tells whether it returned in time.
template <typename Op>
bool returns_on_other_thread(Op op) {
  // std::launch::async forces a separate thread, which matters because the lock is re-entrant for
  // the test thread and would never block it.
  auto done = std::async(std::launch::async, op);
  return done.wait_for(kPatience) == std::future_status::ready;
}

// A thread that holds a lock, entered depth times, and lets go of one level
// each time it is told to.
class Holder {
 public:
  Holder(LockHandle lock, int depth) : lock_(lock), held_(depth) {
    // Only this thread enters or leaves lock_, since leaves from other threads are ignored; it
    // leaves one level per request counted in to_leave_.
    thread_ = std::thread([this, depth] {
      for (int i = 0; i < depth; ++i) enter_lock(lock_);
      std::unique_lock guard(mutex_);
      entered_ = true;
      changed_.notify_all();
      while (held_ > 0) {
        changed_.wait(guard, [this] { return to_leave_ > 0; });
        leave_lock(lock_);
        --to_leave_;
        --held_;
        changed_.notify_all();
      }
    });
    // The constructor returns only after all depth entries, so the caller's probes always see the
    // lock held.
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return entered_; });
  }
  ~Holder() {
    {
      std::lock_guard guard(mutex_);
      // Asks for every remaining level at once; the loop leaves them one by one and stops when
      // held_ reaches 0, so join returns with the lock free.
      to_leave_ = held_;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Lets go of one level and waits until it has.
  void leave_one() {
    std::unique_lock guard(mutex_);
    // Waiting for held_ to drop below before makes sure the leave has happened before the caller
    // probes again.
    const int before = held_;
    ++to_leave_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return held_ < before; });
  }

 private:
  LockHandle lock_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  int held_;
  int to_leave_ = 0;
};

TEST(ThreadsTest, StartThreadReturnsAtOnceAndRunsElsewhere) {
  std::latch go(1);
  std::promise<std::thread::id> ran_on;
  // The routine blocks on go until the caller counts down, so start_thread returning true shows it
  // did not run the routine inline.
  EXPECT_TRUE(start_thread([&] {
    go.wait();
    ran_on.set_value(std::this_thread::get_id());
  }));
  go.count_down();  // the caller got control back while the routine waited
  auto id = ran_on.get_future();
  ASSERT_EQ(id.wait_for(kPatience), std::future_status::ready);
  EXPECT_NE(id.get(), std::this_thread::get_id());
  // An empty routine is refused and starts nothing.
  EXPECT_FALSE(start_thread({}));
}

TEST(ThreadsTest, BadHandlesDoNothing) {
  const LockHandle deleted = create_lock();
  ASSERT_NE(deleted, 0u);
  delete_lock(deleted);
  const LockHandle live = create_lock();
  const struct {
    const char* name;
    LockHandle handle;
  } rows[] = {
      {"zero", 0},
      {"never created", std::numeric_limits<LockHandle>::max() - 7},
      {"deleted", deleted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each bad handle is entered twice on another thread; if either entry blocked, the bounded
    // wait would report false.
    EXPECT_TRUE(returns_on_other_thread([&] {
      enter_lock(row.handle);
      enter_lock(row.handle);
    }));
    leave_lock(row.handle);
    delete_lock(row.handle);
    EXPECT_FALSE(try_enter_lock(row.handle));
  }
  // None of it touched the live lock: another thread can still take it.
  EXPECT_TRUE(returns_on_other_thread([&] {
    EXPECT_TRUE(try_enter_lock(live));
    leave_lock(live);
  }));
  delete_lock(live);
}

TEST(ThreadsTest, HandlesAreNeverReused) {
  const LockHandle first = create_lock();
  delete_lock(first);
  std::vector<LockHandle> later;
  for (int i = 0; i < 100; ++i) later.push_back(create_lock());
  for (LockHandle h : later) {
    EXPECT_NE(h, 0u);
    EXPECT_NE(h, first);
  }
  EXPECT_FALSE(try_enter_lock(first));
  for (LockHandle h : later) delete_lock(h);
}

TEST(ThreadsTest, TryEnterFailsAtOnceWhileAnotherThreadHolds) {
  const LockHandle lock = create_lock();
  {
    Holder holder(lock, 2);
    // The holder has entered twice, so each leave_one releases one level and only the second frees
    // the lock.
    EXPECT_FALSE(try_enter_lock(lock));
    holder.leave_one();
    EXPECT_FALSE(try_enter_lock(lock)) << "still held once";
    holder.leave_one();
    EXPECT_TRUE(try_enter_lock(lock));
    leave_lock(lock);
  }
  delete_lock(lock);
}

TEST(ThreadsTest, HoldingThreadReentersAndLeavesAsOftenAsItEntered) {
  const LockHandle lock = create_lock();
  enter_lock(lock);
  EXPECT_TRUE(try_enter_lock(lock));
  auto other_takes = [&] {
    bool took = false;
    EXPECT_TRUE(returns_on_other_thread([&] {
      took = try_enter_lock(lock);
      if (took) leave_lock(lock);
    }));
    return took;
  };
  leave_lock(lock);
  EXPECT_FALSE(other_takes()) << "one leave of two released the lock";
  leave_lock(lock);
  EXPECT_TRUE(other_takes());
  delete_lock(lock);
}

TEST(ThreadsTest, LeaveFromAnotherThreadIsIgnored) {
  const LockHandle lock = create_lock();
  enter_lock(lock);
  // The leave from another thread is ignored, so the test thread still holds the lock and this
  // thread cannot take it.
  EXPECT_TRUE(returns_on_other_thread([&] {
    leave_lock(lock);
    EXPECT_FALSE(try_enter_lock(lock));
  }));
  leave_lock(lock);
  delete_lock(lock);
}

TEST(ThreadsTest, LockKeepsThreadsApart) {
  const LockHandle lock = create_lock();
  long counter = 0;  // plain on purpose: only the lock guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        // Entering twice per step checks re-entry under contention; 4 threads times 5000 steps
        // give 20000 only if no increment is lost.
        LockGuard outer(lock);
        LockGuard inner(lock);
        counter = counter + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
  delete_lock(lock);
}

TEST(ThreadsTest, DeletingAHeldLockReleasesItsWaiters) {
  const LockHandle lock = create_lock();
  enter_lock(lock);
  auto waiter = std::async(std::launch::async, [&] { enter_lock(lock); });
  // 30 ms only shows the waiter was still blocked at that moment.
  EXPECT_EQ(waiter.wait_for(30ms), std::future_status::timeout) << "entered a held lock";
  delete_lock(lock);
  EXPECT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
  // The handle is gone, so this leave and the try_enter below do nothing.
  leave_lock(lock);
  EXPECT_FALSE(try_enter_lock(lock));
}

}  // namespace
}  // namespace vennorick
