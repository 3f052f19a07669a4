#include "cli/interrupt_signals.h"

#include <time.h>

#include <cerrno>

namespace vennorick::cli {

namespace {
// A signal ignored when the program started stays ignored: nohup and a
// shell's background jobs ask for that, and a blocked signal would be
// taken by sigtimedwait even so.
sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  return set;
}
}  // namespace

InterruptSignals::InterruptSignals() : set_(interrupt_set()) { pthread_sigmask(SIG_BLOCK, &set_, nullptr); }

InterruptSignals::~InterruptSignals() {
  // A signal that came after the last wait is dropped: the command has
  // already decided how it ends.
  timespec zero{0, 0};
  while (sigtimedwait(&set_, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
}

int InterruptSignals::wait(std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timespec span{static_cast<time_t>(seconds.count()),
                static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count())};
  int signal = -1;
  do {
    signal = sigtimedwait(&set_, nullptr, &span);
  } while (signal < 0 && errno == EINTR);
  if (signal <= 0) return 0;
  if (first_ == 0) first_ = signal;
  ++count_;
  return signal;
}

}  // namespace vennorick::cli
