#pragma once
// BackgroundJobs: the detached background threads a command object starts
// (an import, an export, a combination). Nobody waits for a job while it
// runs; the owner's destructor raises the stop flag and waits for the jobs
// still running, so none outlives the window or the objects it works with.
// A job sees the flag and ends early without touching the window again.
//
// The wait has no bound: a job inside a call into the window is served
// meanwhile (the destructor lets the window process its pending events), and a
// window that has gone answers calls at once, so a job only runs on as long
// as its own file work.
//
// Owned by a command object on the window's thread; the jobs' shared state
// is held by the jobs too, so a job never touches freed storage.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "port/window_port.h"

namespace vennorick {

class BackgroundJobs {
 public:
  using Job = std::function<void(const std::atomic<bool>& stop)>;

  // window: the window the jobs call into.
  explicit BackgroundJobs(WindowPort& window);
  ~BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  // Runs job on a new detached thread (start_thread); on the calling thread
  // when no thread can be started, so that no command is lost.
  void start(Job job);
  // Waits at most limit until no job runs.
  bool wait_idle(std::chrono::milliseconds limit) const;

 private:
  struct State;
  WindowPort& window_;
  std::shared_ptr<State> state_;
};

}  // namespace vennorick
