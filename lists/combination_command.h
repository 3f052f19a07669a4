#pragma once
// CombinationCommand: the click on 按钮_开始组合. Asks for the output file,
// reads the segment boxes and the separator, then forms every combination
// on a background thread, streaming them to a temporary file that replaces
// the chosen file only when complete. While it runs the button is disabled and shows its progress
// ("生成中 37%"); a failed write says so and leaves an earlier file as it was.
//
// Called on the window's thread.

#include "lists/background_jobs.h"
#include "port/window_port.h"

namespace vennorick {

class CombinationCommand {
 public:
  explicit CombinationCommand(WindowPort& window);

  void start();

  bool wait_idle(std::chrono::milliseconds limit) const { return jobs_.wait_idle(limit); }

 private:
  WindowPort& window_;
  BackgroundJobs jobs_{window_};  // last: its destructor waits for the jobs
};

}  // namespace vennorick
