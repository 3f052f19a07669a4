#include "app/qt_main_window.h"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include "app/keyword_list_model.h"
#include "app/mining_page.h"
#include "app/qt_text.h"
#include "app/skin.h"
#include "app/source_status_page.h"
#include "collect/source_catalogue.h"

namespace vennorick {
namespace {

// The form gives the outer size. Where the window system reports no frame
// (offscreen, an X server without window manager) the client area is that
// size less a classic frame: 3-pixel borders and a 25-pixel caption.
constexpr int classic_border = 3;
constexpr int classic_caption = 25;
// The client area never shrinks below the tab control and a small margin.
constexpr int min_client_width = 8 + 696 + 2;
constexpr int min_client_height = 8 + 520 + 2;

constexpr int list_row_height = 20;
// The result list's column 层级, while shown, takes its pixels from the
// keyword column, so that the columns keep their total width.
constexpr int level_column_width = 40;

// Style sheet roles of controls the skin dresses apart.
const char* skin_role(Control control) {
  switch (control) {
    case Control::分组框_版本检测:
      return "panel";
    case Control::标签_发现版本:
      return "headline";
    case Control::标签_新版本:
    case Control::标签_旧版本:
      return "version";
    case Control::标签65:
      return "note";
    case Control::标签_更新中:
      return "busy";
    case Control::标签1:
    case Control::标签2:
    case Control::标签3:
    case Control::标签4:
      return "hint";
    case Control::按钮_开始搜索:
    case Control::按钮_开始组合:
      return "primary";
    case Control::超级按钮_立即更新:
      return "primary-large";
    case Control::超级按钮_稍后更新:
      return "large";
    default:
      return nullptr;
  }
}

QString from_crlf(const Text& text) {
  QString string = qstring_from_text(text);
  string.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return string;
}

Text to_crlf(QString string) {
  string.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return text_from_qstring(string);
}

}  // namespace

// After detach() a call from another thread returns `fallback` (for values:
// a value-initialised result unless given) without waiting, and a call that
// was handed over before but is served only afterwards returns it too,
// without touching a control.
template <typename F, typename R>
auto QtMainWindow::on_gui(F&& function, R fallback) {
  using Result = std::invoke_result_t<F&>;
  if (on_gui_thread()) return function();
  // Whether the GUI thread has begun this call; guarded by calls_mutex_.
  bool begun = false;
  auto begin_on_gui = [this, &begun] {
    std::lock_guard hold(calls_mutex_);
    begun = true;
    --calls_waiting_;
    return !detached_.load();
  };
  if constexpr (std::is_void_v<Result>) {
    if (!enter_call()) return;
    QMetaObject::invokeMethod(
        this,
        [&] {
          if (begin_on_gui()) function();
        },
        Qt::BlockingQueuedConnection);
    leave_call(begun);
  } else {
    Result result{};
    if constexpr (!std::is_same_v<R, NoFallback>) result = static_cast<Result>(fallback);
    if (!enter_call()) return result;
    QMetaObject::invokeMethod(
        this,
        [&] {
          if (begin_on_gui()) result = function();
        },
        Qt::BlockingQueuedConnection);
    leave_call(begun);
    return result;
  }
}

bool QtMainWindow::enter_call() {
  std::lock_guard hold(calls_mutex_);
  if (detached_.load()) return false;
  ++calls_waiting_;
  return true;
}

// A call whose event was dropped unserved (the window went) was never begun.
void QtMainWindow::leave_call(bool& begun) {
  {
    std::lock_guard hold(calls_mutex_);
    if (!begun) --calls_waiting_;
  }
  calls_changed_.notify_all();
}

// GUI thread. Every call handed over before detach() is answered (with its
// fallback) before this returns, so no thread is left waiting for a window
// that no longer serves it. Calls under way further up this thread's stack
// (a dialog's own event loop) have begun and are not waited for.
void QtMainWindow::answer_waiting_calls() {
  std::unique_lock hold(calls_mutex_);
  while (calls_waiting_ > 0) {
    hold.unlock();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    hold.lock();
    calls_changed_.wait_for(hold, std::chrono::milliseconds(1), [this] { return calls_waiting_ == 0; });
  }
}

QtMainWindow::QtMainWindow(WindowEvents* events, QWidget* parent)
    : QtMainWindow(*new Session(static_cast<int>(all_sources().size())), events, parent) {
  own_session_.reset(session_);
}

QtMainWindow::QtMainWindow(Session& session, WindowEvents* events, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      session_(&session),
      events_(events) {
  init_window_resources();
  setObjectName(QStringLiteral("Vennorick"));
  setWindowTitle(qstring_from_utf8(window_caption));
  setFixedSize(window_width - 2 * classic_border, window_height - classic_caption - classic_border);
  dialog_file_name_ = gbk(dialog_initial_file_name);
  build_form();

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("时钟1"));
  connect(timer_, &QTimer::timeout, this, &QtMainWindow::forward_tick);
  timer_->start(first_timer_period_ms);
}

void QtMainWindow::post(std::function<void()> call) {
  if (detached_.load()) return;
  QMetaObject::invokeMethod(
      this,
      [this, call = std::move(call)] {
        if (!detached_.load()) call();
      },
      Qt::QueuedConnection);
}

QtMainWindow::~QtMainWindow() {
  // Callers still waiting in a blocking call are released when the window's
  // pending calls are dropped with it; new ones must not start waiting.
  detach();
  // The views and models go while the session they show is still there:
  // the window's own session is a member, gone before QWidget's destructor
  // hides the children, and a hidden view still asks its model.
  for (ListParts& parts : lists_) {
    std::erase_if(page_controls_, [&parts](const PageControl& c) { return c.widget == parts.view; });
    delete parts.view;
    delete parts.proxy;
    delete parts.model;
    parts = ListParts{};
  }
  delete source_status_;
  source_status_ = nullptr;
}

void QtMainWindow::set_events(WindowEvents* events) {
  events_ = events;
  if (shown_once_ && !created_reported_) QTimer::singleShot(0, this, &QtMainWindow::report_created);
}

void QtMainWindow::detach() {
  {
    std::lock_guard hold(calls_mutex_);
    detached_.store(true);
  }
  if (on_gui_thread()) answer_waiting_calls();
}

bool QtMainWindow::on_gui_thread() const { return QThread::currentThread() == thread(); }

// ---------------------------------------------------------------- the form

void QtMainWindow::build_form() {
  for (const ControlLayout& entry : window_form()) {
    QWidget* parent = this;
    switch (entry.container) {
      case Container::window:
        parent = this;
        break;
      case Container::update_panel:
        parent = widget(Control::分组框_版本检测);
        break;
      case Container::page1:
        parent = tab_->widget(0);
        break;
      case Container::page2:
        parent = tab_->widget(1);
        break;
      case Container::source_group:
        parent = widget(Control::分组框1);
        break;
    }
    QWidget* control = make_control(entry, parent);
    controls_[static_cast<int>(entry.id)] = control;
    if (entry.container == Container::page1 || entry.container == Container::page2) {
      page_controls_.push_back({control, parent, QRect(entry.x, entry.y, entry.width, entry.height)});
    } else {
      control->setGeometry(entry.x, entry.y, entry.width, entry.height);
    }
    if (!entry.visible) control->setVisible(false);
    if (entry.id == Control::高级选择夹1) {
      // Both lists sit on page 1 under the label that introduces the seeds.
      build_list(list_layout(ListId::超级列表框_关键字), tab_->widget(0));
      build_list(list_layout(ListId::超级列表框_长尾关键字), tab_->widget(0));
    }
  }

  // The update panel and the version-check picture and label lie over the
  // tab control, the label over the picture.
  widget(Control::分组框_版本检测)->raise();
  widget(Control::图片框_检测新版本)->raise();
  widget(Control::标签_更新中)->raise();

  list(ListId::超级列表框_关键字).menu = build_menu("cd1", {{"添加关键字", MenuCommand::添加关键字},
                                                            {"导入关键字", MenuCommand::导入关键字},
                                                            {"删除关键字", MenuCommand::删除关键字},
                                                            {"清空关键字", MenuCommand::清空关键字},
                                                            {"全选", MenuCommand::全选},
                                                            {"全不选", MenuCommand::全不选},
                                                            {"从这个开始勾选", MenuCommand::从这个开始勾选}});
  list(ListId::超级列表框_长尾关键字).menu =
      build_menu("cd2", {{"导出长尾关键字", MenuCommand::导出长尾关键字},
                         {"清空长尾关键字", MenuCommand::清空长尾关键字},
                         {"清空长尾关键字并重置去重", MenuCommand::清空长尾关键字并重置去重}});

  // The find box shows only the result rows whose keyword holds its text.
  auto* find = static_cast<QLineEdit*>(widget(Control::编辑框_查找));
  find->setPlaceholderText(QStringLiteral("查找长尾关键字"));
  find->setClearButtonEnabled(true);
  QSortFilterProxyModel* result_rows = list(ListId::超级列表框_长尾关键字).proxy;
  connect(find, &QLineEdit::textChanged, this,
          [result_rows](const QString& text) { result_rows->setFilterFixedString(text); });

  // Controls on the pages are placed relative to the tab control; where the
  // pages begin inside it depends on the style, so they are placed again
  // whenever the pages move or change size.
  if (auto* stack = tab_->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    stack->installEventFilter(this);
  }
  for (int i = 0; i < tab_->count(); ++i) tab_->widget(i)->installEventFilter(this);
  place_page_controls();

  // The page 挖掘设置, after the form's pages.
  mining_page_ = new MiningPage(*session_, dialogs_, this, tab_);
  tab_->addTab(mining_page_, QStringLiteral("挖掘设置"));
}

QWidget* QtMainWindow::make_control(const ControlLayout& entry, QWidget* parent) {
  const QString caption = qstring_from_utf8(entry.text);
  QWidget* control = nullptr;
  switch (entry.kind) {
    case ControlKind::tab: {
      tab_ = new QTabWidget(parent);
      tab_->addTab(new QWidget(tab_), qstring_from_utf8(page1_title));
      tab_->addTab(new QWidget(tab_), qstring_from_utf8(page2_title));
      source_status_ = new SourceStatusPage(*session_, tab_);
      tab_->addTab(source_status_, QStringLiteral("来源状态"));
      tab_->setCurrentIndex(0);
      control = tab_;
      break;
    }
    case ControlKind::picture: {
      auto* picture = new QLabel(parent);
      picture->setAlignment(Qt::AlignCenter);
      busy_movie_ = new QMovie(QStringLiteral(":/busy.gif"), QByteArray(), picture);
      busy_movie_->setObjectName(QStringLiteral("busy"));
      busy_movie_->setScaledSize(QSize(entry.width, entry.height));
      picture->setMovie(busy_movie_);
      busy_movie_->start();
      picture->setAttribute(Qt::WA_TranslucentBackground);
      control = picture;
      break;
    }
    case ControlKind::label: {
      auto* label = new QLabel(caption, parent);
      label->setWordWrap(entry.height >= 30);
      if (entry.id == Control::标签_更新中 || entry.id == Control::标签_发现版本) label->setAlignment(Qt::AlignCenter);
      control = label;
      break;
    }
    case ControlKind::group: {
      auto* group = new QGroupBox(caption, parent);
      if (entry.id == Control::分组框_版本检测) group->setAutoFillBackground(true);
      control = group;
      break;
    }
    case ControlKind::button:
    case ControlKind::large_button: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(false);
      const Control id = entry.id;
      connect(button, &QPushButton::clicked, this, [this, id] { forward_click(id); });
      control = button;
      break;
    }
    case ControlKind::check_box: {
      auto* box = new QCheckBox(caption, parent);
      box->setChecked(entry.checked);
      std::atomic<bool>& mirror = checked_mirror_[static_cast<int>(entry.id)];
      mirror.store(entry.checked);
      // Every change of the box, by the user or by set_checked, happens here
      // on the GUI thread, before setChecked or the click returns. A source
      // box writes into the session's selection, which a run reads.
      const int source = static_cast<int>(entry.id) - static_cast<int>(Control::选择框_百度);
      SourceSelection* selection = source >= 0 && source < source_count ? &session_->sources : nullptr;
      if (selection) selection->set(source, entry.checked);
      connect(box, &QCheckBox::toggled, this, [&mirror, selection, source](bool on) {
        mirror.store(on);
        if (selection) selection->set(source, on);
      });
      control = box;
      break;
    }
    case ControlKind::multi_edit: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      edit->setTabChangesFocus(true);
      control = edit;
      break;
    }
    case ControlKind::line_edit:
      control = new QLineEdit(parent);
      break;
  }
  control->setObjectName(qstring_from_utf8(entry.name));
  if (const char* role = skin_role(entry.id)) control->setProperty("skin", QString::fromLatin1(role));
  return control;
}

