#pragma once
// Tests that run as root and need an ordinary user take "nobody".

#include <sys/types.h>

namespace vennorick::test {

inline constexpr uid_t unprivileged_id = 65534;  // nobody

// In a child process: drops to the unprivileged user; false when it cannot.
bool become_unprivileged();

// Whether the unprivileged user can run a program at all on this machine
// (a root folder closed to others, as in some containers and chroots,
// keeps it from loading even the dynamic linker).
bool unprivileged_user_can_run_programs();

}  // namespace vennorick::test
