#pragma once
// SingleInstance: the guard that keeps a second copy of the program from
// touching the first copy's working files. An exclusive advisory lock
// (flock) on a lock file beside the working database, held for the life of
// the program. The kernel drops it when the process ends in any way, so a
// crashed copy never blocks the next start. The descriptor is close-on-exec:
// a program started from here (the updater) never inherits the lock.

#include "text/text.h"

namespace vennorick {

class SingleInstance {
 public:
  enum class Outcome { acquired, held_elsewhere, failed };

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock on the file at path (GBK), creating it when missing.
  // held_elsewhere: another copy holds it; failed: the file cannot be
  // opened or locked for another reason.
  Outcome acquire(const Text& path);
  bool held() const { return fd_ >= 0; }
  // Removes the lock file and drops the lock. Does nothing when not held.
  void release();

 private:
  int fd_ = -1;
  Text path_;
};

}  // namespace vennorick
