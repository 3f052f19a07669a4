/*
 * An in-memory window for tests. Controls live in a state table, lists go to a Session, and
 * dialogs are recorded in dialogs_, which also hands back scripted answers. A loop thread runs
 * posted calls in order. GuiHold marks which thread currently acts as the window's thread. Calls
 * from the test side first settle(), waiting until no posted call is queued or running, and then
 * take the GuiHold, so they act as the window thread between posted calls. Selection objects
 * follow the session's seed and result lists so that selected rows stay in step with changes to
 * those lists.
 */
#include "tests/support/memory_window.h"

#include <algorithm>
#include <string>
#include <utility>

#include "collect/source_catalogue.h"
#include "port/window_form.h"
#include "tests/support/session_lists.h"
#include "text/text_codec.h"

namespace vennorick {

// A selection for every source of the catalogue: the pack and a user
// file's sources, which have no box, are selected through the session.
MemoryWindow::MemoryWindow() : MemoryWindow(*new Session(static_cast<int>(all_sources().size()))) {
  // The delegating constructor has already stored the new session in session_. Handing it to
  // own_session_ here makes the window delete it, while the other constructor leaves a caller's
  // session to the caller.
  own_session_.reset(session_);
}

MemoryWindow::MemoryWindow(Session& session) : session_(&session) {
  // Every control starts with the visibility, check state and text given by the form layout, with
  // the text passed through gbk().
  for (const ControlLayout& entry : window_form()) {
    ControlState& state = controls_[static_cast<int>(entry.id)];
    state.visible = entry.visible;
    state.checked = entry.checked;
    state.text = gbk(entry.text);
  }
  // The selections observe the seed and result lists, so row removals and resets adjust the
  // selected rows. The destructor detaches them after the loop has ended.
  session_->seeds.set_observer(&seed_selection_);
  session_->results.set_observer(&result_selection_);
  // The loop runs until the destructor sets ending_ and the queue is empty.
  loop_ = std::thread([this] { run_posted_calls(); });
  // Source boxes are numbered from 1 while session sources are indexed from 0: row 1 sets source 0
  // from source_box(1)'s check state.
  for (int row = 1; row <= source_count; ++row) {
    session_->sources.set(row - 1, controls_[static_cast<int>(source_box(row))].checked);
  }
  caption_ = gbk(window_caption);
  // A period of 0 makes tick() send nothing.
  timer_period_ = first_timer_period_ms;
  dialog_file_name_ = gbk(dialog_initial_file_name);
}

MemoryWindow::~MemoryWindow() {
  {
    // ending_ is set under posted_mutex_ so the loop's wait predicate sees it. The loop still runs
    // every call already queued before it returns, and only then are the observers detached.
    std::lock_guard lock(posted_mutex_);
    ending_ = true;
  }
  posted_changed_.notify_all();
  if (loop_.joinable()) loop_.join();
  session_->seeds.set_observer(nullptr);
  session_->results.set_observer(nullptr);
}

// The event loop: runs posted calls in order, each as the window's thread.
void MemoryWindow::run_posted_calls() {
  for (;;) {
    std::function<void()> call;
    {
      std::unique_lock lock(posted_mutex_);
      // With ending_ set, calls already queued still run; the loop returns only once the queue is
      // empty.
      posted_changed_.wait(lock, [this] { return ending_ || !posted_.empty(); });
      if (posted_.empty()) return;  // ending, and nothing left
      call = std::move(posted_.front());
      posted_.pop_front();
      // calling_ stays true while the call runs, so settle() does not count a call that has been
      // taken from the queue but has not finished as done.
      calling_ = true;
    }
    {
      // The call runs under the GUI hold but outside posted_mutex_, so it can post further calls
      // without blocking on the queue's lock.
      const GuiHold gui(*this);
      call();
    }
    std::lock_guard lock(posted_mutex_);
    calling_ = false;
    // calls_run_ counts finished calls. wait_until compares it to notice progress, and ran_ wakes
    // both it and settle().
    ++calls_run_;
    ran_.notify_all();
  }
}

MemoryWindow::GuiHold::GuiHold(MemoryWindow& window) : window_(window) {
  // gui_depth_ counts nested holds on one thread, so only the outermost hold records the owner and
  // only its release clears it.
  window_.gui_.lock();
  if (window_.gui_depth_++ == 0) window_.gui_owner_.store(std::this_thread::get_id());
}

MemoryWindow::GuiHold::~GuiHold() {
  if (--window_.gui_depth_ == 0) window_.gui_owner_.store(std::thread::id());
  window_.gui_.unlock();
}

void MemoryWindow::settle() const {
  const std::thread::id me = std::this_thread::get_id();
  // On the loop thread, or on a thread already holding the GUI, waiting for the queue to drain
  // would mean waiting on itself, so it returns at once.
  if (me == loop_.get_id() || gui_owner_.load() == me) return;
  std::unique_lock lock(posted_mutex_);
  // Waits for the queue to drain; calls posted after it returns are not waited for.
  ran_.wait(lock, [this] { return ending_ || (posted_.empty() && !calling_); });
}

MemoryWindow::GuiHold MemoryWindow::as_window_thread() {
  // Settling first lets the test act after every queued call. While the hold lives, no posted call
  // can run, because the loop needs gui_.
  settle();
  return GuiHold(*this);
}

// ready is checked under the GUI hold each round. The deadline is tested only after a failed
// check, so ready is tried at least once, even with a zero timeout.
bool MemoryWindow::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(posted_mutex_);
      // seen is read before the check, so a call that finishes between the check and the wait ends
      // the wait at once.
      seen = calls_run_;
    }
    {
      const GuiHold gui = as_window_thread();
      if (ready()) return true;
    }
    std::unique_lock lock(posted_mutex_);
    if (std::chrono::steady_clock::now() >= end) return false;
    // A posted call that has run wakes the wait at once; a change made on
    // another thread without a post (a tip, a message) is seen within the
    // slice.
    ran_.wait_for(lock, std::chrono::milliseconds(10), [&] { return calls_run_ != seen; });
  }
}

