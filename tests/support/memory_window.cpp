#include "tests/support/memory_window.h"

#include <algorithm>
#include <string>
#include <utility>

#include "collect/source_catalogue.h"
#include "port/window_form.h"
#include "text/text_codec.h"

namespace vennorick {

// A selection for every source of the catalogue: the pack and a user
// file's sources, which have no box, are selected through the session.
MemoryWindow::MemoryWindow() : MemoryWindow(*new Session(static_cast<int>(all_sources().size()))) {
  own_session_.reset(session_);
}

MemoryWindow::MemoryWindow(Session& session) : session_(&session) {
  for (const ControlLayout& entry : window_form()) {
    ControlState& state = controls_[static_cast<int>(entry.id)];
    state.visible = entry.visible;
    state.checked = entry.checked;
    state.text = gbk(entry.text);
  }
  for (ListId id : {ListId::超级列表框_关键字, ListId::超级列表框_长尾关键字}) {
    list_of(id).own = KeywordRows(static_cast<int>(list_layout(id).columns.size()));
  }
  list_of(ListId::超级列表框_关键字).rows = &session_->seeds.writable_rows();
  for (int row = 1; row <= source_count; ++row) {
    session_->sources.set(row - 1, controls_[static_cast<int>(source_box(row))].checked);
  }
  caption_ = gbk(window_caption);
  timer_period_ = first_timer_period_ms;
  dialog_file_name_ = gbk(dialog_initial_file_name);
}

MemoryWindow::Hold MemoryWindow::hold() const { return Hold{std::lock_guard(mutex_), session_->seeds.writer_lock()}; }

void MemoryWindow::post(std::function<void()> call) { call(); }

void MemoryWindow::set_events(WindowEvents* events) {
  const Hold lock = hold();
  events_ = events;
}

void MemoryWindow::set_row_observer(RowObserver observer) {
  const Hold lock = hold();
  row_observer_ = std::move(observer);
}

bool MemoryWindow::create() {
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    events = events_;
  }
  return events ? events->on_created() : true;
}

bool MemoryWindow::request_close() {
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    events = events_;
  }
  if (events && !events->on_can_close()) return false;
  destroy_window();
  return true;
}

void MemoryWindow::click(Control control) {
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    if (!controls_[static_cast<int>(control)].enabled) return;  // a disabled button takes no clicks
    events = events_;
  }
  if (events) events->on_clicked(control);
}

void MemoryWindow::menu(MenuCommand command) {
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    events = events_;
  }
  if (events) events->on_menu(command);
}

void MemoryWindow::tick() {
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    if (timer_period_ == 0) return;
    events = events_;
  }
  if (events) events->on_timer();
}

void MemoryWindow::select_rows(ListId id, const std::vector<int>& rows) {
  const Hold lock = hold();
  List& l = list_of(id);
  l.selected.clear();
  // Rows that do not exist cannot be selected in a real list either.
  for (int r : rows) {
    if (l.rows->valid_row(r)) l.selected.insert(r);
  }
}

void MemoryWindow::script_file_dialog(std::optional<Text> path) { dialogs_.script_file_dialog(std::move(path)); }

void MemoryWindow::script_input(std::optional<Text> text) { dialogs_.script_input(std::move(text)); }

void MemoryWindow::script_message_answer(MessageAnswer answer) { dialogs_.script_message_answer(answer); }

std::vector<ShownMessage> MemoryWindow::messages() const { return dialogs_.messages(); }

std::vector<Text> MemoryWindow::tips() const { return dialogs_.tips(); }

std::vector<std::pair<Text, Text>> MemoryWindow::input_requests() const { return dialogs_.input_requests(); }

std::vector<FileDialogKind> MemoryWindow::dialog_shows() const { return dialogs_.dialog_shows(); }

bool MemoryWindow::destroyed() const {
  const Hold lock = hold();
  return destroyed_;
}

int MemoryWindow::timer_period() const {
  const Hold lock = hold();
  return timer_period_;
}

bool MemoryWindow::wait_for_tips(std::size_t count, std::chrono::milliseconds timeout) const {
  return dialogs_.wait_for_tips(count, timeout);
}

