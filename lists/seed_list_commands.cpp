#include "lists/seed_list_commands.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "lists/keyword_file.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {

constexpr ListId seeds = ListId::超级列表框_关键字;

// Hands a chunk of an import to the window's thread, which adds it as one
// step, and waits until it has: a long import so leaves the window free
// between chunks instead of queueing all of them at once. False when the
// import was stopped meanwhile (a window going away drops the call).
bool add_on_window_thread(WindowPort& window, std::vector<Text> chunk, const std::atomic<bool>& stop) {
  struct Handed {
    std::mutex mutex;
    std::condition_variable added;
    bool done = false;
  };
  auto handed = std::make_shared<Handed>();
  window.post([&window, handed, chunk = std::move(chunk)] {
    window.session().seeds.append_unique(chunk);
    std::lock_guard lock(handed->mutex);
    handed->done = true;
    handed->added.notify_all();
  });
  std::unique_lock lock(handed->mutex);
  while (!handed->done) {
    if (stop) return false;
    handed->added.wait_for(lock, std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace

SeedListCommands::SeedListCommands(WindowPort& window) : window_(window) {}

void SeedListCommands::add_keyword() {
  std::optional<Text> keyword = window_.input_box(gbk("请输入关键字："), gbk("添加"));
  if (!keyword || keyword->empty()) return;
  // One step on the window's thread: the look-up and the append cannot be
  // split by an import that adds the same keyword meanwhile.
  window_.session().seeds.append_unique({*keyword});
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
        if (!add_on_window_thread(*window, std::move(chunk), stop)) return;
        chunk = {};
      }
    }
    if (stop) return;
    window->show_tip(gbk("导入完毕！"));
  });
}

void SeedListCommands::delete_selected() {
  window_.session().seeds.remove_rows_renumber(window_.list_selected_rows(seeds));
  window_.show_tip(gbk("删除成功！"));
}

void SeedListCommands::clear() { window_.session().seeds.clear(); }

void SeedListCommands::check_all() { window_.session().seeds.check_from(0); }

void SeedListCommands::uncheck_all() { window_.session().seeds.check_from(INT_MAX); }

void SeedListCommands::check_from_selected() {
  int first = window_.list_first_selected(seeds);
  if (first < 0) return;
  window_.session().seeds.check_from(first);
}

}  // namespace vennorick