void QtMainWindow::build_list(const ListLayout& entry, QWidget* page) {
  ListParts& parts = list(entry.id);
  const bool results = entry.id == ListId::超级列表框_长尾关键字;
  parts.model = results ? new KeywordListModel(entry, session_->results, this)
                        : new KeywordListModel(entry, session_->seeds, this);
  auto* view = new QTableView(page);
  parts.view = view;
  view->setObjectName(qstring_from_utf8(entry.name));
  if (results) {
    // Sorting and finding change what the view shows, never the rows:
    // exports and clearing still see every row in its order.
    parts.proxy = new QSortFilterProxyModel(this);
    parts.proxy->setObjectName(qstring_from_utf8(entry.name) + QStringLiteral("_view"));
    parts.proxy->setSourceModel(parts.model);
    parts.proxy->setSortRole(KeywordListModel::sort_role);
    parts.proxy->setFilterRole(KeywordListModel::sort_role);
    parts.proxy->setFilterKeyColumn(1);
    parts.proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    view->setModel(parts.proxy);
  } else {
    view->setModel(parts.model);
  }
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(entry.multi_select ? QAbstractItemView::ExtendedSelection
                                            : QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setShowGrid(true);
  view->setWordWrap(false);
  view->setAlternatingRowColors(true);
  view->setTextElideMode(Qt::ElideRight);
  view->setCornerButtonEnabled(false);

  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(list_row_height);
  rows->setMinimumSectionSize(list_row_height);

  QHeaderView* header = view->horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setMinimumSectionSize(0);
  for (int i = 0; i < std::min(static_cast<int>(entry.columns.size()), view->model()->columnCount()); ++i) {
    if (entry.columns[i].width == 0) {
      header->hideSection(i);
    } else {
      header->resizeSection(i, entry.columns[i].width);
    }
  }
  if (results) {
    // A click on a header sorts by that column; 序号 (ascending, numbers)
    // is the order the rows came in, and where the list starts.
    header->setSortIndicator(0, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    view->setSortingEnabled(true);
  } else {
    view->setSortingEnabled(false);
  }
  const ListId id = entry.id;
  if (entry.check_boxes) {
    fit_number_column(id);
    view->installEventFilter(this);
  }
  if (results) {
    follow_new_rows(id);
    // The column 层级 comes and goes with the depth of the run.
    const int level = ResultRows::level_column;
    connect(parts.proxy, &QAbstractItemModel::columnsInserted, this, [header](const QModelIndex&, int first, int) {
      if (first != level) return;
      header->resizeSection(level, level_column_width);
      header->resizeSection(1, std::max(header->sectionSize(1) - level_column_width, level_column_width));
    });
    connect(parts.proxy, &QAbstractItemModel::columnsRemoved, this, [header](const QModelIndex&, int first, int) {
      if (first == level) header->resizeSection(1, header->sectionSize(1) + level_column_width);
    });
  }
  if (entry.id == ListId::超级列表框_关键字) {
    // The Delete key is 删除关键字 of the menu, with its notice.
    auto* remove = new QShortcut(QKeySequence::Delete, view, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] { forward_menu(MenuCommand::删除关键字); });
  }

  // The selection stays visible when the list loses the focus.
  QPalette palette = view->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  view->setPalette(palette);

  // The menu opens on a right click anywhere on the list: rows, the empty
  // area below them, the header.
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, id](const QPoint& pos) { list(id).menu->popup(list(id).view->viewport()->mapToGlobal(pos)); });
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QWidget::customContextMenuRequested, this, [this, id](const QPoint& pos) {
    list(id).menu->popup(list(id).view->horizontalHeader()->viewport()->mapToGlobal(pos));
  });

  page_controls_.push_back({view, page, QRect(entry.x, entry.y, entry.width, entry.height)});
}

