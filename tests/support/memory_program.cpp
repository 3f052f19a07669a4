/*
 * Starts the program as main() would, on an in-memory window in its own scratch folder:
 * controller, wired features, the optional before_start hook, event routing, then creation;
 * teardown closes the window before anything is released.
 */
#include "tests/support/memory_program.h"

#include <gtest/gtest.h>

namespace vennorick::test {

MemoryProgram::MemoryProgram(const std::function<void(MemoryProgram&)>& before_start) {
  controller_ = std::make_unique<MainController>(window_, ProgramPaths{dir_.path(), "vennorick", dir_.path()});
  features_ = wire_features(*controller_);
  if (before_start) before_start(*this);
  window_.set_events(controller_.get());
  if (!window_.create()) ADD_FAILURE() << "start-up failed";
}

MemoryProgram::~MemoryProgram() {
  window_.request_close();
  features_.reset();
  controller_.reset();
}

}  // namespace vennorick::test
