/*
 * Builds the 来源状态 page from three panels: the extra source boxes, the status table with its check
 * controls, and the collection limits. Every edit writes straight into the shared Session (sources
 * and limits), which the model and the next run read. A source check runs on job_'s threads; each
 * result and the end are posted back to this object with queued invocations, and the destructor
 * cancels the job so nothing posts after the page is gone. check_open_ and run_under_way_ together
 * decide whether the check button is enabled.
 */
#include "app/source_status_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "app/source_status_model.h"
#include "collect/source_catalogue.h"
#include "port/window_port.h"
#include "shell/proxy_lines.h"
#include "shell/source_status.h"

namespace vennorick {

namespace {

// The word a check asks when the keyword box is empty and there is no seed.
constexpr const char* fallback_check_word = "手机";
// The number of boxes per grid row.
constexpr int box_columns = 5;

QString utf8(std::string_view text) { return qstring_from_utf8(text); }

}  // namespace

// model_ is made first because build_table hands it to the proxy and the box handlers repaint
// through it; update_check_button comes last because check_button_ only exists after build_table.
SourceStatusPage::SourceStatusPage(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("来源状态"));
  model_ = new SourceStatusModel(session_.sources, this);
  model_->setObjectName(QStringLiteral("来源状态_model"));

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(6, 6, 6, 6);
  page->setSpacing(6);
  page->addWidget(build_boxes());
  auto* lower = new QHBoxLayout;
  lower->setSpacing(6);
  lower->addWidget(build_table(), 1);
  lower->addWidget(build_limits());
  page->addLayout(lower, 1);
  update_check_button();
}

SourceStatusPage::~SourceStatusPage() {
  // The job's threads post to this object: they end before it does.
  job_.cancel();
}

QWidget* SourceStatusPage::build_boxes() {
  auto* group = new QGroupBox(utf8("来源包与自定义来源（默认不选，勾选后与第一页勾选的来源一起搜索）"), this);
  group->setObjectName(QStringLiteral("分组框_来源包"));
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(2);
  // Sized to the whole catalogue so source_box can index by order - 1; the places of page 1's
  // sources stay null.
  boxes_.assign(all_sources().size(), nullptr);
  int placed = 0;
  for (const SuggestionSource& source : all_sources()) {
    if (source.has_check_box()) continue;  // on page 1
    auto* box = new QCheckBox(utf8(source.label), group);
    box->setObjectName(utf8("选择框_" + source.name));
    const int index = source.order - 1;
    box->setChecked(session_.sources.selected(index));
    box->setToolTip(utf8(source.name + (source.group == "user" ? "（来源文件）" : "")));
    // refresh_order takes a catalogue place, hence index + 1; only that source's row is repainted.
    connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
      session_.sources.set(index, on);
      model_->refresh_order(index + 1);
      update_check_button();
    });
    boxes_[static_cast<std::size_t>(index)] = box;
    grid->addWidget(box, placed / box_columns, placed % box_columns);
    ++placed;
  }
  // Goes through setChecked, so each box's toggled handler writes the selection; boxes already in
  // that state emit nothing, and page 1's null entries are skipped.
  auto set_all = [this](bool on) {
    for (QCheckBox* box : boxes_) {
      if (box) box->setChecked(on);
    }
  };
  auto* all = new QPushButton(utf8("全选"), group);
  all->setObjectName(QStringLiteral("按钮_来源包全选"));
  all->setAutoDefault(false);
  connect(all, &QPushButton::clicked, this, [set_all] { set_all(true); });
  auto* none = new QPushButton(utf8("全不选"), group);
  none->setObjectName(QStringLiteral("按钮_来源包全不选"));
  none->setAutoDefault(false);
  connect(none, &QPushButton::clicked, this, [set_all] { set_all(false); });
  for (QPushButton* button : {all, none}) button->setMinimumWidth(64);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(all);
  buttons->addWidget(none);
  buttons->addStretch(1);
  // This is a rounded-up division, so the buttons take the row after the last box; e.g. 7 boxes
  // fill rows 0 and 1 and (7 + 4) / 5 puts the buttons on row 2, while 0 boxes give row 0.
  const int row = (placed + box_columns - 1) / box_columns;
  grid->addLayout(buttons, row, 0, 1, box_columns);
  return group;
}