// The number column of a list with check boxes is wide enough for six
// digits beside the box; the pixels come from the keyword column beside it
// (a long keyword shows in full as its tip), so the list's columns keep
// their total width. Again whenever the view's font or style changes.
void QtMainWindow::fit_number_column(ListId id) {
  QTableView* view = list(id).view;
  const ListLayout& entry = list_layout(id);
  if (entry.columns.size() < 2) return;
  // Box and text each have a margin on both sides; one more pixel for the grid.
  QStyle* style = view->style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  const int needed = view->fontMetrics().horizontalAdvance(QStringLiteral("100000")) +
                     style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) + 4 * margin + 1;
  const int pair = entry.columns[0].width + entry.columns[1].width;
  // The keyword column keeps at least a third of the pair.
  const int number = std::max(entry.columns[0].width, std::min(needed, pair - pair / 3));
  view->horizontalHeader()->resizeSection(0, number);
  view->horizontalHeader()->resizeSection(1, pair - number);
}

// Following: the list shows its last row and scrolls along as rows arrive.
// Scrolling up stops that; scrolling back to the bottom starts it again.
void QtMainWindow::follow_new_rows(ListId id) {
  QScrollBar* bar = list(id).view->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, id, bar](int value) { list(id).following = value >= bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, id, bar](int, int maximum) {
    if (list(id).following) bar->setValue(maximum);
  });
}

