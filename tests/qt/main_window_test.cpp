// The real main window, offscreen: its fresh state and layout, the list
// views, menus and buttons, the port called from many threads, detaching
// for shutdown, the close and destroy paths, and the dialog seam.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// moc cannot read the form's identifiers; it needs nothing from these.
#ifndef Q_MOC_RUN
#include "app/qt_main_window.h"
#include "app/skin.h"
#include "port/window_form.h"
#include "shell/main_controller.h"
#include "tests/support/session_lists.h"
#include "text/text_codec.h"
#endif

using namespace vennorick;

namespace {

// seeds and results name the two list views these tests drive; a ListId serves both as the key for
// a list in the window's session and, through form_name, as the lookup for its QTableView.
constexpr ListId seeds = ListId::超级列表框_关键字;
constexpr ListId results = ListId::超级列表框_长尾关键字;

// Builds the QString from the view's pointer and explicit length, so the view needs no terminator;
// tests use it to compare widget text with UTF-8 literals in this source.
QString q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Records what the window reports; forwards to an inner receiver if given.
class RecordingEvents : public WindowEvents {
 public:
  // When inner is set, every callback is still recorded here first and then forwarded, and
  // on_created and on_can_close return inner's answer instead of the canned fields below.
  WindowEvents* inner = nullptr;
  // The canned answers apply only while inner is null; setting created_answer to false makes the
  // window's start fail, as failed_start_ends_without_destroy_sequence shows.
  bool created_answer = true;
  bool close_answer = true;
  int created = 0;
  int can_close = 0;
  int destroyed = 0;
  int ticks = 0;
  // Overwritten by each on_destroy call, so it describes the most recent destroy sequence only.
  bool destroyed_on_gui_thread = false;
  // clicks and menus keep arrival order, so tests can compare them with the expected sequence
  // element by element.
  std::vector<Control> clicks;
  std::vector<MenuCommand> menus;

  bool on_created() override {
    ++created;
    return inner ? inner->on_created() : created_answer;
  }
  bool on_can_close() override {
    ++can_close;
    return inner ? inner->on_can_close() : close_answer;
  }
  void on_destroy() override {
    ++destroyed;
    // Compares the calling thread with the application's thread, so a test can check that the
    // destroy sequence runs on the GUI thread even when a worker asked for it.
    destroyed_on_gui_thread = QThread::currentThread() == qApp->thread();
    if (inner) inner->on_destroy();
  }
  void on_clicked(Control control) override {
    clicks.push_back(control);
    if (inner) inner->on_clicked(control);
  }
  void on_menu(MenuCommand command) override {
    menus.push_back(command);
    if (inner) inner->on_menu(command);
  }
  void on_timer() override {
    ++ticks;
    if (inner) inner->on_timer();
  }
};

// A shown window with a recording receiver; dialogs scripted, the
// application never asked to end.
struct Shown {
  // events is declared before window, so it is constructed first and destroyed last; the window is
  // built with a pointer to it and so never outlives it.
  RecordingEvents events;
  QtMainWindow window{&events};
  // Exit codes the window hands to its exit handler, recorded instead of ending the application so
  // later tests can still run.
  std::vector<int> exits;

  // Passing false lets a test set answers or attach a controller before the window is shown and
  // on_created fires.
  explicit Shown(bool show = true) {
    // Scripted dialogs answer from queued answers instead of opening modal windows; with nothing
    // queued, a file dialog or input box comes back cancelled.
    window.dialogs().set_scripted(true);
    window.set_exit_handler([this](int code) { exits.push_back(code); });
    if (show) {
      window.show();
      // on_created is reported only after show, through the event loop, so this spins the loop for
      // up to five seconds until exactly one report has arrived.
      QTRY_VERIFY_WITH_TIMEOUT(events.created == 1, 5000);
    }
  }
  // The destructor body runs before the members are destroyed, so the window detaches while events
  // still exists; after detach, calls from other threads get their fallbacks and posted calls are
  // dropped.
  ~Shown() { window.detach(); }

  // Looks a child up by object name and type; findChild yields null when no child of that name has
  // type T.
  template <typename T = QWidget>
  T* find(std::string_view name) {
    return window.findChild<T*>(q(name));
  }
  // form_name maps a Control to the object name its widget carries, so every control is found the
  // same way the form names it.
  QWidget* control(Control c) { return find(form_name(c)); }
  QTableView* view(ListId id) { return find<QTableView>(form_name(id)); }
  QTabWidget* tab() { return find<QTabWidget>("高级选择夹1"); }
};

// Runs fn on a thread of its own and waits for it while the GUI thread
// keeps serving the window's calls.
template <typename F>
auto on_other_thread(F fn) {
  // std::launch::async puts fn on a new thread. The loop polls with a zero wait and serves events
  // in 5 ms slices, so calls fn makes that need the GUI thread get answered instead of
  // deadlocking.
  auto future = std::async(std::launch::async, std::move(fn));
  while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // get returns fn's result or rethrows the exception it raised on the other thread.
  return future.get();
}

// Waits for a future without serving the window; true when it finished
// within the time. A call that blocks is released by serving afterwards, so
// a failing test does not hang.
template <typename T>
bool finishes_unserved(std::future<T>& future, std::chrono::milliseconds limit) {
  // Readiness is measured first, with no events served. The loop that follows then serves events
  // until the call really ends, so a call still blocked on the GUI thread is released and the
  // future's destructor does not hang.
  const bool ready = future.wait_for(limit) == std::future_status::ready;
  while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return ready;
}

// Answers the next modal dialog of type T with fn, from the event loop.
template <typename T>
void answer_next_modal(std::function<void(T*)> fn) {
  // The timer is parented to qApp, so it outlives this frame. It fires every 10 ms from whichever
  // loop is running, including the nested loop of a modal dialog that blocks the caller.
  auto* poll = new QTimer(qApp);
  // The lambda keeps its own copy of fn, so fn stays alive as long as the connection does.
  QObject::connect(poll, &QTimer::timeout, poll, [poll, fn] {
    // When no modal widget is active, or it is of another type, the poll simply runs again on the
    // next tick.
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      // Stopping before fn runs ensures the same dialog is answered only once. deleteLater is used
      // because this code is still running inside the timer's own slot.
      poll->stop();
      poll->deleteLater();
      fn(dialog);
    }
  });
  poll->start(10);
}

// What the code wrote to standard error while fn ran.
std::string stderr_of(const std::function<void()>& fn) {
  // Flushes first, so output buffered before the call goes to the real standard error and is not
  // captured.
  std::fflush(stderr);
  // mkstemp rewrites the XXXXXX in place, which is why the template is a writable array and not a
  // string literal.
  char path[] = "/tmp/vennorick_stderr_XXXXXX";
  const int file = ::mkstemp(path);
  // Keeps a copy of descriptor 2; dup2 then points descriptor 2 at the temporary file, so both
  // stdio output and raw writes to descriptor 2 land in the file.
  const int saved = ::dup(2);
  ::dup2(file, 2);
  fn();
  // Flushes again before restoring, so anything fn left in stdio's buffer reaches the file rather
  // than the real stream.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::string out;
  ::lseek(file, 0, SEEK_SET);
  char buffer[4096];
  // Reads in 4 KiB chunks until read returns 0 at end of file, or a negative value on error.
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(file);
  ::unlink(path);
  return out;
}