void MemoryWindow::post(std::function<void()> call) {
  {
    std::lock_guard lock(posted_mutex_);
    // Once destroy_window has set gone_, posts are dropped without notice. The notify happens
    // outside the lock.
    if (gone_) return;
    posted_.push_back(std::move(call));
  }
  posted_changed_.notify_all();
}

// The window's own loop thread serves posted calls; nothing to do here.
void MemoryWindow::process_events() {}

void MemoryWindow::set_events(WindowEvents* events) {
  const Hold lock = hold();
  events_ = events;
}

bool MemoryWindow::create() {
  const GuiHold gui = as_window_thread();
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    // events_ is copied under the state lock and called outside it, so the handler can use the
    // setters, which take that lock themselves. With no events set, creation counts as success.
    events = events_;
  }
  return events ? events->on_created() : true;
}

bool MemoryWindow::request_close() {
  const GuiHold gui = as_window_thread();
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    events = events_;
  }
  // A refusal from on_can_close leaves the window standing and returns false.
  if (events && !events->on_can_close()) return false;
  destroy_window();
  return true;
}

void MemoryWindow::click(Control control) {
  const GuiHold gui = as_window_thread();
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    if (!controls_[static_cast<int>(control)].enabled) return;  // a disabled button takes no clicks
    events = events_;
  }
  if (events) events->on_clicked(control);
}

void MemoryWindow::menu(MenuCommand command) {
  const GuiHold gui = as_window_thread();
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    events = events_;
  }
  if (events) events->on_menu(command);
}

void MemoryWindow::tick() {
  const GuiHold gui = as_window_thread();
  WindowEvents* events = nullptr;
  {
    const Hold lock = hold();
    // With a period of 0 the tick sends no on_timer.
    if (timer_period_ == 0) return;
    events = events_;
  }
  if (events) events->on_timer();
}

void MemoryWindow::select_rows(ListId id, const std::vector<int>& rows) {
  const GuiHold gui = as_window_thread();
  // The row count comes from the session before the state lock is taken. The new set replaces the
  // old one: with 3 rows, {0, 2, 5, -1} selects 0 and 2.
  const int count = vennorick::list_row_count(*session_, id);
  const Hold lock = hold();
  std::set<int>& selected = selection_of(id).rows;
  selected.clear();
  // Rows that do not exist cannot be selected in a real list either.
  for (int r : rows) {
    if (r >= 0 && r < count) selected.insert(r);
  }
}

