#pragma once
// MemoryWindow: the window port held in memory, for the core's tests and the
// command-line front end. Thread-safe: every operation takes one mutex.
// Modal dialogs are answered from scripted answers (none scripted: the user
// cancels; message boxes answer OK); messages and tips shown are recorded.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "port/scripted_dialogs.h"
#include "port/window_events.h"
#include "port/window_form.h"
#include "port/window_port.h"
#include "session/keyword_rows.h"
#include "session/session.h"

namespace vennorick {

class MemoryWindow : public WindowPort {
 public:
  // Shows session, or a session of its own.
  MemoryWindow();
  explicit MemoryWindow(Session& session);
  Session& session() override { return *session_; }
  void post(std::function<void()> call) override;

  // Events go to this receiver (may be null).
  void set_events(WindowEvents* events);
  // Called after every row append of the given list, with the new row's
  // index and cells (column 0 first), while the window's lock is held.
  using RowObserver = std::function<void(ListId, int, const std::vector<Text>&)>;
  void set_row_observer(RowObserver observer);

  // User actions, delivered on the calling thread.
  bool create();         // on_created
  bool request_close();  // on_can_close, then the destroy sequence when allowed
  void click(Control control);
  void menu(MenuCommand command);
  void tick();
  void select_rows(ListId list, const std::vector<int>& rows);

  // Scripted answers for the next modal dialogs, in order.
  void script_file_dialog(std::optional<Text> path);
  void script_input(std::optional<Text> text);
  void script_message_answer(MessageAnswer answer);

  std::vector<ShownMessage> messages() const;
  std::vector<Text> tips() const;
  // Prompt and title of every input box shown.
  std::vector<std::pair<Text, Text>> input_requests() const;
  // Kind of the file dialog at each time it was shown.
  std::vector<FileDialogKind> dialog_shows() const;
  bool destroyed() const;
  int timer_period() const;
  // Waits until at least count tips have been shown; false on time-out.
  bool wait_for_tips(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until at least count messages have been shown; false on time-out.
  bool wait_for_messages(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until the control's enabled state is enabled; false on time-out.
  bool wait_for_enabled(Control control, bool enabled, std::chrono::milliseconds timeout) const;

  // WindowPort
  int list_row_count(ListId list) override;
  int list_insert_row(ListId list) override;
  void list_set_cell(ListId list, int row, int column, const Text& text) override;
  Text list_cell(ListId list, int row, int column) override;
  void list_delete_row(ListId list, int row) override;
  void list_clear(ListId list) override;
  std::vector<int> list_selected_rows(ListId list) override;
  int list_first_selected(ListId list) override;
  int list_find(ListId list, const Text& text) override;
  void list_set_checked(ListId list, int row, bool checked) override;
  bool list_checked(ListId list, int row) override;
  int list_append_numbered(ListId list, const std::vector<Text>& cells, bool checked) override;
  // Appended before it returns.
  void list_post_numbered_rows(ListId list, std::vector<std::vector<Text>> rows) override;
  int list_append_unique(ListId list, const std::vector<Text>& keywords) override;
  std::vector<Text> list_column(ListId list, int column) override;
  void list_delete_rows_renumber(ListId list, const std::vector<int>& rows) override;
  void list_check_from(ListId list, int first_checked) override;
  bool is_checked(Control control) override;
  void set_checked(Control control, bool checked) override;
  bool is_enabled(Control control) override;
  void set_enabled(Control control, bool enabled) override;
  bool is_visible(Control control) override;
  void set_visible(Control control, bool visible) override;
  Text text(Control control) override;
  void set_text(Control control, const Text& text) override;
  Text caption() override;
  void set_caption(const Text& caption) override;
  std::uint64_t native_handle() override;
  void destroy_window() override;
  void process_events() override;
  void set_timer_period(int ms) override;
  void file_dialog_set_kind(FileDialogKind kind) override;
  void file_dialog_set_file_name(const Text& name) override;
  Text file_dialog_file_name() override;
  void file_dialog_set_filter(std::string_view filter) override;
  // The filter of each file dialog shown, in order.
  std::vector<std::string> dialog_filters() const;
  bool file_dialog_show() override;
  std::optional<Text> input_box(const Text& prompt, const Text& title) override;
  MessageAnswer message_box(const Text& text, const Text& title, MessageButtons buttons, MessageIcon icon) override;
  void show_tip(const Text& text) override;

 private:
  struct List {
    KeywordRows own{0};
    KeywordRows* rows = &own;
    std::set<int> selected;
  };
  struct ControlState {
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    Text text;
  };

  List& list_of(ListId list) { return lists_[static_cast<int>(list)]; }
  void appended_locked(ListId id, int row);
  void remove_rows_locked(List& l, const std::vector<int>& rows);
  void notify_locked();

  // The window's own lock, then the seed list's writer lock.
  struct Hold {
    std::lock_guard<std::mutex> window;
    std::unique_lock<std::mutex> seeds;
  };
  Hold hold() const;

  std::unique_ptr<Session> own_session_;
  Session* session_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  List lists_[2];
  ControlState controls_[control_count];
  Text caption_;
  int timer_period_ = 0;
  FileDialogKind dialog_kind_ = FileDialogKind::open;
  Text dialog_file_name_;
  std::string dialog_filter_{dialog_filter};
  std::vector<std::string> dialog_filters_;
  ScriptedDialogs dialogs_;
  bool destroyed_ = false;
  WindowEvents* events_ = nullptr;
  RowObserver row_observer_;
};

}  // namespace vennorick
