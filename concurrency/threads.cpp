#include "concurrency/threads.h"

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vennorick {

namespace {

// A recursive lock built on a plain mutex, so that deleting it while some
// thread holds it or waits for it is defined: the holder's hold simply
// ends, and every waiter returns from enter_lock without holding it.
struct Lock {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;  // none when free
  int depth = 0;
  bool deleted = false;
};

// Live locks by handle. Handles count up from 1 and are never given twice,
// so a stale handle can never name a newer lock. Each operation copies the
// lock's shared pointer out of the registry, so a lock deleted meanwhile
// stays allocated until the last operation on it has returned.
class LockRegistry {
 public:
  LockHandle add(std::shared_ptr<Lock> lock) {
    std::lock_guard guard(mutex_);
    if (last_ == std::numeric_limits<LockHandle>::max()) return 0;  // handles used up
    const LockHandle handle = ++last_;
    locks_.emplace(handle, std::move(lock));
    return handle;
  }

  std::shared_ptr<Lock> find(LockHandle handle) {
    std::lock_guard guard(mutex_);
    auto it = locks_.find(handle);
    return it == locks_.end() ? nullptr : it->second;
  }

  std::shared_ptr<Lock> remove(LockHandle handle) {
    std::lock_guard guard(mutex_);
    auto it = locks_.find(handle);
    if (it == locks_.end()) return nullptr;
    std::shared_ptr<Lock> lock = std::move(it->second);
    locks_.erase(it);
    return lock;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<LockHandle, std::shared_ptr<Lock>> locks_;
  LockHandle last_ = 0;
};

LockRegistry& registry() {
  // Never destroyed: detached threads may still use locks while the
  // process exits.
  static LockRegistry* const instance = new LockRegistry;
  return *instance;
}

}  // namespace

bool start_thread(std::function<void()> routine) {
  if (!routine) return false;
  try {
    std::thread([routine = std::move(routine)] {
      // An exception escaping a thread would end the whole process.
      try {
        routine();
      } catch (...) {
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

LockHandle create_lock() {
  for (;;) {
    try {
      return registry().add(std::make_shared<Lock>());
    } catch (const std::bad_alloc&) {
      std::this_thread::yield();  // try again until the storage is there
    }
  }
}

void delete_lock(LockHandle handle) {
  std::shared_ptr<Lock> lock = registry().remove(handle);
  if (!lock) return;
  {
    std::lock_guard guard(lock->mutex);
    lock->deleted = true;
    lock->owner = std::thread::id();
    lock->depth = 0;
  }
  lock->released.notify_all();
}

void enter_lock(LockHandle handle) {
  std::shared_ptr<Lock> lock = registry().find(handle);
  if (!lock) return;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock guard(lock->mutex);
  lock->released.wait(guard, [&] { return lock->deleted || lock->owner == std::thread::id() || lock->owner == self; });
  if (lock->deleted) return;
  lock->owner = self;
  ++lock->depth;
}

void leave_lock(LockHandle handle) {
  std::shared_ptr<Lock> lock = registry().find(handle);
  if (!lock) return;
  {
    std::lock_guard guard(lock->mutex);
    // Only the holder can leave; a stray leave from another thread is ignored.
    if (lock->owner != std::this_thread::get_id() || lock->depth == 0) return;
    if (--lock->depth > 0) return;
    lock->owner = std::thread::id();
  }
  lock->released.notify_one();
}

bool try_enter_lock(LockHandle handle) {
  std::shared_ptr<Lock> lock = registry().find(handle);
  if (!lock) return false;
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard guard(lock->mutex);
  if (lock->deleted) return false;
  if (lock->owner != std::thread::id() && lock->owner != self) return false;
  lock->owner = self;
  ++lock->depth;
  return true;
}

}  // namespace vennorick
