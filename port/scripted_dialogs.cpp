#include "port/scripted_dialogs.h"

namespace vennorick {
namespace {

// An empty queue gives an empty optional. For the deques whose element is itself an optional this
// nests two optionals, so the callers flatten the result with value_or.
template <typename T>
std::optional<T> take_front(std::deque<T>& queue) {
  if (queue.empty()) return std::nullopt;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

}  // namespace

void ScriptedDialogs::script_file_dialog(std::optional<Text> path) {
  std::lock_guard lock(mutex_);
  file_answers_.push_back(std::move(path));
}

void ScriptedDialogs::script_input(std::optional<Text> text) {
  std::lock_guard lock(mutex_);
  input_answers_.push_back(std::move(text));
}

void ScriptedDialogs::script_message_answer(MessageAnswer answer) {
  std::lock_guard lock(mutex_);
  message_answers_.push_back(answer);
}

void ScriptedDialogs::record_file_dialog(FileDialogKind kind) {
  std::lock_guard lock(mutex_);
  dialog_shows_.push_back(kind);
}

void ScriptedDialogs::record_input(const Text& prompt, const Text& title) {
  std::lock_guard lock(mutex_);
  input_requests_.emplace_back(prompt, title);
}

void ScriptedDialogs::record_message(ShownMessage message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(message));
  shown_.notify_all();
}

void ScriptedDialogs::record_tip(const Text& text) {
  std::lock_guard lock(mutex_);
  tips_.push_back(text);
  shown_.notify_all();
}

std::optional<Text> ScriptedDialogs::take_file_answer() {
  std::lock_guard lock(mutex_);
  // A scripted Cancel and an empty queue both come out as nullopt here, so from the result alone a
  // test cannot tell them apart.
  return take_front(file_answers_).value_or(std::nullopt);
}

std::optional<Text> ScriptedDialogs::take_input_answer() {
  std::lock_guard lock(mutex_);
  return take_front(input_answers_).value_or(std::nullopt);
}

MessageAnswer ScriptedDialogs::take_message_answer() {
  std::lock_guard lock(mutex_);
  return take_front(message_answers_).value_or(MessageAnswer::ok);
}

std::vector<ShownMessage> ScriptedDialogs::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<Text> ScriptedDialogs::tips() const {
  std::lock_guard lock(mutex_);
  return tips_;
}

std::vector<std::pair<Text, Text>> ScriptedDialogs::input_requests() const {
  std::lock_guard lock(mutex_);
  return input_requests_;
}

std::vector<FileDialogKind> ScriptedDialogs::dialog_shows() const {
  std::lock_guard lock(mutex_);
  return dialog_shows_;
}

// After a clear the records start again from zero, so later wait_for_* counts cover only what is
// shown after it.
void ScriptedDialogs::clear() {
  std::lock_guard lock(mutex_);
  file_answers_.clear();
  input_answers_.clear();
  message_answers_.clear();
  messages_.clear();
  tips_.clear();
  input_requests_.clear();
  dialog_shows_.clear();
}

bool ScriptedDialogs::wait_for_tips(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate form checks the count before sleeping and again after every wake-up, spurious
  // ones included. A count already reached (or 0) returns true at once; at the time-out it returns
  // the predicate's last value.
  return shown_.wait_for(lock, timeout, [&] { return tips_.size() >= count; });
}

bool ScriptedDialogs::wait_for_messages(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return shown_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

}  // namespace vennorick
