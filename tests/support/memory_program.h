#pragma once
// The program without Qt, as main() puts it together, around an in-memory
// window, in a folder of its own: made, wired and started (the start-up
// sequence) when constructed; closed, and its folder removed, when it goes.

#include <functional>
#include <memory>

#include "shell/composition.h"
#include "shell/main_controller.h"
#include "tests/support/memory_window.h"
#include "tests/support/scratch_dir.h"

namespace vennorick::test {

class MemoryProgram {
 public:
  // before_start runs once the features are wired, before the window is
  // created: what a test follows or sets from the start.
  explicit MemoryProgram(const std::function<void(MemoryProgram&)>& before_start = {});
  ~MemoryProgram();
  MemoryProgram(const MemoryProgram&) = delete;
  MemoryProgram& operator=(const MemoryProgram&) = delete;

  MemoryWindow& window() { return window_; }
  AppFeatures& features() { return *features_; }

 private:
  ScratchDir dir_;  // first made, last gone
  MemoryWindow window_;
  std::unique_ptr<MainController> controller_;
  AppFeaturesPtr features_;
};

}  // namespace vennorick::test