// Maps a form container to the widget its entries' coordinates are relative to. Both pages map to
// the tab control itself, so page positions include the offset where the pages begin, which the
// skin changes. Any other value gives nullptr.
QWidget* container_of(Shown& shown, Container container) {
  switch (container) {
    case Container::window:
      return &shown.window;
    case Container::update_panel:
      return shown.control(Control::分组框_版本检测);
    case Container::page1:
    case Container::page2:
      return shown.tab();
    case Container::source_group:
      return shown.control(Control::分组框1);
  }
  return nullptr;
}

// The offscreen platform says for every window that it cannot fix its size
// or raise it; the rest goes to the test's own handler.
QtMessageHandler test_handler = nullptr;
// The filter is installed in initTestCase, and test_handler holds the handler that was in place
// before; every message that does not start with this text is passed on to it unchanged.
void drop_platform_notes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  test_handler(type, context, message);
}

// The widget's origin mapped into the container's coordinates, plus the widget's own size, is the
// shape the form's x, y, width and height describe. mapTo needs container to be an ancestor of
// widget.
QRect rect_in(QWidget* widget, QWidget* container) {
  return QRect(widget->mapTo(container, QPoint(0, 0)), widget->size());
}

// Runs body(t) on each of `threads` threads while the GUI thread serves
// their calls into the window, and returns once all have ended.
void on_threads_served(int threads, const std::function<void(int)>& body) {
  // done counts finished bodies. The GUI thread serves events until every worker has counted
  // itself and only then joins; joining first would block the GUI thread while workers wait on it.
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The workers capture body and done by reference; both live until this function returns, and
    // it joins every worker before returning.
    workers.emplace_back([&, t] {
      body(t);
      ++done;
    });
  }
  while (done.load() < threads) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  for (std::thread& worker : workers) worker.join();
}

}  // namespace

