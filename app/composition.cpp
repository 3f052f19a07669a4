#include "app/composition.h"

// Each Part that has handlers owns its command objects here and registers
// them with the controller. The controller itself handles the window's
// start-up and shutdown and the two buttons of the source group (全选,
// 全不选); everything else reaches its Part through the lines below.
//
// To add a Part: put its objects in AppParts (they live as long as the
// window) and register its handlers in wire_parts, in the section named
// after it. Handlers run on the window's thread; a handler that takes long
// starts its work with start_thread and returns.

namespace vennorick {

struct AppParts {
  // --- collection: run driver, stop button, stop on destroy ---

  // --- seed list and result list commands, combination ---

  // --- version check, update panel, timer, branding ---
};

void AppPartsDeleter::operator()(AppParts* parts) const { delete parts; }

AppPartsPtr wire_parts(MainController& controller) {
  AppPartsPtr parts(new AppParts);
  [[maybe_unused]] WindowPort& window = controller.window();

  // --- collection: run driver, stop button, stop on destroy ---
  // controller.on_click(Control::按钮_开始搜索, ...);
  // controller.on_click(Control::按钮_停止搜索, ...);
  // controller.set_collection_stop(...);

  // --- seed list and result list commands, combination ---
  // controller.on_menu(MenuCommand::导入关键字, ...); ...
  // controller.on_click(Control::按钮_开始组合, ...);

  // --- version check, update panel, timer, branding ---
  // controller.set_branding(...);
  // controller.set_update_check(...);
  // controller.on_click(Control::超级按钮_立即更新, ...); ...
  // controller.on_tick(...);

  return parts;
}

}  // namespace vennorick