QMenu* QtMainWindow::build_menu(const char* name, std::initializer_list<std::pair<const char*, MenuCommand>> items) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QString::fromLatin1(name));
  bool first = true;
  for (const auto& [title, command] : items) {
    if (!first) menu->addSeparator();
    first = false;
    const MenuCommand chosen = command;
    QAction* action = menu->addAction(QString::fromUtf8(title));
    connect(action, &QAction::triggered, this, [this, chosen] { forward_menu(chosen); });
  }
  return menu;
}

void QtMainWindow::place_page_controls() {
  for (const PageControl& control : page_controls_) {
    const QPoint page_origin = control.page->mapTo(tab_, QPoint(0, 0));
    control.widget->setGeometry(control.rect.translated(-page_origin));
  }
}

bool QtMainWindow::eventFilter(QObject* watched, QEvent* event) {
  const ListId seeds = ListId::超级列表框_关键字;
  if (watched == list(seeds).view) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit_number_column(seeds);
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
      place_page_controls();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void QtMainWindow::fit_outer_size() {
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  const int frame_width = frame.width() - client.width();
  const int frame_height = frame.height() - client.height();
  QSize size(window_width - 2 * classic_border, window_height - classic_caption - classic_border);
  if (frame_width > 0 || frame_height > 0) size = QSize(window_width - frame_width, window_height - frame_height);
  setFixedSize(size.expandedTo(QSize(min_client_width, min_client_height)));
  if (!centred_) {
    centred_ = true;
    if (QScreen* screen = this->screen()) {
      const QRect area = screen->availableGeometry();
      const QSize outer(width() + std::max(frame_width, 2 * classic_border),
                        height() + std::max(frame_height, classic_caption + classic_border));
      const QPoint top_left = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
      move(std::max(top_left.x(), area.left()), std::max(top_left.y(), area.top()));
    }
  }
}

// ---------------------------------------------------------------- lifecycle

void QtMainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  fit_outer_size();
  place_page_controls();
  // Reported from the event loop once the window is on the screen, so that
  // the start-up sequence may show message boxes over it.
  QTimer::singleShot(0, this, &QtMainWindow::report_created);
}

