/*
 * Tests SingleInstance, the lock-file guard against a second running copy. acquire reports
 * acquired, held_elsewhere or failed, and release by the holder deletes the file. Forked children
 * take the lock and report back through a pipe. They show that the lock ends with its process,
 * even when that process started a program that outlives it.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

// The process environment, handed to posix_spawn so the started program inherits it.
extern char** environ;

namespace vennorick {
namespace {

using Outcome = SingleInstance::Outcome;
using test::exists;
using test::ScratchDir;

TEST(SingleInstance, OnlyOneHolderAtATimeAndReleaseRemovesTheFile) {
  ScratchDir dir;
  const std::string path = dir / "zerbo.db.lock";
  SingleInstance first, second;
  ASSERT_EQ(first.acquire(path), Outcome::acquired);
  EXPECT_TRUE(first.held());
  // A lock belongs to one open file: a second opening in the same process
  // conflicts just as another process would.
  EXPECT_EQ(second.acquire(path), Outcome::held_elsewhere);
  EXPECT_FALSE(second.held());
  second.release();
  EXPECT_TRUE(exists(path)) << "a copy that never held the lock removed the file";

  first.release();
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(second.acquire(path), Outcome::acquired);
}

TEST(SingleInstance, FileThatCannotBeOpenedIsAFailureNotAnotherCopy) {
  ScratchDir dir;
  SingleInstance guard;
  EXPECT_EQ(guard.acquire(dir / "missing/zerbo.db.lock"), Outcome::failed);
  EXPECT_FALSE(guard.held());
}

TEST(SingleInstance, LockOfAKilledProcessIsFreeAgain) {
  ScratchDir dir;
  const std::string path = dir / "zerbo.db.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Takes the lock with a plain flock, as another copy would, then reports success with one
    // byte.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    // Stays alive, holding the lock, until killed.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, '1');

  SingleInstance guard;
  EXPECT_EQ(guard.acquire(path), Outcome::held_elsewhere);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Once the child is reaped, its descriptor is closed and its flock released.
  EXPECT_EQ(guard.acquire(path), Outcome::acquired);
}

TEST(SingleInstance, ProgramStartedByACopyThatThenCrashedDoesNotKeepTheLock) {
  ScratchDir dir;
  const std::string path = dir / "zerbo.db.lock";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // A copy takes the lock, starts a long-running program (as it starts the
  // updater) and dies without releasing anything.
  pid_t copy = ::fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    SingleInstance guard;
    // Stays -1 when the lock or the spawn failed, so the parent's ASSERT_GT catches either.
    pid_t started = -1;
    if (guard.acquire(path) == Outcome::acquired) {
      char program[] = "/bin/sleep";
      char seconds[] = "30";
      char* argv[] = {program, seconds, nullptr};
      if (::posix_spawn(&started, program, nullptr, nullptr, argv, environ) != 0) started = -1;
    }
    (void)!::write(report[1], &started, sizeof started);
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t started = -1;
  ASSERT_EQ(::read(report[0], &started, sizeof started), static_cast<ssize_t>(sizeof started));
  ::close(report[0]);
  ::waitpid(copy, nullptr, 0);
  ASSERT_GT(started, 0);

  SingleInstance next;
  // The spawned sleep is still running, so this shows it does not keep the lock.
  EXPECT_EQ(next.acquire(path), Outcome::acquired);
  ::kill(started, SIGKILL);
}

}  // namespace
}  // namespace vennorick
