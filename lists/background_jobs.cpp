/*
 * Counts running jobs under a mutex, and wait_idle blocks on a condition variable until the count
 * reaches zero. start() raises the count before the thread exists, so a wait begun right after
 * start already sees the job. The thread body lowers the count on every exit. State is held
 * through a shared_ptr by each job, so a detached thread's last finished() runs on storage it
 * keeps alive itself.
 */
#include "lists/background_jobs.h"

#include <condition_variable>
#include <mutex>

#include "concurrency/threads.h"

namespace vennorick {

struct BackgroundJobs::State {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  std::atomic<bool> stop{false};

  void finished() {
    std::lock_guard lock(mutex);
    --running;
    idle.notify_all();
  }
};

BackgroundJobs::BackgroundJobs(WindowPort& window) : window_(window), state_(std::make_shared<State>()) {}

BackgroundJobs::~BackgroundJobs() {
  state_->stop = true;
  while (!wait_idle(std::chrono::milliseconds(2))) window_.process_events();
}

void BackgroundJobs::start(Job job) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->running;
  }
  auto state = state_;
  auto shared_job = std::make_shared<Job>(std::move(job));
  auto body = [state, shared_job] {
    // A job that throws still counts as finished.
    struct Done {
      State& s;
      ~Done() { s.finished(); }
    } done{*state};
    (*shared_job)(state->stop);
  };
  if (!start_thread(body)) body();
}

bool BackgroundJobs::wait_idle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, limit, [&] { return state_->running == 0; });
}

}  // namespace vennorick
