#pragma once
// InterruptSignals: Ctrl-C (SIGINT), SIGTERM and a closed terminal (SIGHUP)
// taken synchronously. While an object lives, these signals are blocked in
// every thread started after it was made, and the main thread collects them
// with wait(), so no signal handler runs and the command decides what an
// interrupt does (stop like the stop button, then exit 128 + the signal's
// number), its working folder and temporary files removed on the way out.
// A signal ignored at start (nohup) is left alone. Make it before any
// thread is started; one at a time.

#include <signal.h>

#include <chrono>

namespace vennorick::cli {

class InterruptSignals {
 public:
  InterruptSignals();
  ~InterruptSignals();
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

  // Waits up to timeout for one of the signals; its number, or 0.
  int wait(std::chrono::milliseconds timeout);
  // The first signal received, 0 while none.
  int first() const { return first_; }
  int count() const { return count_; }

 private:
  sigset_t set_;
  int first_ = 0;
  int count_ = 0;
};

// The exit status of a command ended by signal.
constexpr int interrupted_status(int signal) { return 128 + signal; }

}  // namespace vennorick::cli
