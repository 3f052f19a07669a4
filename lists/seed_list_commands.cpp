#include "lists/seed_list_commands.h"

#include <algorithm>
#include <climits>

#include "lists/keyword_file.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {
constexpr ListId seeds = ListId::超级列表框_关键字;
}

SeedListCommands::SeedListCommands(WindowPort& window) : window_(window) {}

void SeedListCommands::add_keyword() {
  std::optional<Text> keyword = window_.input_box(gbk("请输入关键字："), gbk("添加"));
  if (!keyword || keyword->empty()) return;
  // One step on the window's thread: the look-up and the append cannot be
  // split by an import that adds the same keyword meanwhile.
  window_.list_append_unique(seeds, {*keyword});
}

void SeedListCommands::import_keywords() {
  // The dialog keeps the file name it last held.
  window_.file_dialog_set_kind(FileDialogKind::open);
  if (!window_.file_dialog_show()) return;
  const Text path = window_.file_dialog_file_name();
  WindowPort* window = &window_;
  std::shared_ptr<std::mutex> serial = import_mutex_;
  jobs_.start([window, serial, path](const std::atomic<bool>& stop) {
    std::optional<std::vector<Text>> keywords = read_keyword_file(path);
    if (stop) return;
    if (!keywords) {
      window->message_box(gbk("导入失败！无法读取文件：") + path, gbk("提示"), MessageButtons::ok,
                          MessageIcon::information);
      return;
    }
    {
      std::lock_guard lock(*serial);
      std::vector<Text> chunk;
      for (std::size_t at = 0; at < keywords->size(); at += import_chunk) {
        if (stop) return;
        std::size_t end = std::min(keywords->size(), at + import_chunk);
        chunk.assign(std::make_move_iterator(keywords->begin() + static_cast<std::ptrdiff_t>(at)),
                     std::make_move_iterator(keywords->begin() + static_cast<std::ptrdiff_t>(end)));
        window->list_append_unique(seeds, chunk);
      }
    }
    if (stop) return;
    window->show_tip(gbk("导入完毕！"));
  });
}

void SeedListCommands::delete_selected() {
  window_.list_delete_rows_renumber(seeds, window_.list_selected_rows(seeds));
  window_.show_tip(gbk("删除成功！"));
}

void SeedListCommands::clear() { window_.list_clear(seeds); }

void SeedListCommands::check_all() { window_.list_check_from(seeds, 0); }

void SeedListCommands::uncheck_all() { window_.list_check_from(seeds, INT_MAX); }

void SeedListCommands::check_from_selected() {
  int first = window_.list_first_selected(seeds);
  if (first < 0) return;
  window_.list_check_from(seeds, first);
}

}  // namespace vennorick