void QtMainWindow::report_created() {
  if (created_reported_ || events_ == nullptr || destroyed_) return;
  created_reported_ = true;
  // The window manager may have framed the window by now.
  fit_outer_size();
  if (events_->on_created()) return;
  // Start-up failed and has said why: the window goes without the destroy
  // sequence. Hidden rather than closed, so that closing the last window
  // does not quit the application with code 0 behind the 1 asked for here.
  start_failed_ = true;
  detach();
  timer_->stop();
  hide();
  request_exit(1);
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
  if (destroyed_ || start_failed_) {
    event->accept();
    return;
  }
  if (events_ != nullptr && !events_->on_can_close()) {
    event->ignore();
    return;
  }
  run_destroy_sequence();
  event->accept();
  request_exit(0);
}

void QtMainWindow::run_destroy_sequence() {
  if (destroyed_) return;
  destroyed_ = true;
  // First, so that workers waiting on the window cannot hold up the
  // sequence that waits for them.
  detach();
  timer_->stop();
  if (events_ != nullptr) events_->on_destroy();
}

void QtMainWindow::set_exit_handler(std::function<void(int)> handler) { exit_handler_ = std::move(handler); }

void QtMainWindow::request_exit(int code) {
  exit_code_ = code;
  if (exit_handler_) {
    exit_handler_(code);
  } else if (code == 0) {
    // Queued: the window finishes closing before the event loop ends.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  } else {
    QCoreApplication::exit(code);
  }
}

