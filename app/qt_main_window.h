#pragma once
// QtMainWindow: the program's one window, built from the form table, and the
// Qt side of the window port. It lives on the GUI thread. Every port
// operation may be called from any thread: on the GUI thread it runs
// directly; from another thread it is handed to the GUI thread and waits
// there until done (a blocking queued call), so it has taken effect when it
// returns.
//
// Shutdown: a worker that holds the result-list lock may be waiting in such a
// call while the GUI thread, in the destroy sequence, waits for the workers.
// detach() therefore comes first in that sequence: afterwards calls from
// other threads return at once with empty results instead of waiting, and
// detach() answers the calls already handed over the same way before it
// returns, so no thread is left waiting for a window that no longer serves.
//
// The events (created, close requested, destroy, clicks, menu commands,
// timer ticks) go to a WindowEvents receiver on the GUI thread; none is
// reported after the destroy sequence has begun.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QWidget>

// moc cannot read the form's identifiers (Control::按钮_开始搜索 ...); it
// needs nothing from these headers.
#ifndef Q_MOC_RUN
#include "app/dialog_seam.h"
#include "port/window_events.h"
#include "port/window_form.h"
#include "port/window_port.h"
#endif

class QLineEdit;
class QMenu;
class QMovie;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class QTimer;

namespace vennorick {

class KeywordListModel;
class SourceStatusPage;
class MiningPage;

class QtMainWindow : public QWidget, public WindowPort {
  Q_OBJECT

 public:
  // Shows session; the first form makes a session of its own (tests, tools).
  explicit QtMainWindow(WindowEvents* events = nullptr, QWidget* parent = nullptr);
  QtMainWindow(Session& session, WindowEvents* events = nullptr, QWidget* parent = nullptr);
  ~QtMainWindow() override;

  Session& session() override { return *session_; }
  void post(std::function<void()> call) override;

  // GUI thread. When the window has been shown already and the created
  // event could not be reported for want of a receiver, it is reported now.
  void set_events(WindowEvents* events);
  DialogSeam& dialogs() { return dialogs_; }
  // The third page, 来源状态 (app/source_status_page.h).
  SourceStatusPage* source_status_page() const { return source_status_; }
  // The page 挖掘设置. A click on 开始搜索 applies its settings to the
  // session first and, when one is bad, goes no further.
  MiningPage* mining_page() { return mining_page_; }

  // Any thread; idempotent.
  void detach();
  bool detached() const { return detached_.load(); }
  // Calls handed over from other threads and not yet begun (for tests).
  int calls_waiting() {
    std::lock_guard hold(calls_mutex_);
    return calls_waiting_;
  }
  // The destroy sequence has run (or is running).
  bool destroyed() const { return destroyed_; }
  // What the window asked of the application: 0 (quit) after the destroy
  // sequence, 1 when the start-up sequence failed, -1 nothing yet.
  int requested_exit_code() const { return exit_code_; }
  // How the window ends the application: by default the event loop is left
  // with the code (0 quits once the window has closed). Tests replace it.
  void set_exit_handler(std::function<void(int)> handler);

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
  bool file_dialog_show() override;
  std::optional<Text> input_box(const Text& prompt, const Text& title) override;
  MessageAnswer message_box(const Text& text, const Text& title, MessageButtons buttons, MessageIcon icon) override;
  void show_tip(const Text& text) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct PageControl {
    QWidget* widget;
    QWidget* page;
    QRect rect;  // relative to the tab control
  };
  struct ListParts {
    QTableView* view = nullptr;
    KeywordListModel* model = nullptr;
    // Between view and model where the view sorts and filters (the result
    // list): view rows are mapped to the model's rows through it.
    QSortFilterProxyModel* proxy = nullptr;
    QMenu* menu = nullptr;
    // The view scrolls along as rows arrive while it shows the last row.
    bool following = true;
  };

  struct NoFallback {};
  template <typename F, typename R = NoFallback>
  auto on_gui(F&& function, R fallback = {});
  bool on_gui_thread() const;
  bool enter_call();
  void leave_call(bool& begun);
  void answer_waiting_calls();

  void build_form();
  QWidget* make_control(const ControlLayout& entry, QWidget* parent);
  void build_list(const ListLayout& entry, QWidget* page);
  QMenu* build_menu(const char* name, std::initializer_list<std::pair<const char*, MenuCommand>> items);
  void place_page_controls();
  void fit_number_column(ListId id);
  void follow_new_rows(ListId id);
  // The model rows of the view's selection, ascending, without repeats.
  std::vector<int> selected_model_rows(ListId id);
  void fit_outer_size();

  void report_created();
  void run_destroy_sequence();
  void request_exit(int code);
  void forward_click(Control control);
  void forward_menu(MenuCommand command);
  void forward_tick();

  ListParts& list(ListId id) { return lists_[static_cast<int>(id)]; }
  QWidget* widget(Control control) const { return controls_[static_cast<int>(control)]; }

  std::unique_ptr<Session> own_session_;
  Session* session_ = nullptr;
  WindowEvents* events_ = nullptr;
  DialogSeam dialogs_;
  std::atomic<bool> detached_{false};
  // Calls handed over from other threads and not yet begun on the GUI thread.
  std::mutex calls_mutex_;
  std::condition_variable calls_changed_;
  int calls_waiting_ = 0;
  bool destroyed_ = false;
  bool start_failed_ = false;
  bool shown_once_ = false;
  bool created_reported_ = false;
  bool centred_ = false;
  int exit_code_ = -1;
  std::function<void(int)> exit_handler_;

  std::array<QWidget*, control_count> controls_{};
  // The checked state of every check box (false for other controls), kept
  // by the boxes' toggled signal.
  std::array<std::atomic<bool>, control_count> checked_mirror_{};
  std::array<ListParts, 2> lists_{};
  std::vector<PageControl> page_controls_;
  QTabWidget* tab_ = nullptr;
  SourceStatusPage* source_status_ = nullptr;
  MiningPage* mining_page_ = nullptr;
  QMovie* busy_movie_ = nullptr;
  QTimer* timer_ = nullptr;

  FileDialogKind dialog_kind_ = FileDialogKind::open;
  Text dialog_file_name_;
  std::string dialog_filter_{dialog_filter};
};

}  // namespace vennorick
