#include "shell/window_run_sink.h"

#include <string>

#include "collect/collection_run.h"
#include "port/window_form.h"
#include "text/text_codec.h"

namespace vennorick {

void WindowRunSink::rows_recorded(const RecordedRows& rows) {
  std::vector<std::vector<Text>> cells;
  cells.reserve(rows.keywords.size());
  const Text level = std::to_string(rows.level);
  for (const Text& keyword : rows.keywords) cells.push_back({keyword, rows.source_label, rows.seed, level});
  window_.list_post_numbered_rows(ListId::超级列表框_长尾关键字, std::move(cells));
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