void QtMainWindow::destroy_window() {
  if (!on_gui_thread()) {
    // Not waited for: the destroy sequence waits for workers, and the caller
    // may be one.
    QMetaObject::invokeMethod(
        this, [this] { destroy_window(); }, Qt::QueuedConnection);
    return;
  }
  if (destroyed_) return;
  run_destroy_sequence();
  close();
  request_exit(0);
}

void QtMainWindow::process_events() {
  if (on_gui_thread()) QCoreApplication::processEvents();
}

void QtMainWindow::forward_click(Control control) {
  if (events_ == nullptr || destroyed_) return;
  const bool start = control == Control::按钮_开始搜索;
  // The settings of 挖掘设置 go into the session before a run reads them;
  // bad ones have been named and start no run.
  if (start && mining_page_ != nullptr && !mining_page_->apply()) return;
  events_->on_clicked(control);
  // A run has begun when its button has been disabled.
  if (start && !destroyed_ && !widget(control)->isEnabled()) {
    list(ListId::超级列表框_长尾关键字).model->set_run_deep(session_->mining.depth > 1);
  }
}

void QtMainWindow::forward_menu(MenuCommand command) {
  if (events_ != nullptr && !destroyed_) events_->on_menu(command);
}

void QtMainWindow::forward_tick() {
  if (events_ != nullptr && !destroyed_) events_->on_timer();
}

// ---------------------------------------------------------------- list views

// The view's rows may be sorted and filtered: what the commands are told
// are always the model's rows.
std::vector<int> QtMainWindow::selected_model_rows(ListId id) {
  const ListParts& parts = list(id);
  std::vector<int> rows;
  for (const QItemSelectionRange& range : parts.view->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) {
      rows.push_back(parts.proxy ? parts.proxy->mapToSource(parts.proxy->index(row, 0)).row() : row);
    }
  }
  std::erase_if(rows, [](int row) { return row < 0; });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::vector<int> QtMainWindow::list_selected_rows(ListId id) {
  return on_gui([&] { return selected_model_rows(id); });
}

int QtMainWindow::list_first_selected(ListId id) {
  return on_gui(
      [&] {
        const std::vector<int> rows = selected_model_rows(id);
        return rows.empty() ? -1 : rows.front();
      },
      -1);
}

// ---------------------------------------------------------------- controls

// Read from the mirror that the box keeps up to date on the GUI thread: a
// collection task reads a box for every source of every seed, and a hand-over
// to the GUI thread for each read would make the window the run's bottleneck.
bool QtMainWindow::is_checked(Control control) {
  if (!on_gui_thread() && detached_.load()) return false;
  return checked_mirror_[static_cast<int>(control)].load();
}

