/*
 * Blocks SIGINT and SIGTERM for the calling thread while the object lives, so that they wait
 * pending instead of running a handler. The command then polls for them with wait. wait keeps the
 * first signal it takes and counts every one. The destructor takes any still pending before
 * unblocking, so none is delivered afterwards.
 */
#include "app/cli/interrupt_signals.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace vennorick::cli {

namespace {
sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

InterruptSignals::InterruptSignals() {
  sigset_t set = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptSignals::~InterruptSignals() {
  // A signal that came after the last wait is dropped: the command has
  // already decided how it ends.
  sigset_t set = interrupt_set();
  timespec zero{0, 0};
  while (sigtimedwait(&set, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int InterruptSignals::wait(std::chrono::milliseconds timeout) {
  sigset_t set = interrupt_set();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // The timeout is split into whole seconds and the nanoseconds left over; 1500 ms gives {1,
  // 500000000}.
  timespec span{static_cast<time_t>(seconds.count()),
                static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count())};
  int signal = -1;
  do {
    signal = sigtimedwait(&set, nullptr, &span);
  } while (signal < 0 && errno == EINTR);
  // A timeout or any failure other than EINTR returns 0.
  if (signal <= 0) return 0;
  if (first_ == 0) first_ = signal;
  ++count_;
  return signal;
}

}  // namespace vennorick::cli
