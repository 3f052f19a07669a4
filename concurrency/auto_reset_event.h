#pragma once
// AutoResetEvent: a signal that wakes one waiter and then resets itself.
// Signals given while nobody waits are not counted: the next wait returns at
// once and consumes them all.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vennorick {

class AutoResetEvent {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    changed_.notify_one();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
  }

  // False when limit passes unsignalled.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace vennorick
