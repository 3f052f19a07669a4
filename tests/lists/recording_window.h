#pragma once
// MemoryWindow that also records what the lists' commands do to it over
// time: the captions and enabled states the combination button passes
// through, and the file name the dialog held each time it was shown. A gate
// can hold the first bulk append of a seed import until the test opens it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/memory_window.h"

namespace vennorick::test {

struct ButtonState {
  Text text;
  bool enabled;
};

class RecordingWindow : public MemoryWindow {
 public:
  void set_text(Control control, const Text& text) override {
    MemoryWindow::set_text(control, text);
    if (control != Control::按钮_开始组合) return;
    bool enabled = is_enabled(control);
    std::lock_guard lock(record_mutex_);
    button_states_.push_back({text, enabled});
  }

  bool file_dialog_show() override {
    {
      std::lock_guard lock(record_mutex_);
      names_at_show_.push_back(MemoryWindow::file_dialog_file_name());
    }
    return MemoryWindow::file_dialog_show();
  }

  // An import hands its rows to the window's thread in posted calls: each
  // post counts as a bulk append.
  void post(std::function<void()> call) override {
    {
      std::unique_lock lock(record_mutex_);
      ++append_calls_;
      append_changed_.notify_all();
      if (hold_appends_) append_changed_.wait(lock, [&] { return !hold_appends_; });
    }
    MemoryWindow::post(std::move(call));
  }

  // Bulk appends wait at their start until release_appends().
  void hold_appends() {
    std::lock_guard lock(record_mutex_);
    hold_appends_ = true;
  }
  void release_appends() {
    std::lock_guard lock(record_mutex_);
    hold_appends_ = false;
    append_changed_.notify_all();
  }
  bool wait_for_append_calls(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(record_mutex_);
    return append_changed_.wait_for(lock, timeout, [&] { return append_calls_ >= count; });
  }
  int append_calls() {
    std::lock_guard lock(record_mutex_);
    return append_calls_;
  }

  std::vector<ButtonState> button_states() {
    std::lock_guard lock(record_mutex_);
    return button_states_;
  }
  std::vector<Text> names_at_show() {
    std::lock_guard lock(record_mutex_);
    return names_at_show_;
  }

 private:
  std::mutex record_mutex_;
  std::condition_variable append_changed_;
  std::vector<ButtonState> button_states_;
  std::vector<Text> names_at_show_;
  int append_calls_ = 0;
  bool hold_appends_ = false;
};

}  // namespace vennorick::test
