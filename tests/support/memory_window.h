#pragma once
// MemoryWindow: the window port held in memory, for the core's tests.
// Thread-safe. Whatever a window's thread would do runs one at a time (a
// recursive lock stands for the thread): user actions and list access from
// the test, and the calls posted to the window, which a loop thread of the
// window's own runs in the order posted, as an event loop would.
// Modal dialogs are answered from scripted answers (none scripted: the user
// cancels; message boxes answer OK); messages and tips shown are recorded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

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
  ~MemoryWindow() override;
  Session& session() override { return *session_; }
  void post(std::function<void()> call) override;

  // Events go to this receiver (may be null).
  void set_events(WindowEvents* events);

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
  bool wait_for_tips(std::size_t count, std::chrono::milliseconds timeout);
  // Waits until at least count messages have been shown; false on time-out.
  bool wait_for_messages(std::size_t count, std::chrono::milliseconds timeout);
  // Waits until the control's enabled state is enabled; false on time-out.
  bool wait_for_enabled(Control control, bool enabled, std::chrono::milliseconds timeout);

  // The session's lists by list id (tests/support/session_lists.h), as the
  // window's thread.
  int list_row_count(ListId list);
  void list_set_cell(ListId list, int row, int column, const Text& text);
  Text list_cell(ListId list, int row, int column);
  void list_delete_row(ListId list, int row);
  void list_clear(ListId list);
  int list_find(ListId list, const Text& text);
  void list_set_checked(ListId list, int row, bool checked);
  bool list_checked(ListId list, int row);
  int list_append_numbered(ListId list, const std::vector<Text>& cells, bool checked);
  int list_append_unique(ListId list, const std::vector<Text>& keywords);
  std::vector<Text> list_column(ListId list, int column);
  void list_delete_rows_renumber(ListId list, const std::vector<int>& rows);
  void list_check_from(ListId list, int first_checked);

  // WindowPort
  std::vector<int> list_selected_rows(ListId list) override;
  int list_first_selected(ListId list) override;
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
  // A list's selected rows, following its changes.
  class Selection : public RowsObserver {
   public:
    explicit Selection(MemoryWindow& window) : window_(window) {}
    void rows_removing(int first, int last) override;
    void resetting() override;
    std::set<int> rows;  // under the window's mutex

   private:
    MemoryWindow& window_;
  };
  struct ControlState {
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    Text text;
  };

  Selection& selection_of(ListId list) {
    return list == ListId::超级列表框_关键字 ? seed_selection_ : result_selection_;
  }
  // The window's own state (controls, caption, dialogs, selections).
  using Hold = std::lock_guard<std::mutex>;
  Hold hold() const { return Hold(mutex_); }
  // Being the window's thread: one at a time (re-entered by the calls it
  // runs), posted calls run first.
  class GuiHold {
   public:
    explicit GuiHold(MemoryWindow& window);
    ~GuiHold();
    GuiHold(const GuiHold&) = delete;
    GuiHold& operator=(const GuiHold&) = delete;

   private:
    MemoryWindow& window_;
  };
  // Waits, unless called by the window's thread itself, until every call
  // posted so far has run, then is the window's thread.
  GuiHold as_window_thread();
  // The wait alone: what a test reads after a post has taken effect.
  void settle() const;
  void run_posted_calls();
  bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

  std::unique_ptr<Session> own_session_;
  Session* session_;
  mutable std::mutex mutex_;
  std::recursive_mutex gui_;
  std::atomic<std::thread::id> gui_owner_{};
  int gui_depth_ = 0;  // under gui_
  mutable std::mutex posted_mutex_;
  std::condition_variable posted_changed_;
  std::deque<std::function<void()>> posted_;
  mutable std::condition_variable ran_;
  bool gone_ = false;            // under posted_mutex_: posts are dropped
  bool ending_ = false;          // under posted_mutex_: the loop ends when idle
  std::uint64_t calls_run_ = 0;  // under posted_mutex_
  bool calling_ = false;         // under posted_mutex_: the loop runs a call
  Selection seed_selection_{*this};
  Selection result_selection_{*this};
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
  std::thread loop_;  // last: started once everything it uses is there
};

}  // namespace vennorick
