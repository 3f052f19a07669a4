#pragma once
// The window port: what only a window can do for the core: its controls,
// dialogs, messages, tips, caption, timer, the lists' selections, and the
// hand-over of calls to its thread. The lists themselves are the session's
// (session().seeds, session().results), changed on the window's thread.
// The Qt main window implements it (each call runs on the GUI thread and has
// taken effect before it returns, from whatever thread it is made, except
// post, which never waits); MemoryWindow implements it in memory for tests.
//
// Controls are named by their form names. All texts are GBK. Row and column
// indexes are 0-based.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "session/session.h"
#include "text/text.h"

namespace vennorick {

// Every named control of the window the core touches (in the order of the
// form). The 22 source boxes come in catalogue order after 选择框_百度.
enum class Control {
  高级选择夹1,
  图片框_检测新版本,
  标签_更新中,
  分组框_版本检测,
  标签_发现版本,
  标签_新版本,
  标签_旧版本,
  超级按钮_立即更新,
  超级按钮_稍后更新,
  标签65,
  标签1,
  按钮_开始搜索,
  按钮_停止搜索,
  分组框1,
  // source boxes, in catalogue order 1 to 22
  选择框_百度,
  选择框_搜狗,
  选择框_好搜,
  选择框_必应,
  选择框_飞牛网,
  选择框_亚马逊,
  选择框_当当网,
  选择框_美丽说,
  选择框_折800,
  选择框_蘑菇街,
  选择框_国美在线,
  选择框_聚美优品,
  选择框_苏宁,
  选择框_淘宝,
  选择框_京东,
  选择框_糯米,
  选择框_美团,
  选择框_优购,
  选择框_天猫,
  选择框_拍鞋网,
  选择框_爱站网,
  选择框_站长之家,
  按钮_全选,
  按钮_全不选,
  // page 2
  编辑框1,
  编辑框2,
  编辑框3,
  编辑框4,
  编辑框5,
  编辑框6,
  编辑框7,
  编辑框8,
  编辑框9,
  编辑框10,
  标签2,
  标签3,
  编辑框_分隔符,
  标签4,
  按钮_开始组合,
  // page 1, over the result list: shows only the rows holding its text
  编辑框_查找,
  count_
};

constexpr int control_count = static_cast<int>(Control::count_);
constexpr int source_count = 22;

// The source box of catalogue row (1 to 22).
constexpr Control source_box(int row) { return static_cast<Control>(static_cast<int>(Control::选择框_百度) + row - 1); }
// Segment box k (1 to 10) of the combination page.
constexpr Control segment_box(int k) { return static_cast<Control>(static_cast<int>(Control::编辑框1) + k - 1); }

// The control's form name in UTF-8 (its object name in the Qt window).
std::string_view form_name(Control control);

enum class ListId { 超级列表框_关键字, 超级列表框_长尾关键字 };
std::string_view form_name(ListId list);

enum class FileDialogKind { open, save };
enum class MessageButtons { ok, ok_cancel };
enum class MessageIcon { none, information };
enum class MessageAnswer { ok, cancel };

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // The working state this window shows (the program owns it).
  virtual Session& session() = 0;
  // Runs call on the window's thread, after what is already queued there,
  // without waiting for it. A call posted after the window has gone is
  // dropped.
  virtual void post(std::function<void()> call) = 0;

  // The list views' selections, in the lists' row numbers (the rows
  // themselves are the session's: session().seeds, session().results).
  virtual std::vector<int> list_selected_rows(ListId list) = 0;
  virtual int list_first_selected(ListId list) = 0;

  // Check boxes, buttons, edit boxes, labels, group and picture boxes.
  virtual bool is_checked(Control control) = 0;
  virtual void set_checked(Control control, bool checked) = 0;
  virtual bool is_enabled(Control control) = 0;
  virtual void set_enabled(Control control, bool enabled) = 0;
  virtual bool is_visible(Control control) = 0;
  virtual void set_visible(Control control, bool visible) = 0;
  // Caption of a label, button, group box or check box; whole text of an
  // edit box (lines of a multi-line box separated by "\r\n").
  virtual Text text(Control control) = 0;
  virtual void set_text(Control control, const Text& text) = 0;

  // The window.
  virtual Text caption() = 0;
  virtual void set_caption(const Text& caption) = 0;
  virtual std::uint64_t native_handle() = 0;
  // Destroys the window without the close question (runs the destroy
  // sequence once).
  virtual void destroy_window() = 0;
  // Lets the window process its pending events.
  virtual void process_events() = 0;

  // 时钟1: 0 stops it.
  virtual void set_timer_period(int ms) = 0;

  // 通用对话框1 (title "导入", filter "文本文件（*.txt）|*.txt", extension ".txt").
  virtual void file_dialog_set_kind(FileDialogKind kind) = 0;
  virtual void file_dialog_set_file_name(const Text& name) = 0;
  virtual Text file_dialog_file_name() = 0;
  // The filter of the next showing only ("description|pattern|..." in
  // UTF-8, the first the one chosen at first); after it the program's text
  // filter holds again.
  virtual void file_dialog_set_filter(std::string_view filter) = 0;
  // Modal; true when the user confirmed; the file name then holds the path.
  virtual bool file_dialog_show() = 0;

  // Modal input box; nullopt when cancelled.
  virtual std::optional<Text> input_box(const Text& prompt, const Text& title) = 0;
  virtual MessageAnswer message_box(const Text& text, const Text& title, MessageButtons buttons, MessageIcon icon) = 0;
  // Balloon tip at the mouse pointer; returns at once.
  virtual void show_tip(const Text& text) = 0;
};

}  // namespace vennorick
