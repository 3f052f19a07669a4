/*
 * Drops a process to the user and group unprivileged_id, and checks whether that user can start a
 * program by forking a child that drops privileges and runs /bin/true.
 */
#include "tests/support/unprivileged_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vennorick::test {

bool become_unprivileged() {
  // Supplementary groups and the group must be dropped before setuid, since once the uid is
  // unprivileged the process may no longer change either.
  return ::setgroups(0, nullptr) == 0 && ::setgid(unprivileged_id) == 0 && ::setuid(unprivileged_id) == 0;
}

bool unprivileged_user_can_run_programs() {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // 126 (drop failed) and 127 (exec failed) differ only for whoever reads the status; both make
    // the parent return false.
    if (!become_unprivileged()) ::_exit(126);
    ::execl("/bin/true", "true", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vennorick::test
