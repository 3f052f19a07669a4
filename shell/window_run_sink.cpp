#include "shell/window_run_sink.h"

#include <string>

#include "collect/collection_run.h"
#include "port/window_form.h"
#include "text/text_codec.h"

namespace vennorick {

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
}

void WindowRunSink::run_ended(const RunTotals& totals, bool closing) {
  if (closing) return;  // the window is going away: leave it alone
  WindowPort& window = window_;
  Text notice = gbk("搜索完毕！新增 ") + std::to_string(totals.found) + gbk(" 个长尾关键字");
  // The notice before the button comes back: whoever waits for the button
  // finds the notice given.
  window_.post([&window, notice = std::move(notice)] {
    window.show_tip(notice);
    window.set_text(Control::按钮_开始搜索, gbk(control_layout(Control::按钮_开始搜索).text));
    window.set_enabled(Control::按钮_开始搜索, true);
  });
}

}  // namespace vennorick