QWidget* SourceStatusPage::build_table() {
  auto* area = new QWidget(this);
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  // Sorting by sort_role makes the count columns order numerically.
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(model_);
  sorted_->setSortRole(SourceStatusModel::sort_role);
  table_ = new QTableView(area);
  table_->setObjectName(QStringLiteral("表格_来源状态"));
  table_->setModel(sorted_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setAlternatingRowColors(true);
  table_->setWordWrap(false);
  table_->setCornerButtonEnabled(false);
  table_->setTextElideMode(Qt::ElideRight);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(20);
  QHeaderView* header = table_->horizontalHeader();
  header->setHighlightSections(false);
  header->setMinimumSectionSize(20);
  // The last width is never applied: the loop stops before that column, which stretches.
  const int widths[SourceStatusRows::column_count] = {80, 46, 46, 54, 46, 46, 0};
  for (int i = 0; i + 1 < SourceStatusRows::column_count; ++i) header->resizeSection(i, widths[i]);
  header->setStretchLastSection(true);
  // A click on a header sorts by that column; catalogue order first.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  table_->setSortingEnabled(true);
  sorted_->sort(-1);
  column->addWidget(table_, 1);

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  keyword_ = new QLineEdit(area);
  keyword_->setObjectName(QStringLiteral("编辑框_检测关键字"));
  keyword_->setPlaceholderText(utf8("检测用的关键字：默认第一个关键字，没有时为“手机”"));
  keyword_->setToolTip(keyword_->placeholderText());
  check_button_ = new QPushButton(utf8("检测来源"), area);
  check_button_->setObjectName(QStringLiteral("按钮_检测来源"));
  check_button_->setAutoDefault(false);
  check_button_->setToolTip(utf8("用一个关键字把每个勾选的来源各问一次，看它现在能否用"));
  connect(check_button_, &QPushButton::clicked, this, [this] { start_check(); });
  row->addWidget(keyword_, 1);
  row->addWidget(check_button_);
  column->addLayout(row);
  check_note_ = new QLabel(area);
  check_note_->setObjectName(QStringLiteral("标签_检测"));
  check_note_->setWordWrap(false);
  column->addWidget(check_note_);
  return area;
}

QWidget* SourceStatusPage::build_limits() {
  auto* group = new QGroupBox(utf8("礼貌采集"), this);
  group->setObjectName(QStringLiteral("分组框_礼貌采集"));
  group->setFixedWidth(196);
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(8, 4, 8, 6);
  column->setSpacing(4);
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->setHorizontalSpacing(6);
  form->setVerticalSpacing(4);
  const RequestLimits& limits = session_.limits;

  per_host_ = new QSpinBox(group);
  per_host_->setObjectName(QStringLiteral("数值框_每站请求"));
  per_host_->setRange(1, 64);
  per_host_->setValue(limits.per_host);
  per_host_->setToolTip(utf8("同一个站点同时最多有几个请求"));
  // Values reach the session on every change; the range keeps per_host at 1 or more.
  connect(per_host_, &QSpinBox::valueChanged, this, [this](int value) { session_.limits.per_host = value; });
  form->addRow(utf8("每站同时请求"), per_host_);

  interval_ = new QSpinBox(group);
  interval_->setObjectName(QStringLiteral("数值框_请求间隔"));
  interval_->setRange(0, 600000);
  interval_->setSingleStep(100);
  interval_->setSuffix(utf8(" 毫秒"));
  interval_->setValue(limits.interval_ms);
  interval_->setToolTip(utf8("同一个站点两次请求之间至少隔多久；0 为不等"));
  connect(interval_, &QSpinBox::valueChanged, this, [this](int value) { session_.limits.interval_ms = value; });
  form->addRow(utf8("请求间隔"), interval_);
  column->addLayout(form);

  auto* proxy_title = new QLabel(utf8("代理（每行一个）"), group);
  column->addWidget(proxy_title);
  proxies_ = new QPlainTextEdit(group);
  proxies_->setObjectName(QStringLiteral("编辑框_代理"));
  proxies_->setTabChangesFocus(true);
  proxies_->setLineWrapMode(QPlainTextEdit::NoWrap);
  proxies_->setPlaceholderText(QStringLiteral("http://127.0.0.1:8080\nsocks5://user:pw@host:1080"));
  proxies_->setToolTip(utf8("http:// 或 socks5:// 开头，可带 用户名:密码@；多个代理轮流使用；# 开头的行不算"));
  QString shown;
  // One proxy per line, each ended by a newline.
  for (const std::string& proxy : limits.proxies) shown += utf8(proxy) + QLatin1Char('\n');
  proxies_->setPlainText(shown);
  // setPlainText above runs before this connection, so the proxies_edited() call at the end is
  // what first fills the note and the session's proxies.
  connect(proxies_, &QPlainTextEdit::textChanged, this, &SourceStatusPage::proxies_edited);
  column->addWidget(proxies_, 1);

  proxy_note_ = new QLabel(group);
  proxy_note_->setObjectName(QStringLiteral("标签_代理"));
  proxy_note_->setWordWrap(true);
  column->addWidget(proxy_note_);
  auto* applies = new QLabel(utf8("设置在下次开始搜索时生效"), group);
  applies->setProperty("skin", QStringLiteral("hint"));
  applies->setStyleSheet(QStringLiteral("color: #808080;"));
  column->addWidget(applies);
  proxies_edited();
  return group;
}

void SourceStatusPage::proxies_edited() {
  // Each edit replaces the session's whole proxy list with the lines that parse; the numbers of
  // the lines that did not parse are listed in the note.
  const ProxyLines lines = parse_proxy_lines(proxies_->toPlainText().toStdString());
  session_.limits.proxies = lines.proxies;
  if (lines.bad_lines.empty()) {
    proxy_note_->setStyleSheet(QString());
    proxy_note_->setText(lines.proxies.empty() ? utf8("不用代理")
                                               : utf8("用 " + std::to_string(lines.proxies.size()) + " 个代理"));
    return;
  }
  std::string numbers;
  for (std::size_t i = 0; i < lines.bad_lines.size() && i < 5; ++i) {
    if (i > 0) numbers += "、";
    numbers += std::to_string(lines.bad_lines[i]);
  }
  if (lines.bad_lines.size() > 5) numbers += "…";
  proxy_note_->setStyleSheet(QStringLiteral("color: #c01c28;"));
  proxy_note_->setText(utf8("第 " + numbers + " 行不是代理地址，不会使用"));
}

QCheckBox* SourceStatusPage::source_box(int order) const {
  // Places out of range give null, as do page 1's sources.
  return order >= 1 && order <= static_cast<int>(boxes_.size()) ? boxes_[static_cast<std::size_t>(order - 1)] : nullptr;
}

void SourceStatusPage::show_run(const std::vector<SourceStats>& sources, bool running) {
  // While a run is under way, no check may start.
  run_under_way_ = running;
  model_->show_run(sources, running);
  update_check_button();
}

void SourceStatusPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Boxes of page 1 may have changed while this page was hidden.
  model_->refresh();
  update_check_button();
}

