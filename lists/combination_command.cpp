#include "lists/combination_command.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "files/atomic_file_writer.h"
#include "lists/combination_generator.h"
#include "lists/segment_lists.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {
constexpr Control button = Control::按钮_开始组合;
}

CombinationCommand::CombinationCommand(WindowPort& window) : window_(window) {}

void CombinationCommand::start() {
  window_.file_dialog_set_kind(FileDialogKind::save);
  window_.file_dialog_set_file_name(gbk("组合的长尾关键字.txt"));
  if (!window_.file_dialog_show()) return;
  const Text path = window_.file_dialog_file_name();

  // The boxes are read here, at the click: a window that is closed while the
  // thread starts answers with empty texts, which would replace the chosen
  // file by an empty one.
  // The file is GBK (cp936_from_text) when every piece of its lines is.
  const Text separator = cp936_from_text(window_.text(Control::编辑框_分隔符));
  std::array<SegmentList, segment_box_count> lists;
  for (int k = 1; k <= segment_box_count; ++k) {
    lists[k - 1] = split_segments(cp936_from_text(window_.text(segment_box(k))));
  }
  auto chain = std::make_shared<const std::vector<SegmentList>>(combination_chain(lists));

  const Text busy_caption = gbk("生成中 ");
  // Disabled before the thread starts, so that no second click slips in.
  window_.set_enabled(button, false);
  window_.set_text(button, busy_caption + "0%");

  WindowPort* window = &window_;
  jobs_.start([window, path, separator, chain, busy_caption](const std::atomic<bool>& stop) {
    AtomicFileWriter file(path);
    CombinationOptions options;
    options.stop = &stop;
    options.progress = [&](int percent) {
      if (stop) return;  // the window is going away
      if (percent > 0 && percent < 100) window->set_text(button, busy_caption + std::to_string(percent) + "%");
    };
    CombinationOutcome outcome = CombinationOutcome::write_failed;
    if (file.is_open()) outcome = generate_combinations(*chain, separator, file, options);
    const bool written = outcome == CombinationOutcome::done && file.commit();
    if (!written) file.discard();
    if (stop) return;  // the window is going away

    window->set_text(button, gbk("开始组合"));
    window->set_enabled(button, true);
    if (written) {
      window->show_tip(gbk("生成完毕！"));
    } else {
      window->message_box(gbk("生成失败！无法写入文件：") + path, gbk("提示"), MessageButtons::ok,
                          MessageIcon::information);
    }
  });
}

}  // namespace vennorick
