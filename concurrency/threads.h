#pragma once
// Background threads and the program's locks.
//
// start_thread runs a routine on a new detached thread. Locks are recursive
// mutexes named by a handle; every lock operation first checks the handle
// against a registry of live locks, so an unknown or deleted handle makes
// enter/leave/delete a no-op and try_enter false, never a read of freed
// storage. Handles start at 1 and are never given twice. Deleting a lock
// that a thread holds ends that hold (its leave is then a no-op), and a
// thread waiting in enter_lock returns without holding it, so shutdown
// cannot hang on a deleted lock. Only the holder can leave a lock; a leave
// from another thread does nothing.

#include <cstdint>
#include <functional>

namespace vennorick {

using LockHandle = std::uint32_t;  // 0 is never a live lock

// Starts routine on a new thread with the default stack size. The thread is
// detached: nobody waits for it. Returns whether the thread was created (an
// empty routine starts nothing). An exception that escapes the routine ends
// its thread quietly instead of the process.
bool start_thread(std::function<void()> routine);

// 0 only when the 2^32 - 1 handles are used up.
LockHandle create_lock();
void delete_lock(LockHandle handle);
void enter_lock(LockHandle handle);
void leave_lock(LockHandle handle);
bool try_enter_lock(LockHandle handle);

// Holds a lock for a scope (enter in the constructor, leave in the
// destructor).
class LockGuard {
 public:
  explicit LockGuard(LockHandle handle) : handle_(handle) { enter_lock(handle_); }
  ~LockGuard() { leave_lock(handle_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  LockHandle handle_;
};

}  // namespace vennorick
