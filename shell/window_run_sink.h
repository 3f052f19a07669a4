#pragma once
// WindowRunSink: the window's sink of a collection run. Everything it is
// told is handed to the window's thread without waiting: new rows as one
// step per batch (in the order the run's lock gives them), the progress on
// the start button, and at the end the button's caption and state.

#include <atomic>

#include "collect/run_sink.h"
#include "port/window_port.h"

namespace vennorick {

class WindowRunSink final : public RunSink {
 public:
  explicit WindowRunSink(WindowPort& window) : window_(window) {}

  // Set before a run starts: a run deeper than one level names the level
  // on the start button.
  void set_deep(bool deep) { deep_.store(deep); }

  void rows_recorded(const RecordedRows& rows) override;
  void progress(const RunTotals& totals) override;
  void run_ended(const RunTotals& totals, bool closing) override;

 private:
  WindowPort& window_;
  std::atomic<bool> deep_{false};
};

}  // namespace vennorick