// Scripted answers go straight to dialogs_, which hands them out to later dialogs; these calls
// neither settle nor take the GUI hold.
void MemoryWindow::script_file_dialog(std::optional<Text> path) { dialogs_.script_file_dialog(std::move(path)); }

void MemoryWindow::script_input(std::optional<Text> text) { dialogs_.script_input(std::move(text)); }

void MemoryWindow::script_message_answer(MessageAnswer answer) { dialogs_.script_message_answer(answer); }

std::vector<ShownMessage> MemoryWindow::messages() const {
  // Settling first counts messages shown by calls still queued; input_requests and dialog_shows do
  // not settle.
  settle();
  return dialogs_.messages();
}

std::vector<Text> MemoryWindow::tips() const {
  settle();
  return dialogs_.tips();
}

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

bool MemoryWindow::wait_for_tips(std::size_t count, std::chrono::milliseconds timeout) {
  return wait_until([&] { return dialogs_.tips().size() >= count; }, timeout);
}

bool MemoryWindow::wait_for_messages(std::size_t count, std::chrono::milliseconds timeout) {
  return wait_until([&] { return dialogs_.messages().size() >= count; }, timeout);
}

bool MemoryWindow::wait_for_enabled(Control control, bool enabled, std::chrono::milliseconds timeout) {
  return wait_until([&] { return is_enabled(control) == enabled; }, timeout);
}

// Selections follow the rows as a list view's do: rows behind a removed
// run move up, and a reset of the list clears them.
void MemoryWindow::Selection::rows_removing(int first, int last) {
  const std::lock_guard lock(window_.mutex_);
  std::set<int> moved;
  for (int row : rows) {
    if (row < first) moved.insert(row);
    // Rows after the run shift up by its length: removing 2..4 keeps 0 and 1, drops 2, 3 and 4,
    // and moves 6 to 3.
    if (row > last) moved.insert(row - (last - first + 1));
  }
  rows = std::move(moved);
}

void MemoryWindow::Selection::resetting() {
  const std::lock_guard lock(window_.mutex_);
  rows.clear();
}

int MemoryWindow::list_row_count(ListId id) {
  const GuiHold gui = as_window_thread();
  return vennorick::list_row_count(*session_, id);
}

void MemoryWindow::list_set_cell(ListId id, int row, int column, const Text& text) {
  const GuiHold gui = as_window_thread();
  vennorick::list_set_cell(*session_, id, row, column, text);
}

Text MemoryWindow::list_cell(ListId id, int row, int column) {
  const GuiHold gui = as_window_thread();
  return vennorick::list_cell(*session_, id, row, column);
}

void MemoryWindow::list_delete_row(ListId id, int row) {
  const GuiHold gui = as_window_thread();
  vennorick::list_delete_row(*session_, id, row);
}

void MemoryWindow::list_clear(ListId id) {
  const GuiHold gui = as_window_thread();
  vennorick::list_clear(*session_, id);
}

std::vector<int> MemoryWindow::list_selected_rows(ListId id) {
  settle();
  const Hold lock = hold();
  const std::set<int>& selected = selection_of(id).rows;
  // A std::set gives the rows in ascending order, so list_first_selected returns the lowest
  // selected row, or -1 when none is selected.
  return std::vector<int>(selected.begin(), selected.end());
}

int MemoryWindow::list_first_selected(ListId id) {
  std::vector<int> rows = list_selected_rows(id);
  return rows.empty() ? -1 : rows.front();
}

int MemoryWindow::list_find(ListId id, const Text& text) {
  const GuiHold gui = as_window_thread();
  return vennorick::list_find(*session_, id, text);
}

void MemoryWindow::list_set_checked(ListId id, int row, bool checked) {
  const GuiHold gui = as_window_thread();
  vennorick::list_set_checked(*session_, id, row, checked);
}

bool MemoryWindow::list_checked(ListId id, int row) {
  const GuiHold gui = as_window_thread();
  return vennorick::list_checked(*session_, id, row);
}

