#pragma once
// The update panel's two buttons and the start of the updater program.
//
// UpdatePanel is owned by the composition root; its handlers run on the
// window's thread. "稍后更新" hides the panel for the rest of the run;
// "立即更新" writes the updater beside the program, starts it with the
// update argument and closes the window without the close question, or
// says that the update failed. When has_unsaved_work says seeds or results
// would be lost, it first asks whether to go on. A build that cannot verify
// an update (no public key) never starts the updater.

#include <functional>
#include <string_view>

#include "port/program_paths.h"
#include "port/window_port.h"
#include "text/text.h"
#include "update/embedded_updater.h"
#include "update/version_check.h"

namespace vennorick {

inline constexpr std::string_view updater_file_name = "/VXupdate.exe";
inline constexpr int updater_start_attempts = 3;

// The one argument the updater is started with: the update argument, the
// program's file name, the window handle and the process id, joined by ",".
Text updater_command_argument(const Text& argument, const Text& program_file_name, const Text& window_handle,
                              long process_id);

// Writes updater_bytes to D + "/VXupdate.exe" (replacing any file there,
// executable), lets the window process its events and starts that file with
// updater_command_argument (as UTF-8, no shell), up to three times. True
// only when a start succeeded; false at once for an empty argument.
bool launch_updater(WindowPort& window, const ProgramPaths& paths, const Text& argument, const Text& window_handle,
                    std::string_view updater_bytes = embedded_updater());

inline constexpr std::string_view update_loses_work_question =
    "更新时程序会关闭，列表中的关键字和长尾关键字都会丢失。确定现在更新吗？";

class UpdatePanel {
 public:
  // has_unsaved_work: true when closing the window now would lose seeds or
  // results; empty when nothing can be lost.
  UpdatePanel(WindowPort& window, ProgramPaths paths, const VersionCheck& check,
              std::string_view updater_bytes = embedded_updater(), std::function<bool()> has_unsaved_work = nullptr);

  // 超级按钮_立即更新; a click while a launch is under way does nothing.
  void update_now();
  // 超级按钮_稍后更新
  void later();

 private:
  WindowPort& window_;
  ProgramPaths paths_;
  const VersionCheck& check_;
  std::string_view updater_bytes_;
  std::function<bool()> has_unsaved_work_;
  bool launching_ = false;  // a launch is under way on the window's thread
};

}  // namespace vennorick
