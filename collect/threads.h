#pragma once
// Background threads and the program's locks.
//
// start_thread runs a routine on a new detached thread. Locks are recursive
// mutexes named by a handle; every lock operation first checks the handle
// against a registry of live locks, so an unknown or deleted handle makes
// enter/leave/delete a no-op and try_enter false, never a read of freed
// storage.

#include <cstdint>
#include <functional>

namespace vennorick {

using LockHandle = std::uint32_t;  // 0 is never a live lock

// Starts routine on a new thread with the default stack size. The thread is
// detached (the handle is "closed at once", as every caller does). Returns
// whether the thread was created.
bool start_thread(std::function<void()> routine);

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
