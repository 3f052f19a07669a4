#pragma once
// WindowRunSink: the window's sink of a collection run. Everything it is
// told is handed to the window's thread without waiting: new rows as one
// step per batch (in the order the run's lock gives them), the progress on
// the start button, the per-source counts for a page that shows them, and
// at the end the notice, the button's caption and state.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "collect/run_sink.h"
#include "port/window_port.h"
#include "session/source_selection.h"

namespace vennorick {

class WindowRunSink final : public RunSink {
 public:
  // Shows a run's per-source counts (RunTotals::sources), on the window's
  // thread: the latest counts, at most as often as the run reports its
  // progress (a few times a second) and never queued up behind a busy
  // window, then once more at the end with running false.
  using SourcesView = std::function<void(const std::vector<SourceStats>& sources, bool running)>;

  explicit WindowRunSink(WindowPort& window);

  // Set before a run starts: a run deeper than one level names the level
  // on the start button.
  void set_deep(bool deep) { deep_.store(deep); }
  // Set before a run starts, on the window's thread: the sources ticked
  // at the start, which the notice at the end counts when they gave
  // nothing (besides every source the run asked).
  void begin_run(const SourceSelection& selection);
  // Set on the window's thread, before a run starts.
  void set_sources_view(SourcesView view);

  void rows_recorded(const RecordedRows& rows) override;
  void progress(const RunTotals& totals) override;
  void run_ended(const RunTotals& totals, bool closing) override;

 private:
  // The latest counts not yet shown; shared with the calls posted to the
  // window, which may outlive nothing but the window itself.
  struct SourcesSlot {
    std::mutex mutex;
    SourcesView view;
    std::vector<SourceStats> latest;
    bool posted = false;
  };

  WindowPort& window_;
  std::atomic<bool> deep_{false};
  std::mutex started_mutex_;
  std::vector<int> started_with_;  // catalogue places (0-based) ticked at the start
  std::shared_ptr<SourcesSlot> sources_ = std::make_shared<SourcesSlot>();
};

// The notice at the end of a run: "搜索完毕！新增 N 个长尾关键字", and when
// some sources gave nothing ", M 个来源无结果".
Text run_end_notice(long long found, int sources_without_results);

// The sources a run counts as having given nothing: those ticked at its
// start (started_with, 0-based places) or asked during it, that gave no
// suggestion.
int sources_without_results(const std::vector<SourceStats>& sources, const std::vector<int>& started_with);

}  // namespace vennorick
