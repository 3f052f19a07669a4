#pragma once
// The events the main window reports to the core, always on the window's
// thread. The Qt main window and MemoryWindow call them; MainController
// routes each to the feature that handles it.

#include "port/window_port.h"

namespace vennorick {

enum class MenuCommand {
  // menu "cd1" on 超级列表框_关键字
  添加关键字,
  导入关键字,
  删除关键字,
  清空关键字,
  全选,
  全不选,
  从这个开始勾选,
  // menu "cd2" on 超级列表框_长尾关键字
  导出长尾关键字,
  清空长尾关键字,
  // clears the list and forgets which keywords were collected, so that a
  // new run lists them again
  清空长尾关键字并重置去重,
};

class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // The window has been created: runs the start-up sequence. False when
  // start-up failed and the program must end (the message has been shown).
  virtual bool on_created() = 0;
  // Close requested by the user: whether the window may close.
  virtual bool on_can_close() = 0;
  // The window is about to be destroyed: runs the destroy sequence.
  virtual void on_destroy() = 0;
  virtual void on_clicked(Control control) = 0;
  virtual void on_menu(MenuCommand command) = 0;
  virtual void on_timer() = 0;
};

}  // namespace vennorick