bool MemoryWindow::wait_for_messages(std::size_t count, std::chrono::milliseconds timeout) const {
  return dialogs_.wait_for_messages(count, timeout);
}

bool MemoryWindow::wait_for_enabled(Control control, bool enabled, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return controls_[static_cast<int>(control)].enabled == enabled; });
}

void MemoryWindow::notify_locked() { changed_.notify_all(); }

void MemoryWindow::appended_locked(ListId id, int row) {
  if (row_observer_) row_observer_(id, row, list_of(id).rows->cells(row));
  notify_locked();
}

void MemoryWindow::remove_rows_locked(List& l, const std::vector<int>& rows) {
  l.rows->remove_rows(rows);
  std::set<int> selected;
  for (int row : l.selected) {
    const int moved = row_after_removal(row, rows);
    if (moved >= 0) selected.insert(moved);
  }
  l.selected = std::move(selected);
}

int MemoryWindow::list_row_count(ListId id) {
  const Hold lock = hold();
  return list_of(id).rows->size();
}

int MemoryWindow::list_insert_row(ListId id) {
  const Hold lock = hold();
  const int row = list_of(id).rows->append({}, false);
  appended_locked(id, row);
  return row;
}

void MemoryWindow::list_set_cell(ListId id, int row, int column, const Text& text) {
  // A row or column out of range changes nothing, as in the Qt window: a
  // worker's late call must not end the process.
  const Hold lock = hold();
  list_of(id).rows->set_cell(row, column, text);
}

Text MemoryWindow::list_cell(ListId id, int row, int column) {
  const Hold lock = hold();
  return list_of(id).rows->cell(row, column);
}

void MemoryWindow::list_delete_row(ListId id, int row) {
  const Hold lock = hold();
  List& l = list_of(id);
  if (l.rows->valid_row(row)) remove_rows_locked(l, {row});
}

void MemoryWindow::list_clear(ListId id) {
  const Hold lock = hold();
  List& l = list_of(id);
  l.rows->clear();
  l.selected.clear();
}

std::vector<int> MemoryWindow::list_selected_rows(ListId id) {
  const Hold lock = hold();
  const std::set<int>& selected = list_of(id).selected;
  return std::vector<int>(selected.begin(), selected.end());
}

int MemoryWindow::list_first_selected(ListId id) {
  std::vector<int> rows = list_selected_rows(id);
  return rows.empty() ? -1 : rows.front();
}

int MemoryWindow::list_find(ListId id, const Text& text) {
  const Hold lock = hold();
  return list_of(id).rows->find(text);
}

void MemoryWindow::list_set_checked(ListId id, int row, bool checked) {
  const Hold lock = hold();
  list_of(id).rows->set_checked(row, checked);
}

bool MemoryWindow::list_checked(ListId id, int row) {
  const Hold lock = hold();
  return list_of(id).rows->checked(row);
}

int MemoryWindow::list_append_numbered(ListId id, const std::vector<Text>& cells, bool checked) {
  const Hold lock = hold();
  const int row = list_of(id).rows->append_numbered(cells, checked);
  appended_locked(id, row);
  return row;
}

void MemoryWindow::list_post_numbered_rows(ListId id, std::vector<std::vector<Text>> rows) {
  const Hold lock = hold();
  KeywordRows& list = *list_of(id).rows;
  for (const std::vector<Text>& cells : rows) appended_locked(id, list.append_numbered(cells, false));
}

int MemoryWindow::list_append_unique(ListId id, const std::vector<Text>& keywords) {
  const Hold lock = hold();
  KeywordRows& rows = *list_of(id).rows;
  const int first = rows.size();
  const int added = rows.append_unique(keywords);
  for (int row = first; row < rows.size(); ++row) appended_locked(id, row);
  return added;
}

std::vector<Text> MemoryWindow::list_column(ListId id, int column) {
  const Hold lock = hold();
  return list_of(id).rows->column(column);
}

