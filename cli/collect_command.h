#pragma once
// The collect command: the window's collection run driven from the command
// line, with an in-memory window, a private working database and the
// results written as they are recorded.

#include "cli/cli_arguments.h"

namespace vennorick::cli {

// The exit status: 0 finished, 1 a file could not be read or written,
// 128 + the signal's number when interrupted.
int run_collect(const CollectOptions& options);

}  // namespace vennorick::cli
