#pragma once
// WindowRunSink: the window's sink of a collection run. Everything it is
// told is handed to the window's thread without waiting: new rows as one
// step per batch (in the order the run's lock gives them), the progress on
// the start button, and at the end the button's caption and state.

#include "collect/run_sink.h"
#include "port/window_port.h"

namespace vennorick {

class WindowRunSink final : public RunSink {
 public:
  explicit WindowRunSink(WindowPort& window) : window_(window) {}

  void rows_recorded(const RecordedRows& rows) override;
  void progress(const RunTotals& totals) override;
  void run_ended(const RunTotals& totals, bool closing) override;

 private:
  WindowPort& window_;
};

}  // namespace vennorick