void QtMainWindow::set_checked(Control control, bool checked) {
  on_gui([&] {
    if (auto* box = qobject_cast<QCheckBox*>(widget(control))) box->setChecked(checked);
  });
}

bool QtMainWindow::is_enabled(Control control) {
  return on_gui([&] { return widget(control)->isEnabled(); });
}

void QtMainWindow::set_enabled(Control control, bool enabled) {
  on_gui([&] { widget(control)->setEnabled(enabled); });
}

bool QtMainWindow::is_visible(Control control) {
  // The control's own state: a control on the page not shown, or in a
  // hidden group, still counts as visible.
  return on_gui([&] { return !widget(control)->isHidden(); });
}

void QtMainWindow::set_visible(Control control, bool visible) {
  on_gui([&] {
    widget(control)->setVisible(visible);
    if (control == Control::图片框_检测新版本) busy_movie_->setPaused(!visible);
  });
}

Text QtMainWindow::text(Control control) {
  return on_gui([&]() -> Text {
    QWidget* w = widget(control);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return to_crlf(edit->toPlainText());
    if (auto* line = qobject_cast<QLineEdit*>(w)) return text_from_qstring(line->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return text_from_qstring(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(w)) return text_from_qstring(group->title());
    if (auto* label = qobject_cast<QLabel*>(w)) return text_from_qstring(label->text());
    return {};
  });
}

void QtMainWindow::set_text(Control control, const Text& text) {
  on_gui([&] {
    QWidget* w = widget(control);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
      edit->setPlainText(from_crlf(text));
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
      line->setText(qstring_from_text(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setText(qstring_from_text(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      group->setTitle(qstring_from_text(text));
    } else if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && control != Control::图片框_检测新版本) {
      label->setText(qstring_from_text(text));
    }
  });
}

// ---------------------------------------------------------------- the window

Text QtMainWindow::caption() {
  return on_gui([&] { return text_from_qstring(windowTitle()); });
}

void QtMainWindow::set_caption(const Text& caption) {
  on_gui([&] { setWindowTitle(qstring_from_text(caption)); });
}

std::uint64_t QtMainWindow::native_handle() {
  return on_gui([&] { return static_cast<std::uint64_t>(winId()); });
}

void QtMainWindow::set_timer_period(int ms) {
  on_gui([&] {
    if (ms <= 0) {
      timer_->stop();
    } else {
      timer_->start(ms);
    }
  });
}

// ---------------------------------------------------------------- dialogs

void QtMainWindow::file_dialog_set_kind(FileDialogKind kind) {
  on_gui([&] { dialog_kind_ = kind; });
}

void QtMainWindow::file_dialog_set_file_name(const Text& name) {
  on_gui([&] { dialog_file_name_ = name; });
}

Text QtMainWindow::file_dialog_file_name() {
  return on_gui([&] { return dialog_file_name_; });
}

void QtMainWindow::file_dialog_set_filter(std::string_view filter) {
  on_gui([&] { dialog_filter_ = std::string(filter); });
}

bool QtMainWindow::file_dialog_show() {
  return on_gui([&] {
    const std::string filter = std::exchange(dialog_filter_, std::string(vennorick::dialog_filter));
    return dialogs_.file_dialog(this, dialog_kind_, dialog_file_name_, filter);
  });
}

std::optional<Text> QtMainWindow::input_box(const Text& prompt, const Text& title) {
  return on_gui([&] { return dialogs_.input_box(this, prompt, title); });
}

MessageAnswer QtMainWindow::message_box(const Text& text, const Text& title, MessageButtons buttons, MessageIcon icon) {
  // Unanswered because the window went: nothing was agreed to.
  return on_gui([&] { return dialogs_.message_box(this, text, title, buttons, icon); }, MessageAnswer::cancel);
}

void QtMainWindow::show_tip(const Text& text) {
  on_gui([&] { dialogs_.show_tip(text); });
}

}  // namespace vennorick