void MemoryWindow::list_delete_rows_renumber(ListId id, const std::vector<int>& rows) {
  const Hold lock = hold();
  List& l = list_of(id);
  const std::vector<int> removed = l.rows->removable(rows);
  if (removed.empty()) return;
  remove_rows_locked(l, removed);
  l.rows->renumber_from(removed.front());
}

void MemoryWindow::list_check_from(ListId id, int first_checked) {
  const Hold lock = hold();
  list_of(id).rows->check_from(first_checked);
}

bool MemoryWindow::is_checked(Control control) {
  const Hold lock = hold();
  return controls_[static_cast<int>(control)].checked;
}

void MemoryWindow::set_checked(Control control, bool checked) {
  const Hold lock = hold();
  controls_[static_cast<int>(control)].checked = checked;
  const int source = static_cast<int>(control) - static_cast<int>(Control::选择框_百度);
  if (source >= 0 && source < source_count) session_->sources.set(source, checked);
}

bool MemoryWindow::is_enabled(Control control) {
  const Hold lock = hold();
  return controls_[static_cast<int>(control)].enabled;
}

void MemoryWindow::set_enabled(Control control, bool enabled) {
  const Hold lock = hold();
  controls_[static_cast<int>(control)].enabled = enabled;
  notify_locked();
}

bool MemoryWindow::is_visible(Control control) {
  const Hold lock = hold();
  return controls_[static_cast<int>(control)].visible;
}

void MemoryWindow::set_visible(Control control, bool visible) {
  const Hold lock = hold();
  controls_[static_cast<int>(control)].visible = visible;
  notify_locked();
}

Text MemoryWindow::text(Control control) {
  const Hold lock = hold();
  return controls_[static_cast<int>(control)].text;
}

void MemoryWindow::set_text(Control control, const Text& text) {
  const Hold lock = hold();
  controls_[static_cast<int>(control)].text = text;
  notify_locked();
}

Text MemoryWindow::caption() {
  const Hold lock = hold();
  return caption_;
}

void MemoryWindow::set_caption(const Text& caption) {
  const Hold lock = hold();
  caption_ = caption;
}

std::uint64_t MemoryWindow::native_handle() { return 0x1000; }

void MemoryWindow::destroy_window() {
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    if (destroyed_) return;
    destroyed_ = true;
    events = events_;
  }
  if (events) events->on_destroy();
  const Hold lock = hold();
  notify_locked();
}

void MemoryWindow::process_events() {}

void MemoryWindow::set_timer_period(int ms) {
  const Hold lock = hold();
  timer_period_ = ms;
}

void MemoryWindow::file_dialog_set_kind(FileDialogKind kind) {
  const Hold lock = hold();
  dialog_kind_ = kind;
}

void MemoryWindow::file_dialog_set_file_name(const Text& name) {
  const Hold lock = hold();
  dialog_file_name_ = name;
}

Text MemoryWindow::file_dialog_file_name() {
  const Hold lock = hold();
  return dialog_file_name_;
}

void MemoryWindow::file_dialog_set_filter(std::string_view filter) {
  const Hold lock = hold();
  dialog_filter_ = std::string(filter);
}

std::vector<std::string> MemoryWindow::dialog_filters() const {
  const Hold lock = hold();
  return dialog_filters_;
}

bool MemoryWindow::file_dialog_show() {
  const Hold lock = hold();
  dialogs_.record_file_dialog(dialog_kind_);
  dialog_filters_.push_back(std::exchange(dialog_filter_, std::string(dialog_filter)));
  std::optional<Text> answer = dialogs_.take_file_answer();
  if (!answer) return false;
  dialog_file_name_ = *answer;
  return true;
}

std::optional<Text> MemoryWindow::input_box(const Text& prompt, const Text& title) {
  dialogs_.record_input(prompt, title);
  return dialogs_.take_input_answer();
}

MessageAnswer MemoryWindow::message_box(const Text& text, const Text& title, MessageButtons buttons, MessageIcon icon) {
  dialogs_.record_message(ShownMessage{text, title, buttons, icon});
  return dialogs_.take_message_answer();
}

void MemoryWindow::show_tip(const Text& text) { dialogs_.record_tip(text); }

}  // namespace vennorick
