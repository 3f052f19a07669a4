#pragma once
// A failed update, as the updater reports it to the program it starts again:
// the arguments "--update-failed <address> <reason>" (update_refusal.h).
//
// main() reads them once at start-up with remember_update_failure(); the
// version check then does not offer that address again in this run, and the
// window says why the update failed.

#include <optional>

#include "text/text.h"

namespace vennorick {

struct UpdateFailure {
  Text address;  // GBK, as the update information file gave it
  Text reason;   // a refusal code; an unknown code is kept as it came
};

// The failure named by a program's arguments (argv[0] is the program);
// nullopt when they name none. Other arguments are ignored.
std::optional<UpdateFailure> read_update_failure(int argc, const char* const* argv);

// What the window shows for a failure: "更新失败：" and the reason in words.
Text update_failure_message(const UpdateFailure& failure);

// The failure this run of the program was started with; set once, before
// the window's features are made.
void remember_update_failure(std::optional<UpdateFailure> failure);
std::optional<UpdateFailure> remembered_update_failure();

}  // namespace vennorick