// Registers ListId with Qt's metatype system, so QTest::addColumn<ListId> and QFETCH can carry it
// in data rows.
Q_DECLARE_METATYPE(ListId)

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Installed once for the whole run; the previous handler is kept so messages other than the
  // platform's notes still reach it.
  void initTestCase() { test_handler = qInstallMessageHandler(drop_platform_notes); }
  // Runs after every test function and every data row, so a skin attached by layout or list_views
  // does not carry into the next test.
  void cleanup() { detach_skin(*qApp); }

  void fresh_window() {
    Shown shown;
    QtMainWindow& w = shown.window;
    // Walks every form entry. Only 选择框_百度 starts checked, every control starts enabled, only
    // 选择框_美团 and 分组框_版本检测 start hidden, and every edit starts empty.
    for (const ControlLayout& entry : window_form()) {
      if (entry.kind == ControlKind::check_box) {
        QCOMPARE(w.is_checked(entry.id), entry.id == Control::选择框_百度);
      }
      QVERIFY2(w.is_enabled(entry.id), entry.name.data());
      const bool hidden = entry.id == Control::选择框_美团 || entry.id == Control::分组框_版本检测;
      QVERIFY2(w.is_visible(entry.id) == !hidden, entry.name.data());
      if (entry.kind == ControlKind::multi_edit || entry.kind == ControlKind::line_edit) {
        QVERIFY(w.text(entry.id).empty());
      }
    }
    // Both lists start empty in the session and in the view, and an empty selection is reported as
    // -1.
    for (ListId id : {seeds, results}) {
      QCOMPARE(list_row_count(w.session(), id), 0);
      QCOMPARE(shown.view(id)->model()->rowCount(), 0);
      QCOMPARE(w.list_first_selected(id), -1);
    }
    // The busy picture plays on top of the tab control, the label over it.
    auto* picture = shown.find<QLabel>("图片框_检测新版本");
    QVERIFY(picture->movie() != nullptr);
    // The busy picture is an animated movie with twelve frames, already running when the window
    // first appears.
    QCOMPARE(picture->movie()->frameCount(), 12);
    QCOMPARE(picture->movie()->state(), QMovie::Running);
    QCOMPARE(w.text(Control::标签_更新中), gbk("更新中"));
    const QPoint label_centre = shown.control(Control::标签_更新中)->geometry().center();
    // childAt returns the topmost child at a point. The label's centre giving the label shows it
    // lies above the picture, and a point 4 px inside the picture's corner giving the picture
    // shows the picture lies above the tab control.
    QCOMPARE(w.childAt(label_centre), shown.control(Control::标签_更新中));
    QCOMPARE(w.childAt(picture->geometry().topLeft() + QPoint(4, 4)), picture);

    // caption() answers in GBK bytes, while windowTitle() holds the same title as Unicode.
    QCOMPARE(w.caption(), gbk("Vennorick"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Vennorick"));
    // Equal minimum and maximum sizes fix the window's size; it must fit within window_width by
    // window_height and be no smaller than the fixed lower bound checked next.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.width() <= window_width && w.height() <= window_height);
    QVERIFY(w.width() >= 8 + 696 && w.height() >= 8 + 520);
    // A fixed-size window offers minimise and close buttons but no maximise button.
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(shown.tab()->currentIndex(), 0);
    QCOMPARE(shown.tab()->tabText(0), q(page1_title));
    QCOMPARE(shown.tab()->tabText(1), q(page2_title));

    // The timer named 时钟1 is already running at first_timer_period_ms when the window is first
    // shown.
    auto* timer = w.findChild<QTimer*>(QStringLiteral("时钟1"));
    QVERIFY(timer != nullptr && timer->isActive());
    QCOMPARE(timer->interval(), first_timer_period_ms);
    // The file dialog's default file name, before any call has changed it.
    QCOMPARE(w.file_dialog_file_name(), gbk("QQ号码"));
  }

  // Every control where the form puts it, with or without the skin (which
  // changes where the pages begin inside the tab control).
  void layout_data() {
    // Each row runs layout once; cleanup detaches the skin between the two rows.
    QTest::addColumn<bool>("skinned");
    QTest::newRow("plain") << false;
    QTest::newRow("skinned") << true;
  }
  void layout() {
    QFETCH(bool, skinned);
    Shown shown;
    // As at start-up: the skin comes after the window was shown.
    if (skinned) attach_skin(*qApp);
    // The short wait lets the style change and the relayout it causes be processed before any
    // geometry is measured.
    QTest::qWait(20);
    for (const ControlLayout& entry : window_form()) {
      QWidget* widget = shown.control(entry.id);
      QVERIFY2(widget != nullptr, entry.name.data());
      // Every control's rectangle, measured in its container's coordinates, must equal the form
      // entry exactly, in position and in size.
      QCOMPARE(rect_in(widget, container_of(shown, entry.container)),
               QRect(entry.x, entry.y, entry.width, entry.height));
      QString caption;
      // Each widget type keeps its caption in a different place; tab and picture entries have no
      // comparable caption, so they are skipped.
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) caption = button->text();
      if (auto* label = qobject_cast<QLabel*>(widget)) caption = label->text();
      if (auto* group = qobject_cast<QGroupBox*>(widget)) caption = group->title();
      if (entry.kind != ControlKind::tab && entry.kind != ControlKind::picture) QCOMPARE(caption, q(entry.text));
    }
    for (ListId id : {seeds, results}) {
      const ListLayout& entry = list_layout(id);
      // Both list views are measured against the tab control, the same reference container_of uses
      // for the pages.
      QCOMPARE(rect_in(shown.view(id), shown.tab()), QRect(entry.x, entry.y, entry.width, entry.height));
    }
    // Page 2's controls too, once their page is shown.
    shown.tab()->setCurrentIndex(1);
    QTest::qWait(10);
    const ControlLayout& separator = control_layout(Control::编辑框_分隔符);
    QCOMPARE(rect_in(shown.control(Control::编辑框_分隔符), shown.tab()),
             QRect(separator.x, separator.y, separator.width, separator.height));
  }

  void list_views_data() {
    QTest::addColumn<ListId>("id");
    QTest::newRow("seeds") << seeds;
    QTest::newRow("results") << results;
  }
  void list_views() {
    QFETCH(ListId, id);
    Shown shown;
    const ListLayout& entry = list_layout(id);
    QTableView* view = shown.view(id);
    QAbstractItemModel* model = view->model();
    // The result list's last column, 层级, is there only for a run deeper
    // than one level (mining_window_test).
    const int columns = static_cast<int>(entry.columns.size()) - (id == results ? 1 : 0);
    QCOMPARE(model->columnCount(), columns);
    for (int c = 0; c < model->columnCount(); ++c) {
      const ColumnLayout& column = entry.columns[c];
      QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), q(column.title));
      const int align = model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
      // Header alignment is read from TextAlignmentRole; only the horizontal-centre flag is
      // compared with the layout's centred field.
      QCOMPARE(bool(align & Qt::AlignHCenter), column.centred);
      // A layout width of 0 means the section exists but is hidden.
      if (column.width == 0) {
        QVERIFY(view->horizontalHeader()->isSectionHidden(c));
      } else if (entry.check_boxes && c < 2) {
        // The number column beside the check box may take pixels from the
        // keyword column (six digits must fit); together they keep the width.
        QVERIFY(view->columnWidth(0) >= entry.columns[0].width);
        QCOMPARE(view->columnWidth(0) + view->columnWidth(1), entry.columns[0].width + entry.columns[1].width);
        // Column 1 keeps at least a third of the pair's combined width. With layout widths of 40
        // and 200, column 0 stays at 40 or more, the sum stays 240, and column 1 stays at 80 or
        // more.
        QVERIFY(view->columnWidth(1) >= (entry.columns[0].width + entry.columns[1].width) / 3);
      } else {
        QCOMPARE(view->columnWidth(c), column.width);
      }
    }
    QVERIFY(view->showGrid());
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->selectionMode(),
             entry.multi_select ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // Both lists have clickable headers, but only the result list sorts when one is clicked.
    QVERIFY(view->horizontalHeader()->sectionsClickable());
    // The result list sorts by a click on a header; the seed list keeps its order.
    QCOMPARE(view->isSortingEnabled(), id == results);

    // The row is appended with true as the last argument, after which a list with check boxes is
    // expected to show it checked.
    list_append_numbered(shown.window.session(), id, {gbk("手机壳"), gbk("百度"), gbk("手机")}, true);
    // QTRY is needed because the view takes the new row from the session through the event loop,
    // not at once.
    QTRY_COMPARE(model->rowCount(), 1);
    const QModelIndex first = model->index(0, 0);
    QCOMPARE(bool(model->flags(first) & Qt::ItemIsUserCheckable), entry.check_boxes);
    QCOMPARE(model->data(model->index(0, 1)).toString(), q("手机壳"));
    // Column 0 shows the row's number, starting at "1"; the first cell passed in appears in column
    // 1.
    QCOMPARE(model->data(first).toString(), QStringLiteral("1"));
    if (entry.check_boxes) {
      QCOMPARE(model->data(first, Qt::CheckStateRole).toInt(), int(Qt::Checked));
      // A click on the box clears it; the port reads what the user did.
      QVERIFY(model->setData(first, Qt::Unchecked, Qt::CheckStateRole));
      QVERIFY(!list_checked(shown.window.session(), id, 0));
    } else {
      // A list without check boxes gives an invalid QVariant for CheckStateRole, so no box is
      // drawn.
      QVERIFY(!model->data(first, Qt::CheckStateRole).isValid());
    }
    // Multi-select lists show their selection when they lose the focus.
    if (entry.multi_select) {
      // The check runs with the skin attached; without it there would be nothing to prove, and
      // cleanup removes the skin afterwards.
      attach_skin(*qApp);
      QTest::qWait(10);
      const QPalette palette = view->palette();
      QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight),
               palette.color(QPalette::Active, QPalette::Highlight));
    }
  }

  // A right click anywhere on a list opens its menu; every item routes its
  // command.
  void menus_data() {
    QTest::addColumn<ListId>("id");
    QTest::addColumn<QString>("where");
    QTest::newRow("seeds, empty list") << seeds << "empty";
    QTest::newRow("seeds, below the rows") << seeds << "below";
    QTest::newRow("seeds, on a row") << seeds << "row";
    QTest::newRow("seeds, header") << seeds << "header";
    QTest::newRow("results, empty list") << results << "empty";
    QTest::newRow("results, on a row") << results << "row";
    QTest::newRow("results, header") << results << "header";
  }
  void menus() {
    QFETCH(ListId, id);
    QFETCH(QString, where);
    Shown shown;
    QTableView* view = shown.view(id);
    // Three rows give a row 1 to click on and still leave blank space below the rows for the
    // "below" case.
    if (where != "empty") {
      for (int i = 0; i < 3; ++i)
        list_append_numbered(shown.window.session(), id, {gbk("词") + std::to_string(i)}, false);
      QTRY_COMPARE(view->model()->rowCount(), 3);
    }
    // Clicks on the header go to the header's own viewport; every other case goes to the table's
    // viewport.
    QWidget* target = where == "header" ? view->horizontalHeader()->viewport() : view->viewport();
    // In the "row" case the point is the centre of row 1, column 1; for the header it is 5 px
    // down; otherwise it is 10 px above the viewport's bottom edge, which is below any rows.
    const QPoint pos = where == "row" ? view->visualRect(view->model()->index(1, 1)).center()
                                      : QPoint(20, where == "header" ? 5 : target->height() - 10);
    // A synthetic mouse context-menu event carries both the local point and its global position,
    // as a real right click does.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QCoreApplication::sendEvent(target, &event);

    // The menu is still the active popup after sendEvent returns, so the test can inspect and
    // trigger it directly.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    const bool seed_menu = id == seeds;
    QCOMPARE(menu->objectName(), seed_menu ? QStringLiteral("cd1") : QStringLiteral("cd2"));
    const std::vector<std::pair<QString, MenuCommand>> expected =
        seed_menu ? std::vector<std::pair<QString, MenuCommand>>{{q("添加关键字"), MenuCommand::添加关键字},
                                                                 {q("导入关键字"), MenuCommand::导入关键字},
                                                                 {q("删除关键字"), MenuCommand::删除关键字},
                                                                 {q("清空关键字"), MenuCommand::清空关键字},
                                                                 {q("全选"), MenuCommand::全选},
                                                                 {q("全不选"), MenuCommand::全不选},
                                                                 {q("从这个开始勾选"), MenuCommand::从这个开始勾选}}
                  : std::vector<std::pair<QString, MenuCommand>>{
                        {q("导出长尾关键字"), MenuCommand::导出长尾关键字},
                        {q("清空长尾关键字"), MenuCommand::清空长尾关键字},
                        {q("清空长尾关键字并重置去重"), MenuCommand::清空长尾关键字并重置去重}};
    const QList<QAction*> actions = menu->actions();
    // Items are separated by single separators, so n items give 2n - 1 actions: 13 for the seven
    // seed commands and 5 for the three result commands.
    QCOMPARE(actions.size(), static_cast<qsizetype>(expected.size() * 2 - 1));
    std::vector<MenuCommand> wanted;
    for (qsizetype i = 0; i < actions.size(); ++i) {
      // Even positions hold items and odd positions hold separators; action i maps to expected[i /
      // 2], so action 4 is the third item.
      QCOMPARE(actions[i]->isSeparator(), i % 2 == 1);
      if (i % 2 == 1) continue;
      QCOMPARE(actions[i]->text(), expected[i / 2].first);
      // Triggering every item in order must deliver each command to on_menu exactly once, in the
      // same order.
      actions[i]->trigger();
      wanted.push_back(expected[i / 2].second);
    }
    // The menu is closed so it does not stay open as the active popup after the test ends.
    menu->close();
    QCOMPARE(shown.events.menus, wanted);
  }

  void buttons_route_clicks() {
    Shown shown;
    std::vector<Control> buttons;
    for (const ControlLayout& entry : window_form()) {
      // Both button kinds are collected in form order, which is also the order in which they are
      // clicked and expected to be reported.
      if (entry.kind == ControlKind::button || entry.kind == ControlKind::large_button) buttons.push_back(entry.id);
    }
    // The version panel starts hidden; it is shown here, and the picture and label are hidden,
    // before any button is clicked.
    shown.window.set_visible(Control::分组框_版本检测, true);
    shown.window.set_visible(Control::图片框_检测新版本, false);
    shown.window.set_visible(Control::标签_更新中, false);
    for (Control button : buttons) {
      // At 按钮_开始组合 the tab switches to page 2 and stays there for every button after it in form
      // order.
      if (button == Control::按钮_开始组合) shown.tab()->setCurrentIndex(1);
      QTest::mouseClick(shown.control(button), Qt::LeftButton);
    }
    // Each button reports itself exactly once, in the order clicked, with no extra reports in
    // between.
    QCOMPARE(shown.events.clicks, buttons);

    // Check boxes report nothing; a disabled button takes no clicks.
    shown.events.clicks.clear();
    shown.tab()->setCurrentIndex(0);
    QTest::mouseClick(shown.control(Control::选择框_京东), Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(shown.window.is_checked(Control::选择框_京东));
    // Another thread sees the user's change as soon as the click is done.
    auto read_elsewhere = [&](Control box) {
      // get() blocks the GUI thread without serving events, so the read on the worker must be
      // answered without the GUI thread's help.
      return std::async(std::launch::async, [&shown, box] { return shown.window.is_checked(box); }).get();
    };
    QVERIFY(read_elsewhere(Control::选择框_京东));
    QTest::mouseClick(shown.control(Control::选择框_京东), Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(!read_elsewhere(Control::选择框_京东));
    // After the third click the box is checked again; clicks staying empty at the end shows that
    // check boxes report nothing.
    QTest::mouseClick(shown.control(Control::选择框_京东), Qt::LeftButton, {}, QPoint(6, 8));
    shown.window.set_enabled(Control::按钮_开始搜索, false);
    // The disabled button's click is never reported.
    QTest::mouseClick(shown.control(Control::按钮_开始搜索), Qt::LeftButton);
    QVERIFY(shown.events.clicks.empty());
  }

  // Through the real controller: the hidden 美团 box follows both buttons.
  void select_all_and_none_include_the_hidden_box() {
    // The window is never shown here; QTest delivers each click to the widget directly, and the
    // buttons reach the controller through inner.
    Shown shown(false);
    MainController controller(shown.window, ProgramPaths{});
    shown.events.inner = &controller;
    QTest::mouseClick(shown.control(Control::按钮_全选), Qt::LeftButton);
    // source_box(row) covers rows 1 to source_count, so this checks every source box, including
    // the hidden one.
    for (int row = 1; row <= source_count; ++row) QVERIFY(shown.window.is_checked(source_box(row)));
    QVERIFY(shown.find<QCheckBox>("选择框_美团")->isChecked());
    QVERIFY(shown.find<QCheckBox>("选择框_美团")->isHidden());
    QTest::mouseClick(shown.control(Control::按钮_全不选), Qt::LeftButton);
    for (int row = 1; row <= source_count; ++row) QVERIFY(!shown.window.is_checked(source_box(row)));
    // Cleared before controller goes out of scope: controller is destroyed first, while shown,
    // declared earlier, lives on.
    shown.events.inner = nullptr;
  }

  void close_question_cancel_then_ok() {
    Shown shown;
    // Answers are consumed in the order queued: the first close gets cancel, the second gets ok.
    shown.window.dialogs().script_message_answer(MessageAnswer::cancel);
    shown.window.dialogs().script_message_answer(MessageAnswer::ok);
    MainController controller(shown.window, ProgramPaths{});
    shown.events.inner = &controller;

    // A refused close returns false and leaves everything as it was: the window stays visible, no
    // destroy runs and no exit is requested.
    QVERIFY(!shown.window.close());
    QVERIFY(shown.window.isVisible());
    QCOMPARE(shown.events.destroyed, 0);
    QVERIFY(shown.exits.empty());
    const std::vector<ShownMessage> asked = shown.window.dialogs().messages();
    // Only the first close has asked so far, so one message is on record.
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(asked[0].title, gbk("关闭软件"));
    QCOMPARE(asked[0].buttons, MessageButtons::ok_cancel);
    QCOMPARE(asked[0].icon, MessageIcon::none);

    // The accepted close hides the window, runs the destroy sequence once, detaches the window and
    // requests exit code 0.
    QVERIFY(shown.window.close());
    QVERIFY(!shown.window.isVisible());
    QCOMPARE(shown.events.destroyed, 1);
    QVERIFY(shown.window.detached());
    QCOMPARE(shown.exits, std::vector<int>{0});
    // Once only, whatever asks again; no events after the destroy sequence.
    shown.window.destroy_window();
    shown.window.close();
    QTest::mouseClick(shown.control(Control::按钮_全选), Qt::LeftButton);
    QCOMPARE(shown.events.destroyed, 1);
    // can_close stays at 2, from the two closes above, so the close after the destroy sequence
    // does not ask again, and the click is not forwarded.
    QCOMPARE(shown.events.can_close, 2);
    QVERIFY(shown.events.clicks.empty());
    // Cleared before controller goes out of scope, because shown is destroyed after it.
    shown.events.inner = nullptr;
  }

  void destroy_window_skips_the_question_from_any_thread_data() {
    QTest::addColumn<bool>("from_worker");
    QTest::newRow("GUI thread") << false;
    QTest::newRow("worker") << true;
  }
  void destroy_window_skips_the_question_from_any_thread() {
    QFETCH(bool, from_worker);
    Shown shown;
    if (from_worker) {
      // Not waited for: the sequence may wait for the very worker asking.
      auto call = std::async(std::launch::async, [&] { shown.window.destroy_window(); });
      QVERIFY(finishes_unserved(call, std::chrono::seconds(5)));
      // The sequence has not run yet when the worker's call returns; QTRY serves events until the
      // GUI thread runs it.
      QCOMPARE(shown.events.destroyed, 0);
      QTRY_COMPARE(shown.events.destroyed, 1);
    } else {
      shown.window.destroy_window();
    }
    QCOMPARE(shown.events.destroyed, 1);
    // Whichever thread asked, the sequence ran on the GUI thread, skipped the close question and
    // requested exit code 0.
    QVERIFY(shown.events.destroyed_on_gui_thread);
    QCOMPARE(shown.events.can_close, 0);
    QVERIFY(!shown.window.isVisible());
    QCOMPARE(shown.exits, std::vector<int>{0});
  }

  void failed_start_ends_without_destroy_sequence() {
    Shown shown(false);
    // on_created answering false ends the start-up: the window hides, requests exit code 1 and
    // detaches, without asking to close and without running the destroy sequence.
    shown.events.created_answer = false;
    shown.window.show();
    QTRY_COMPARE(shown.events.created, 1);
    QVERIFY(!shown.window.isVisible());
    QCOMPARE(shown.events.destroyed, 0);
    QCOMPARE(shown.events.can_close, 0);
    QCOMPARE(shown.exits, std::vector<int>{1});
    QVERIFY(shown.window.detached());
  }

  void timer_period() {
    Shown shown;
    auto* timer = shown.window.findChild<QTimer*>(QStringLiteral("时钟1"));
    // A period of 0 stops the timer.
    shown.window.set_timer_period(0);
    QVERIFY(!timer->isActive());
    // Once the worker's call returns, the timer is already active at 15 ms, so the setting takes
    // effect before the call returns.
    on_other_thread([&] { shown.window.set_timer_period(15); });
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 15);
    // At least two ticks show that timeouts reach on_timer repeatedly, not once.
    QTRY_VERIFY(shown.events.ticks >= 2);
    shown.window.set_timer_period(0);
    const int ticks = shown.events.ticks;
    // 60 ms, four periods of 15 ms, pass with no new tick after the timer is stopped.
    QTest::qWait(60);
    QCOMPARE(shown.events.ticks, ticks);
  }

  void texts_convert_at_the_boundary() {
    Shown shown;
    QtMainWindow& w = shown.window;
    // The text is GBK bytes with "\r\n" line ends; the widget shows it with "\n", and reading it
    // back restores "\r\n", so the round trip is byte-exact, including the empty line.
    const Text lines = gbk("手机\r\n\r\n平板 电脑\r\n");
    w.set_text(Control::编辑框3, lines);
    QCOMPARE(shown.find<QPlainTextEdit>("编辑框3")->toPlainText(), q("手机\n\n平板 电脑\n"));
    QCOMPARE(w.text(Control::编辑框3), lines);
    // Typed by the user: read back with "\r\n" between lines.
    shown.find<QPlainTextEdit>("编辑框7")->setPlainText(q("红\n蓝"));
    QCOMPARE(w.text(Control::编辑框7), gbk("红\r\n蓝"));
    shown.find<QLineEdit>("编辑框_分隔符")->setText(q("—"));
    QCOMPARE(w.text(Control::编辑框_分隔符), gbk("—"));
    shown.find<QLineEdit>("编辑框_分隔符")->setText(q("€😀ö"));  // beyond GBK: GB18030 holds them
    QCOMPARE(w.text(Control::编辑框_分隔符), gbk("€😀ö"));
    w.set_text(Control::标签_新版本, gbk("官方的新版本：V2.0"));
    QCOMPARE(shown.find<QLabel>("标签_新版本")->text(), q("官方的新版本：V2.0"));
    w.set_text(Control::按钮_开始搜索, gbk("搜索中 3/10 · 25"));
    QCOMPARE(shown.find<QPushButton>("按钮_开始搜索")->text(), q("搜索中 3/10 · 25"));
    // A caption set in GBK becomes the window title as Unicode and reads back as the same bytes.
    w.set_caption(gbk("某某出品 Vennorick"));
    QCOMPARE(w.windowTitle(), q("某某出品 Vennorick"));
    QCOMPARE(w.caption(), gbk("某某出品 Vennorick"));
    // Cells keep their bytes exactly, even bytes that are no GBK character.
    const Text odd = std::string("\x81") + "ab";
    // list_append_numbered returns the index of the row it appended, which list_find must then
    // report for odd.
    const int row = list_append_numbered(w.session(), results, {odd, gbk("百度"), gbk("手机")}, false);
    QVERIFY(list_cell(w.session(), results, row, 1) == odd);
    QCOMPARE(list_find(w.session(), results, odd), row);
  }

  // Finding a row by column 1 stays right through edits, deletions and
  // renumbering.
  void find_by_keyword_through_changes() {
    Shown shown;
    QtMainWindow& w = shown.window;
    // list_append_unique skips keywords already present: eight keywords with "b" repeated give 7
    // rows, and 7 is returned.
    QCOMPARE(list_append_unique(w.session(), seeds, {"a", "b", "c", "b", "d", "e", "f", "g"}), 7);
    QCOMPARE(list_find(w.session(), seeds, "b"), 1);
    // Matching is exact on bytes: a different case or a trailing space finds nothing.
    QCOMPARE(list_find(w.session(), seeds, "B"), -1);
    QCOMPARE(list_find(w.session(), seeds, "b "), -1);

    struct Step {
      const char* name;
      std::function<void()> change;
      std::vector<Text> keywords;  // column 1 afterwards, row by row
    };
    const std::vector<Step> steps = {
        {"delete rows 0, 2, 3 and 6",
         [&] {
           // The list of rows to delete may be unordered and may repeat or fall out of range. From
           // a0 b1 c2 d3 e4 f5 g6, deleting rows 0, 2, 3 and 6 leaves b, e, f; the repeated 2 and
           // the rows 99 and -1 are ignored.
           list_delete_rows_renumber(w.session(), seeds, {6, 0, 3, 2, 2, 99, -1});
         },
         {"b", "e", "f"}},
        {"rename a keyword", [&] { list_set_cell(w.session(), seeds, 1, 1, "x"); }, {"b", "x", "f"}},
        {"two rows with one keyword", [&] { list_set_cell(w.session(), seeds, 2, 1, "b"); }, {"b", "x", "b"}},
        {"delete the first of them", [&] { list_delete_rows_renumber(w.session(), seeds, {0}); }, {"x", "b"}},
        {"append after deleting",
         [&] {
           // "x" is already present, so only "e" is appended, giving x, b, e.
           list_append_unique(w.session(), seeds, {"e", "x"});
         },
         {"x", "b", "e"}},
        {"many separate runs",
         [&] {
           // The 200 new keywords sit at rows 3 to 202, with k0 at row 3. Deleting the odd rows 3
           // to 201 removes k0, k2 and on to k198, leaving k1, k3 and on to k199, for 103 rows in
           // all.
           std::vector<Text> more;
           for (int i = 0; i < 200; ++i) more.push_back("k" + std::to_string(i));
           list_append_unique(w.session(), seeds, more);
           std::vector<int> odd_rows;
           for (int i = 3; i < 203; i += 2) odd_rows.push_back(i);
           list_delete_rows_renumber(w.session(), seeds, odd_rows);
         },
         [] {
           std::vector<Text> left = {"x", "b", "e"};
           for (int i = 1; i < 200; i += 2) left.push_back("k" + std::to_string(i));
           return left;
         }()},
    };
    // These keywords leave the list at some step; a step checks only those absent from its
    // expected column, since a keyword such as "e" can return later.
    std::vector<Text> gone = {"a", "c", "d", "g", "f"};
    for (const Step& step : steps) {
      step.change();
      // Waits for the view to reach the step's row count before the session's state is compared.
      QTRY_COMPARE(shown.view(seeds)->model()->rowCount(), static_cast<int>(step.keywords.size()));
      QCOMPARE(list_column(w.session(), seeds, 1), step.keywords);
      for (int row = 0; row < static_cast<int>(step.keywords.size()); ++row) {
        // After each renumbering, column 0 reads "1" to "n" in row order.
        QVERIFY2(list_cell(w.session(), seeds, row, 0) == std::to_string(row + 1), step.name);
        // With a keyword in two rows, the expected find is the first of them, as std::find gives.
        const auto first = std::find(step.keywords.begin(), step.keywords.end(), step.keywords[row]);
        QVERIFY2(list_find(w.session(), seeds, step.keywords[row]) == first - step.keywords.begin(), step.name);
      }
      for (const Text& keyword : gone) {
        if (std::find(step.keywords.begin(), step.keywords.end(), keyword) == step.keywords.end()) {
          QVERIFY2(list_find(w.session(), seeds, keyword) == -1, step.name);
        }
      }
    }
    // A single deletion leaves the numbers as they were.
    list_delete_row(w.session(), seeds, 0);
    QCOMPARE(list_find(w.session(), seeds, "b"), 0);
    QCOMPARE(list_find(w.session(), seeds, "k199"), 101);
    QCOMPARE(list_cell(w.session(), seeds, 0, 0), Text("2"));
    // Clearing empties both the session and the view, and no keyword is found afterwards.
    list_clear(w.session(), seeds);
    QCOMPARE(list_find(w.session(), seeds, "b"), -1);
    QCOMPARE(list_row_count(w.session(), seeds), 0);
    QCOMPARE(shown.view(seeds)->model()->rowCount(), 0);
  }

  void selection_and_check_marks() {
    Shown shown;
    QtMainWindow& w = shown.window;
    list_append_unique(w.session(), seeds, {"a", "b", "c", "d", "e"});
    QTableView* view = shown.view(seeds);
    QTRY_COMPARE(view->model()->rowCount(), 5);
    QItemSelection selection;
    // Selects rows 3 to 4 and row 1, columns 0 to 1, replacing any earlier selection; the rows
    // come back ascending and without repeats as {1, 3, 4}.
    selection.select(view->model()->index(3, 0), view->model()->index(4, 1));
    selection.select(view->model()->index(1, 0), view->model()->index(1, 1));
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    QCOMPARE(w.list_selected_rows(seeds), (std::vector<int>{1, 3, 4}));
    QCOMPARE(w.list_first_selected(seeds), 1);
    // Checking from the first selected row, 1, leaves row 0 unchecked and checks rows 1 to 4.
    list_check_from(w.session(), seeds, w.list_first_selected(seeds));
    std::vector<bool> marks;
    for (int row = 0; row < 5; ++row) marks.push_back(list_checked(w.session(), seeds, row));
    QCOMPARE(marks, (std::vector<bool>{false, true, true, true, true}));
    // The view shows row 0's box as unchecked, matching the session.
    QCOMPARE(view->model()->data(view->model()->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The result list selects several rows too (Ctrl+A selects them all).
    list_append_numbered(w.session(), results, {"r1"}, false);
    list_append_numbered(w.session(), results, {"r2"}, false);
    list_append_numbered(w.session(), results, {"r3"}, false);
    QTableView* result_view = shown.view(results);
    QTRY_COMPARE(result_view->model()->rowCount(), 3);
    // A click on row 2 followed by a Ctrl-click on row 0 selects both; they come back in ascending
    // order.
    QTest::mouseClick(result_view->viewport(), Qt::LeftButton, {},
                      result_view->visualRect(result_view->model()->index(2, 1)).center());
    QTest::mouseClick(result_view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      result_view->visualRect(result_view->model()->index(0, 1)).center());
    QCOMPARE(w.list_selected_rows(results), (std::vector<int>{0, 2}));
  }

  // 30 threads at once append, find and read through the port while the GUI
  // thread serves them; every answer is right and no row is lost.
  // Thirty threads hand rows to the window's thread at once, as collection
  // tasks do, while they read the source boxes: every row arrives once,
  // numbered by its place, found by its keyword, and the view shows them all.
  void thirty_threads_at_once() {
    Shown shown;
    QtMainWindow& w = shown.window;
    constexpr int threads = 30;
    constexpr int rows_each = 60;
    std::atomic<int> wrong{0};
    on_threads_served(threads, [&](int t) {
      for (int i = 0; i < rows_each; ++i) {
        const Text keyword = gbk("长尾") + std::to_string(t) + "-" + std::to_string(i);
        // post hands the append to the GUI thread without waiting for it. keyword is captured by
        // value because it changes on every pass of the loop.
        w.post([&w, keyword, t] {
          list_append_numbered(w.session(), results, {keyword, gbk("百度"), std::to_string(t)}, false);
        });
        // 选择框_百度 starts checked, so any read on a worker that answers false counts as wrong.
        if (!w.is_checked(Control::选择框_百度)) ++wrong;
      }
    });
    // One more pass runs posts still queued when the last worker finished.
    QCoreApplication::processEvents();
    QCOMPARE(wrong.load(), 0);
    // 30 threads times 60 rows is 1800 rows.
    QCOMPARE(list_row_count(w.session(), results), threads * rows_each);
    for (int row = 0; row < threads * rows_each; ++row) {
      const Text keyword = list_cell(w.session(), results, row, 1);
      // Every row is numbered by its position plus one, and its unique keyword finds that same
      // row.
      QCOMPARE(list_cell(w.session(), results, row, 0), std::to_string(row + 1));
      QCOMPARE(list_find(w.session(), results, keyword), row);
    }
    std::vector<Text> keywords = list_column(w.session(), results, 1);
    std::sort(keywords.begin(), keywords.end());
    // After sorting, no two neighbours are equal, so no row was added twice; with the count of
    // 1800, every row arrived exactly once.
    QVERIFY(std::adjacent_find(keywords.begin(), keywords.end()) == keywords.end());
    QTRY_COMPARE(shown.view(results)->model()->rowCount(), threads * rows_each);
  }

  // Rows handed over without waiting keep the order in which they were
  // handed over (here: the order of a lock, as collection tasks hold it),
  // stand together per hand-over, are numbered as added, and take effect
  // before any later call of the thread that handed them over.
  void posted_rows_keep_their_order() {
    Shown shown;
    QtMainWindow& w = shown.window;
    constexpr int threads = 8;
    constexpr int batches_each = 50;
    std::mutex order_lock;
    // handed is filled under the same lock as the post, so its order is the order in which batches
    // were handed over.
    std::vector<std::string> handed;  // first keyword of every batch, in lock order
    std::atomic<int> wrong{0};
    on_threads_served(threads, [&](int t) {
      for (int b = 0; b < batches_each; ++b) {
        std::vector<Text> rows;
        const std::string stem = std::to_string(t) + "." + std::to_string(b) + ".";
        for (int i = 0; i < 3; ++i) rows.push_back(stem + std::to_string(i));
        {
          std::lock_guard hold(order_lock);
          handed.push_back(stem + "0");
          // rows is copied into the call, so one post appends all three rows of a batch together,
          // in sequence.
          w.post([&w, rows] {
            for (const Text& keyword : rows)
              list_append_numbered(w.session(), results, {keyword, "src", "seed"}, false);
          });
        }
        // A later call of this thread sees the rows.
        w.post([&w, &wrong, stem] {
          if (list_find(w.session(), results, stem + "2") < 0) ++wrong;
        });
      }
    });
    QCoreApplication::processEvents();
    QCOMPARE(wrong.load(), 0);
    // 8 threads times 50 batches times 3 rows is 1200 rows.
    QCOMPARE(list_row_count(w.session(), results), threads * batches_each * 3);
    for (std::size_t k = 0; k < handed.size(); ++k) {
      // Batch k starts at row 3k; for k = 2, rows 6, 7 and 8 carry the numbers "7", "8" and "9".
      const int first = static_cast<int>(k) * 3;
      QCOMPARE(list_cell(w.session(), results, first, 1), handed[k]);
      // Dropping the trailing "0" from the recorded first keyword gives the batch's stem.
      const std::string stem = handed[k].substr(0, handed[k].size() - 1);
      for (int i = 0; i < 3; ++i) {
        QCOMPARE(list_cell(w.session(), results, first + i, 1), stem + std::to_string(i));
        QCOMPARE(list_cell(w.session(), results, first + i, 0), std::to_string(first + i + 1));
      }
    }
    // Once the window has detached, calls handed over are dropped.
    w.detach();
    // The post from another thread returns, but once the window has detached the call never runs,
    // so "late" is not found after events are served.
    std::async(std::launch::async, [&] {
      w.post([&w] { list_append_numbered(w.session(), results, {"late", "src", "seed"}, false); });
    }).get();
    QCoreApplication::processEvents();
    QCOMPARE(list_find(w.session(), results, "late"), -1);
  }

  // After detach, calls from other threads return at once with their
  // fallbacks; a call that was already waiting is answered the same way.
  void detach_releases_other_threads() {
    Shown shown;
    QtMainWindow& w = shown.window;
    list_append_unique(w.session(), seeds, {"a"});

    // A call handed over before the window detaches is answered by detach()
    // itself, with its fallback and without touching the window.
    auto waiting = std::async(std::launch::async, [&] {
      w.set_text(Control::标签_更新中, "late");
      return w.text(Control::标签_更新中);
    });
    while (w.calls_waiting() == 0) std::this_thread::yield();
    w.detach();
    QCOMPARE(w.calls_waiting(), 0);
    QVERIFY(waiting.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    // Both of the worker's calls got fallbacks: text came back empty, and the label kept its
    // original text because the queued set_text never ran.
    QCOMPARE(waiting.get(), Text());
    QCOMPARE(w.text(Control::标签_更新中), gbk("更新中"));

    auto after = std::async(std::launch::async, [&] {
      // The fallbacks are empty text, no selection, -1, unchecked, a cancelled file dialog, no
      // input and a cancelled message; calls that return nothing just return.
      bool defaults = w.text(Control::标签_更新中).empty() && w.list_selected_rows(seeds).empty() &&
                      w.list_first_selected(seeds) == -1 && !w.is_checked(Control::选择框_百度) &&
                      !w.file_dialog_show() && !w.input_box("p", "t").has_value() &&
                      w.message_box("m", "t", MessageButtons::ok_cancel, MessageIcon::none) == MessageAnswer::cancel;
      w.set_text(Control::标签_更新中, "x");
      w.show_tip("tip");
      w.process_events();
      return defaults;
    });
    // The worker's calls finish while the GUI thread serves nothing, so none of them waits for it.
    QVERIFY(finishes_unserved(after, std::chrono::seconds(5)));
    QVERIFY(after.get());
    // The GUI thread itself still works on the window.
    QCOMPARE(list_row_count(w.session(), seeds), 1);
    QCOMPARE(w.text(Control::标签_更新中), gbk("更新中"));
    // No message or tip is on record, so the fallback calls never reached the dialog seam.
    QVERIFY(w.dialogs().messages().empty());
    QVERIFY(w.dialogs().tips().empty());
  }

  void scripted_dialogs() {
    Shown shown;
    QtMainWindow& w = shown.window;
    DialogSeam& seam = w.dialogs();
    // File dialog answers are queued in order: a path first, then nullopt, which means cancelled.
    seam.script_file_dialog(gbk("/tmp/导出.txt"));
    seam.script_file_dialog(std::nullopt);
    seam.script_input(gbk("手机"));
    seam.script_message_answer(MessageAnswer::cancel);

    w.file_dialog_set_kind(FileDialogKind::save);
    QVERIFY(w.file_dialog_show());
    QCOMPARE(w.file_dialog_file_name(), gbk("/tmp/导出.txt"));
    w.file_dialog_set_kind(FileDialogKind::open);
    // A cancelled show returns false and keeps the file name from the previous successful show.
    QVERIFY(!w.file_dialog_show());
    QCOMPARE(w.file_dialog_file_name(), gbk("/tmp/导出.txt"));
    QVERIFY(!w.file_dialog_show());  // nothing queued: cancelled
    // Every show is recorded with the kind in force, cancelled ones included.
    QCOMPARE(seam.dialog_shows(),
             (std::vector<FileDialogKind>{FileDialogKind::save, FileDialogKind::open, FileDialogKind::open}));

    // The worker's input box takes the queued answer; the GUI thread's call, with the queue now
    // empty, gets nullopt, and both requests are recorded as (prompt, title).
    QCOMPARE(on_other_thread([&] { return w.input_box(gbk("请输入关键字："), gbk("添加")); }),
             std::optional<Text>(gbk("手机")));
    QCOMPARE(w.input_box(gbk("请输入关键字："), gbk("添加")), std::optional<Text>());
    QCOMPARE(seam.input_requests().size(), std::size_t{2});
    QCOMPARE(seam.input_requests()[0], std::make_pair(gbk("请输入关键字："), gbk("添加")));

    MessageAnswer first{}, second{};
    // Scripted messages and tips also print one UTF-8 line each to standard error, as "message:
    // title: text" and "tip: text", which stderr_of captures.
    const std::string lines = stderr_of([&] {
      first = w.message_box(gbk("删除成功！"), gbk("提示"), MessageButtons::ok_cancel, MessageIcon::information);
      second = w.message_box(gbk("导入完毕！"), gbk("提示"), MessageButtons::ok, MessageIcon::none);
      on_other_thread([&] { w.show_tip(gbk("保存成功！")); });
    });
    // The first message takes the queued cancel; the second, with nothing queued, comes back ok.
    QCOMPARE(first, MessageAnswer::cancel);
    QCOMPARE(second, MessageAnswer::ok);
    QCOMPARE(QString::fromStdString(lines),
             q("message: 提示: 删除成功！\nmessage: 提示: 导入完毕！\ntip: 保存成功！\n"));
    const std::vector<ShownMessage> messages = seam.messages();
    QCOMPARE(messages.size(), std::size_t{2});
    QCOMPARE(messages[0].text, gbk("删除成功！"));
    QCOMPARE(messages[0].buttons, MessageButtons::ok_cancel);
    QCOMPARE(messages[0].icon, MessageIcon::information);
    QCOMPARE(messages[1].icon, MessageIcon::none);
    QCOMPARE(seam.tips(), std::vector<Text>{gbk("保存成功！")});
  }

  void scripting_from_the_environment() {
    // The variable is read when a DialogSeam is constructed: "1" turns scripting on, while "0" and
    // unset leave it off. It is unset at the end so later tests are not affected.
    qputenv("VENNORICK_SCRIPTED_DIALOGS", "1");
    QVERIFY(DialogSeam().scripted());
    qputenv("VENNORICK_SCRIPTED_DIALOGS", "0");
    QVERIFY(!DialogSeam().scripted());
    qunsetenv("VENNORICK_SCRIPTED_DIALOGS");
    QVERIFY(!DialogSeam().scripted());
  }

  // The real dialogs behind the seam, answered by pressing their buttons.
  void real_message_box_data() {
    QTest::addColumn<bool>("two_buttons");
    QTest::addColumn<bool>("press_cancel");
    QTest::newRow("OK only") << false << false;
    QTest::newRow("OK of two") << true << false;
    QTest::newRow("Cancel of two") << true << true;
  }
  void real_message_box() {
    QFETCH(bool, two_buttons);
    QFETCH(bool, press_cancel);
    Shown shown;
    // Scripting is turned off so the seam opens a real QMessageBox; the answer is arranged
    // beforehand because message_box blocks in the dialog's modal loop.
    shown.window.dialogs().set_scripted(false);
    QString seen_title, seen_text;
    int buttons = 0;
    QMessageBox::Icon icon{};
    answer_next_modal<QMessageBox>([&](QMessageBox* box) {
      seen_title = box->windowTitle();
      seen_text = box->text();
      buttons = static_cast<int>(box->buttons().size());
      icon = box->icon();
      // Clicking a standard button ends the modal loop, and message_box maps that button to its
      // answer.
      box->button(press_cancel ? QMessageBox::Cancel : QMessageBox::Ok)->click();
    });
    const MessageAnswer answer = shown.window.message_box(gbk("亲！你是否确定要关闭软件了呢？"), gbk("关闭软件"),
                                                          two_buttons ? MessageButtons::ok_cancel : MessageButtons::ok,
                                                          two_buttons ? MessageIcon::none : MessageIcon::information);
    QCOMPARE(answer, press_cancel ? MessageAnswer::cancel : MessageAnswer::ok);
    QCOMPARE(seen_title, q("关闭软件"));
    QCOMPARE(seen_text, q("亲！你是否确定要关闭软件了呢？"));
    // ok_cancel gives two buttons and ok gives one; MessageIcon::information maps to Information
    // and none maps to NoIcon.
    QCOMPARE(buttons, two_buttons ? 2 : 1);
    QCOMPARE(icon, two_buttons ? QMessageBox::NoIcon : QMessageBox::Information);
  }

  void real_input_box() {
    Shown shown;
    shown.window.dialogs().set_scripted(false);
    QString label;
    answer_next_modal<QInputDialog>([&](QInputDialog* dialog) {
      label = dialog->labelText();
      // The input dialog opens with an empty text field.
      QVERIFY(dialog->textValue().isEmpty());
      dialog->setTextValue(q("手机 壳"));
      dialog->accept();
    });
    QCOMPARE(shown.window.input_box(gbk("请输入关键字："), gbk("添加")), std::optional<Text>(gbk("手机 壳")));
    QCOMPARE(label, q("请输入关键字："));
    // A rejected dialog comes back as nullopt.
    answer_next_modal<QInputDialog>([](QInputDialog* dialog) { dialog->reject(); });
    QCOMPARE(shown.window.input_box(gbk("请输入关键字："), gbk("添加")), std::optional<Text>());
  }

  void real_file_dialog_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
  }
  void real_file_dialog() {
    QFETCH(bool, save);
    // The temporary directory and its file are removed when dir is destroyed; the save case picks
    // a bare name with no extension.
    QTemporaryDir dir;
    const QString existing = dir.filePath(q("种子.txt"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString chosen = save ? dir.filePath(q("长尾关键字")) : existing;

    Shown shown;
    QtMainWindow& w = shown.window;
    w.dialogs().set_scripted(false);
    w.file_dialog_set_kind(save ? FileDialogKind::save : FileDialogKind::open);
    // The starting name is the directory's path converted to GBK bytes, the form the port takes.
    w.file_dialog_set_file_name(gbk_from_utf8(dir.filePath(q("QQ号码")).toStdString()));
    QString title, suffix, start;
    QStringList filters;
    QFileDialog::AcceptMode mode{};
    answer_next_modal<QFileDialog>([&](QFileDialog* dialog) {
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      suffix = dialog->defaultSuffix();
      mode = dialog->acceptMode();
      start = dialog->selectedFiles().value(0);
      // Should the dialog refuse the name (with a message box of its own),
      // the test fails instead of waiting for a person.
      QTimer::singleShot(3000, dialog, [dialog] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
        dialog->reject();
      });
      // A dialog whose name box has the focus keeps what is typed there.
      if (QWidget* focus = dialog->focusWidget()) focus->clearFocus();
      dialog->selectFile(chosen);
      static_cast<QDialog*>(dialog)->accept();  // protected in QFileDialog; the same call
    });
    // Accepting the dialog makes file_dialog_show return true and stores the chosen path.
    QVERIFY(w.file_dialog_show());
    QCOMPARE(title, q("导入"));
    QCOMPARE(filters, QStringList{q("文本文件（*.txt） (*.txt)")});
    QCOMPARE(suffix, QStringLiteral("txt"));
    QCOMPARE(mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The dialog starts on the file name set before it was shown.
    QVERIFY2(QFileInfo(start).fileName().startsWith(q("QQ号码")), qPrintable(start));
    // The full path chosen, the extension added to a bare save name.
    QCOMPARE(QString::fromStdString(utf8_from_gbk(w.file_dialog_file_name())),
             save ? chosen + QStringLiteral(".txt") : existing);
  }
};

// QTEST_MAIN creates the QApplication and runs every private slot in order, each data row
// separately, with initTestCase first and cleanup after each test.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
