#include "lists/result_list_commands.h"

#include <memory>

#include "text/text_codec.h"

namespace vennorick {

ResultListCommands::ResultListCommands(WindowPort& window) : window_(window) {}

void ResultListCommands::export_keywords() {
  if (window_.session().results.size() == 0) return;
  window_.file_dialog_set_kind(FileDialogKind::save);
  window_.file_dialog_set_file_name(gbk("长尾关键字.txt"));
  window_.file_dialog_set_filter(result_export_filter);
  if (!window_.file_dialog_show()) return;
  const Text path = window_.file_dialog_file_name();
  const ResultFileFormat format = result_file_format(path);
  // One snapshot, taken here: rows a running collection adds later are not
  // exported, and a window closed while the thread starts cannot answer
  // with an empty list that would replace the chosen file.
  auto table = std::make_shared<ResultTable>();
  table->keywords = window_.session().results.column(1);
  if (format != ResultFileFormat::text) {
    table->numbers = window_.session().results.column(0);
    table->sources = window_.session().results.column(2);
    table->seeds = window_.session().results.column(3);
    table->levels = window_.session().results.column(5);
  }
  WindowPort* window = &window_;
  jobs_.start([window, path, format, table](const std::atomic<bool>& stop) {
    bool written = false;
    switch (format) {
      case ResultFileFormat::text:
        written = write_result_text_file(table->keywords, path);
        break;
      case ResultFileFormat::csv:
        written = write_result_csv_file(*table, path);
        break;
      case ResultFileFormat::xlsx:
        written = write_result_xlsx_file(*table, path);
        break;
    }
    if (stop) return;
    if (written) {
      window->show_tip(gbk("保存成功！"));
    } else {
      window->message_box(gbk("保存失败！无法写入文件：") + path, gbk("提示"), MessageButtons::ok,
                          MessageIcon::information);
    }
  });
}

void ResultListCommands::clear() {
  window_.session().results.clear();
  window_.show_tip(gbk("清空成功！之前采集过的关键字仍视为已采集"));
}

void ResultListCommands::clear_and_forget(bool running, const std::function<bool()>& forget) {
  if (running) {
    window_.show_tip(gbk("正在搜索，请先停止搜索再清空并重置去重"));
    return;
  }
  // The table first: when it cannot be emptied the list stays as it was.
  if (!forget()) {
    window_.message_box(gbk("重置去重失败！已采集的关键字记录无法清除"), gbk("提示"), MessageButtons::ok,
                        MessageIcon::information);
    return;
  }
  window_.session().results.clear();
  window_.show_tip(gbk("清空成功！已重置去重，再次搜索会重新采集这些关键字"));
}

}  // namespace vennorick
