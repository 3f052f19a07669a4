#pragma once
// TaskQueue: a first-in-first-out queue that any number of threads post to
// and take from. A take blocks until an item arrives, or, for take_for,
// until a time limit passes. Items come out in the order they were posted.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace vennorick {

template <typename T>
class TaskQueue {
 public:
  // Posts item if accept() holds. accept() runs under the queue's lock, so a
  // post it allows is ordered before every item posted after the state it
  // looked at changed. Returns false when refused or when memory runs out.
  template <typename Accept>
  bool post_if(Accept&& accept, T item) {
    try {
      std::lock_guard lock(mutex_);
      if (!accept()) return false;
      items_.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
      return false;
    }
    ready_.notify_one();
    return true;
  }

  bool post(T item) {
    return post_if([] { return true; }, std::move(item));
  }

  T take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !items_.empty(); });
    return pop_front();
  }

  // Nothing when limit passes without an item.
  std::optional<T> take_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, limit, [this] { return !items_.empty(); })) return std::nullopt;
    return pop_front();
  }

  // Removes every item and hands them back, so that the caller destroys
  // them outside the queue's lock.
  std::deque<T> take_all() {
    std::deque<T> all;
    std::lock_guard lock(mutex_);
    all.swap(items_);
    return all;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  T pop_front() {
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
};

}  // namespace vennorick