void SourceStatusPage::update_check_button() {
  check_button_->setEnabled(!check_open_ && !run_under_way_);
  check_button_->setText(check_open_ ? utf8("检测中…") : utf8("检测来源"));
}

bool SourceStatusPage::start_check() {
  if (check_open_ || run_under_way_) return false;
  std::vector<int> orders;
  // The selection is indexed from 0 and the job takes places from 1; the ticks of page 1 are
  // included.
  for (int index : session_.sources.selected_indexes()) orders.push_back(index + 1);
  if (orders.empty()) {
    check_note_->setText(utf8("请先勾选要检测的来源"));
    return false;
  }
  // The seed is the typed text, else the session's first seed, else the fallback word.
  Text seed = text_from_qstring(keyword_->text().trimmed());
  if (seed.empty() && session_.seeds.seed_count() > 0) seed = session_.seeds.seed(0);
  if (seed.empty()) seed = gbk(fallback_check_word);

  // The counters are reset before the job starts because the queued results count into them.
  checks_asked_ = static_cast<int>(orders.size());
  checks_done_ = 0;
  // Rows are marked as checking before the job starts; drop_checking undoes this if the start
  // fails.
  model_->show_checking(orders);
  // On the job's threads: each result goes to the window's thread, where
  // it is dropped if this page has gone (the destructor waits for the job,
  // so the page is there while they post).
  auto on_checked = [this](const SourceCheck& check) {
    // Runs on a job thread; the inner lambda copies check so the copy outlives the reference, and
    // the model and note are touched only on the page's thread.
    QMetaObject::invokeMethod(
        this,
        [this, check] {
          model_->show_check(check);
          ++checks_done_;
          check_note_->setText(
              utf8("检测中 " + std::to_string(checks_done_) + "/" + std::to_string(checks_asked_) + "…"));
        },
        Qt::QueuedConnection);
  };
  auto on_done = [this](const std::vector<SourceCheck>& checks) {
    QMetaObject::invokeMethod(
        this, [this, checks] { check_ended(checks); }, Qt::QueuedConnection);
  };
  // On failure, check_open_ stays false and the button keeps its state.
  if (!job_.start(orders, seed, 0, on_checked, on_done)) {
    model_->drop_checking();
    return false;
  }
  // Set only after a successful start; it stays true until check_ended runs on this thread.
  check_open_ = true;
  check_note_->setText(utf8("检测中 0/" + std::to_string(checks_asked_) + "…（关键字：") + qstring_from_text(seed) +
                       utf8("）"));
  update_check_button();
  return true;
}

void SourceStatusPage::check_ended(const std::vector<SourceCheck>& checks) {
  // Any status other than "ok" or "empty" counts as failed.
  check_open_ = false;
  model_->drop_checking();
  int ok = 0, empty = 0, failed = 0;
  for (const SourceCheck& check : checks) {
    if (check.status == "ok") {
      ++ok;
    } else if (check.status == "empty") {
      ++empty;
    } else {
      ++failed;
    }
  }
  // Categories other than ok are named only when non-zero; e.g. 3 ok, 1 empty and 0 failed give a
  // note naming ok and empty only.
  std::string note = "检测完毕：" + std::to_string(ok) + " 个正常";
  if (empty > 0) note += "，" + std::to_string(empty) + " 个无结果";
  if (failed > 0) note += "，" + std::to_string(failed) + " 个失败或被封锁";
  check_note_->setText(utf8(note));
  update_check_button();
}

}  // namespace vennorick