int MemoryWindow::list_append_numbered(ListId id, const std::vector<Text>& cells, bool checked) {
  const GuiHold gui = as_window_thread();
  return vennorick::list_append_numbered(*session_, id, cells, checked);
}

int MemoryWindow::list_append_unique(ListId id, const std::vector<Text>& keywords) {
  const GuiHold gui = as_window_thread();
  return vennorick::list_append_unique(*session_, id, keywords);
}

std::vector<Text> MemoryWindow::list_column(ListId id, int column) {
  const GuiHold gui = as_window_thread();
  return vennorick::list_column(*session_, id, column);
}

void MemoryWindow::list_delete_rows_renumber(ListId id, const std::vector<int>& rows) {
  const GuiHold gui = as_window_thread();
  vennorick::list_delete_rows_renumber(*session_, id, rows);
}

void MemoryWindow::list_check_from(ListId id, int first_checked) {
  const GuiHold gui = as_window_thread();
  vennorick::list_check_from(*session_, id, first_checked);
}

bool MemoryWindow::is_checked(Control control) {
  settle();
  const Hold lock = hold();
  return controls_[static_cast<int>(control)].checked;
}

void MemoryWindow::set_checked(Control control, bool checked) {
  const Hold lock = hold();
  // Setters take only the state lock, neither settle() nor the GUI hold.
  controls_[static_cast<int>(control)].checked = checked;
  const int source = static_cast<int>(control) - static_cast<int>(Control::选择框_百度);
  // A control within source_count of Control::选择框_百度 also sets the matching session source; other
  // controls change only their own state.
  if (source >= 0 && source < source_count) session_->sources.set(source, checked);
}

bool MemoryWindow::is_enabled(Control control) {
  settle();
  const Hold lock = hold();
  return controls_[static_cast<int>(control)].enabled;
}

void MemoryWindow::set_enabled(Control control, bool enabled) {
  const Hold lock = hold();
  controls_[static_cast<int>(control)].enabled = enabled;
}

bool MemoryWindow::is_visible(Control control) {
  settle();
  const Hold lock = hold();
  return controls_[static_cast<int>(control)].visible;
}

void MemoryWindow::set_visible(Control control, bool visible) {
  const Hold lock = hold();
  controls_[static_cast<int>(control)].visible = visible;
}

Text MemoryWindow::text(Control control) {
  settle();
  const Hold lock = hold();
  return controls_[static_cast<int>(control)].text;
}

void MemoryWindow::set_text(Control control, const Text& text) {
  const Hold lock = hold();
  controls_[static_cast<int>(control)].text = text;
}

Text MemoryWindow::caption() {
  settle();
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
    // destroyed_ makes a second call return here, so on_destroy fires once.
    if (destroyed_) return;
    destroyed_ = true;
    events = events_;
  }
  if (events) events->on_destroy();
  // Calls posted after the window has gone are dropped.
  std::lock_guard lock(posted_mutex_);
  gone_ = true;
  // Queued calls are discarded; a call the loop has already taken still finishes.
  posted_.clear();
}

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
  // The filter set for this show is recorded, and dialog_filter is restored for the next show.
  dialog_filters_.push_back(std::exchange(dialog_filter_, std::string(dialog_filter)));
  std::optional<Text> answer = dialogs_.take_file_answer();
  // With no scripted answer the dialog returns false and the file name is left unchanged.
  if (!answer) return false;
  dialog_file_name_ = *answer;
  return true;
}

std::optional<Text> MemoryWindow::input_box(const Text& prompt, const Text& title) {
  // The request is recorded first, then the scripted answer is taken from dialogs_.
  dialogs_.record_input(prompt, title);
  return dialogs_.take_input_answer();
}

MessageAnswer MemoryWindow::message_box(const Text& text, const Text& title, MessageButtons buttons, MessageIcon icon) {
  dialogs_.record_message(ShownMessage{text, title, buttons, icon});
  return dialogs_.take_message_answer();
}

void MemoryWindow::show_tip(const Text& text) { dialogs_.record_tip(text); }

}  // namespace vennorick
