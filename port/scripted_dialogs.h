#pragma once
// ScriptedDialogs: answers for the window's modal dialogs given in advance,
// and a record of every dialog and tip shown, so that tests (and the
// in-memory window) run without a person. With nothing scripted the file
// dialog and the input box are cancelled and a message box answers OK.
// Thread-safe.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "port/window_port.h"

namespace vennorick {

struct ShownMessage {
  Text text;
  Text title;
  MessageButtons buttons = MessageButtons::ok;
  MessageIcon icon = MessageIcon::none;
};

class ScriptedDialogs {
 public:
  // Answers for the next dialogs, in order: the path chosen (nullopt for
  // Cancel), the text typed (nullopt for Cancel), the button pressed.
  void script_file_dialog(std::optional<Text> path);
  void script_input(std::optional<Text> text);
  void script_message_answer(MessageAnswer answer);

  // A dialog or tip has been shown.
  void record_file_dialog(FileDialogKind kind);
  void record_input(const Text& prompt, const Text& title);
  void record_message(ShownMessage message);
  void record_tip(const Text& text);

  // The next scripted answer, or the default when none is left.
  std::optional<Text> take_file_answer();
  std::optional<Text> take_input_answer();
  MessageAnswer take_message_answer();

  std::vector<ShownMessage> messages() const;
  std::vector<Text> tips() const;
  // Prompt and title of every input box shown.
  std::vector<std::pair<Text, Text>> input_requests() const;
  // Kind of the file dialog at each time it was shown.
  std::vector<FileDialogKind> dialog_shows() const;
  // Forgets the records and any answers still queued.
  void clear();

  // Wait until at least count tips / messages have been shown; false on
  // time-out.
  bool wait_for_tips(std::size_t count, std::chrono::milliseconds timeout) const;
  bool wait_for_messages(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable shown_;
  std::deque<std::optional<Text>> file_answers_;
  std::deque<std::optional<Text>> input_answers_;
  std::deque<MessageAnswer> message_answers_;
  std::vector<ShownMessage> messages_;
  std::vector<Text> tips_;
  std::vector<std::pair<Text, Text>> input_requests_;
  std::vector<FileDialogKind> dialog_shows_;
};

}  // namespace vennorick
