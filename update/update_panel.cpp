#include "update/update_panel.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/atomic_file_writer.h"
#include "text/text_codec.h"

extern char** environ;

namespace vennorick {

namespace {

// Written to a file of its own and renamed over the target (a running
// executable cannot be opened for writing, but it can be replaced).
bool write_executable(const Text& path, std::string_view bytes) {
  return write_file_atomically(path, bytes) && ::chmod(utf8_from_gbk(path).c_str(), 0755) == 0;
}

bool spawn_detached(const std::string& program, const std::string& argument) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace

Text updater_command_argument(const Text& argument, const Text& program_file_name, const Text& window_handle,
                              long process_id) {
  return argument + "," + program_file_name + "," + window_handle + "," + std::to_string(process_id);
}

bool launch_updater(WindowPort& window, const ProgramPaths& paths, const Text& argument, const Text& window_handle,
                    std::string_view updater_bytes) {
  if (argument.empty()) return false;
  const Text updater_path = paths.program_dir + Text(updater_file_name);
  const std::string updater = utf8_from_gbk(updater_path);
  // A failed write shows when the start fails.
  write_executable(updater_path, updater_bytes);
  window.process_events();
  for (int attempt = 0; attempt < updater_start_attempts; ++attempt) {
    const std::string line =
        utf8_from_gbk(updater_command_argument(argument, paths.program_file_name, window_handle, ::getpid()));
    if (spawn_detached(updater, line)) return true;
  }
  return false;
}

UpdatePanel::UpdatePanel(WindowPort& window, ProgramPaths paths, const VersionCheck& check,
                         std::string_view updater_bytes, std::function<bool()> has_unsaved_work)
    : window_(window),
      paths_(std::move(paths)),
      check_(check),
      updater_bytes_(updater_bytes),
      has_unsaved_work_(std::move(has_unsaved_work)) {}

void UpdatePanel::update_now() {
  // The launch lets the window process its events, and a second click
  // waiting there (or during the question) would start a second updater.
  if (launching_) return;
  const Text argument = check_.update_argument();
  // Without a key the updater refuses every update: closing the window for
  // it would only restart the program.
  if (!check_.can_install() || argument.empty()) {
    window_.message_box(gbk("更新失败！请到官网下载！"), gbk("提示"), MessageButtons::ok, MessageIcon::information);
    return;
  }
  launching_ = true;
  if (has_unsaved_work_ && has_unsaved_work_() &&
      window_.message_box(gbk(update_loses_work_question), gbk("提示"), MessageButtons::ok_cancel,
                          MessageIcon::information) != MessageAnswer::ok) {
    launching_ = false;
    return;
  }
  const Text handle = std::to_string(window_.native_handle());
  const bool started = launch_updater(window_, paths_, argument, handle, updater_bytes_);
  launching_ = false;
  if (started) {
    window_.destroy_window();
    return;
  }
  window_.message_box(gbk("更新失败！请到官网下载！"), gbk("提示"), MessageButtons::ok, MessageIcon::information);
}

void UpdatePanel::later() { window_.set_visible(Control::分组框_版本检测, false); }

}  // namespace vennorick
