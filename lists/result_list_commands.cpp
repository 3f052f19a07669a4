#include "lists/result_list_commands.h"

#include <memory>

#include "files/atomic_file_writer.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {
constexpr ListId results = ListId::超级列表框_长尾关键字;
}

Text export_file_text(const std::vector<Text>& keywords) {
  std::size_t size = 0;
  for (const Text& keyword : keywords) size += keyword.size() + 2;
  Text text;
  text.reserve(size);
  for (const Text& keyword : keywords) text.append(keyword).append("\r\n");
  return cp936_from_text(text);
}

ResultListCommands::ResultListCommands(WindowPort& window) : window_(window) {}

void ResultListCommands::export_keywords() {
  if (window_.list_row_count(results) == 0) return;
  window_.file_dialog_set_kind(FileDialogKind::save);
  window_.file_dialog_set_file_name(gbk("长尾关键字.txt"));
  if (!window_.file_dialog_show()) return;
  const Text path = window_.file_dialog_file_name();
  // One snapshot, taken here: rows a running collection adds later are not
  // exported, and a window closed while the thread starts cannot answer
  // with an empty list that would replace the chosen file.
  auto keywords = std::make_shared<const std::vector<Text>>(window_.list_column(results, 1));
  WindowPort* window = &window_;
  jobs_.start([window, path, keywords](const std::atomic<bool>& stop) {
    bool written = write_file_atomically(path, export_file_text(*keywords));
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
  window_.list_clear(results);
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
  window_.list_clear(results);
  window_.show_tip(gbk("清空成功！已重置去重，再次搜索会重新采集这些关键字"));
}

}  // namespace vennorick
