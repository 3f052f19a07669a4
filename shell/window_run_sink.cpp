#include "shell/window_run_sink.h"

#include <string>
#include <utility>

#include "collect/collection_run.h"
#include "port/window_form.h"
#include "text/text_codec.h"

namespace vennorick {

WindowRunSink::WindowRunSink(WindowPort& window) : window_(window) {}

void WindowRunSink::begin_run(const SourceSelection& selection) {
  std::lock_guard hold(started_mutex_);
  started_with_ = selection.selected_indexes();
}

void WindowRunSink::set_sources_view(SourcesView view) {
  std::lock_guard hold(sources_->mutex);
  sources_->view = std::move(view);
}

// Posted to the window's thread, which runs posted calls in the order
// posted: called under the result-list lock, the batches arrive in the
// order they were recorded, each as one step, and the task never waits on
// the window.
void WindowRunSink::rows_recorded(const RecordedRows& rows) {
  WindowPort& window = window_;
  window_.post([&window, keywords = rows.keywords, source = rows.source_label, seed = rows.seed, level = rows.level] {
    ResultRows& results = window.session().results;
    for (const Text& keyword : keywords) results.append(keyword, source, seed, level);
  });
}

void WindowRunSink::progress(const RunTotals& totals) {
  Text caption = progress_caption(totals, deep_.load());
  WindowPort& window = window_;
  window_.post([&window, caption = std::move(caption)] {
    // After the stop click the caption says so until the run has ended.
    if (window.text(Control::按钮_开始搜索) == stopping_caption()) return;
    window.set_text(Control::按钮_开始搜索, caption);
  });

  // The counts go in one slot: a call already on its way shows the latest
  // when it runs, so a busy window never has a queue of old counts.
  std::shared_ptr<SourcesSlot> slot = sources_;
  {
    std::lock_guard hold(slot->mutex);
    if (!slot->view) return;
    slot->latest = totals.sources;
    if (slot->posted) return;
    slot->posted = true;
  }
  window_.post([slot] {
    std::vector<SourceStats> latest;
    SourcesView view;
    {
      std::lock_guard hold(slot->mutex);
      slot->posted = false;
      latest.swap(slot->latest);
      view = slot->view;
    }
    if (view) view(latest, true);
  });
}

Text run_end_notice(long long found, int sources_without_results) {
  Text notice = gbk("搜索完毕！新增 ") + std::to_string(found) + gbk(" 个长尾关键字");
  if (sources_without_results > 0) notice += gbk("，") + std::to_string(sources_without_results) + gbk(" 个来源无结果");
  return notice;
}

int sources_without_results(const std::vector<SourceStats>& sources, const std::vector<int>& started_with) {
  std::vector<bool> counted(sources.size(), false);
  for (int index : started_with) {
    if (index >= 0 && index < static_cast<int>(sources.size())) counted[index] = true;
  }
  int none = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const SourceStats& s = sources[i];
    const bool asked = s.requests > 0 || s.skipped > 0;
    if ((counted[i] || asked) && s.suggestions == 0) ++none;
  }
  return none;
}

void WindowRunSink::run_ended(const RunTotals& totals, bool closing) {
  if (closing) return;  // the window is going away: leave it alone
  WindowPort& window = window_;
  int without_results = 0;
  {
    std::lock_guard hold(started_mutex_);
    without_results = sources_without_results(totals.sources, started_with_);
  }
  Text notice = run_end_notice(totals.found, without_results);
  SourcesView view;
  {
    std::lock_guard hold(sources_->mutex);
    view = sources_->view;
  }
  // The counts and the notice before the button comes back: whoever waits
  // for the button finds them given.
  window_.post([&window, notice = std::move(notice), view = std::move(view), sources = totals.sources] {
    if (view) view(sources, false);
    window.show_tip(notice);
    window.set_text(Control::按钮_开始搜索, gbk(control_layout(Control::按钮_开始搜索).text));
    window.set_enabled(Control::按钮_开始搜索, true);
  });
}

}  // namespace vennorick
