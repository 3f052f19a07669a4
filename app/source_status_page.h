#pragma once
// SourceStatusPage: the window's third page, 来源状态. It holds
//   - a check box for every source beyond the 22 of page 1 (the source
//     pack and a user file's sources), off at first, writing into the
//     session's source selection, with 全选 and 全不选 for them alone;
//   - the table of every source (SourceStatusModel): the counts of the
//     last run, kept up to date during a run, or the result of a check;
//   - 检测来源, which asks each ticked source once (collect/source_check.h)
//     on a thread of its own and fills the table as the answers come;
//   - the settings of polite collection (requests at once per host, the
//     least interval between them, proxies), written into the session's
//     limits, which the next run takes.
// GUI thread only.

#include <vector>

#include <QWidget>

// moc cannot read the form's identifiers that the catalogue's headers
// bring in; it needs nothing from these headers.
#ifndef Q_MOC_RUN
#include "collect/run_sink.h"
#include "collect/source_check.h"
#include "session/session.h"
#endif

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;

namespace vennorick {

class SourceStatusModel;

class SourceStatusPage : public QWidget {
  Q_OBJECT

 public:
  explicit SourceStatusPage(Session& session, QWidget* parent = nullptr);
  ~SourceStatusPage() override;

  // A run's per-source counts (WindowRunSink::SourcesView).
  void show_run(const std::vector<SourceStats>& sources, bool running);
  // 检测来源: starts a check of the ticked sources; false when none is
  // ticked, a check is under way or a run is.
  bool start_check();
  bool checking() const { return check_open_; }

  SourceStatusModel* model() const { return model_; }
  QTableView* table() const { return table_; }
  // The box of a source without a box on page 1 (catalogue place from 1);
  // null for the 22 of page 1.
  QCheckBox* source_box(int order) const;
  QPushButton* check_button() const { return check_button_; }
  QLineEdit* check_keyword() const { return keyword_; }
  QLabel* check_note() const { return check_note_; }
  QSpinBox* per_host_box() const { return per_host_; }
  QSpinBox* interval_box() const { return interval_; }
  QPlainTextEdit* proxy_edit() const { return proxies_; }
  QLabel* proxy_note() const { return proxy_note_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* build_boxes();
  QWidget* build_table();
  QWidget* build_limits();
  void proxies_edited();
  void check_ended(const std::vector<SourceCheck>& checks);
  void update_check_button();

  Session& session_;
  SourceStatusModel* model_ = nullptr;
  QSortFilterProxyModel* sorted_ = nullptr;
  QTableView* table_ = nullptr;
  std::vector<QCheckBox*> boxes_;  // by catalogue place - 1; null for page 1's
  QPushButton* check_button_ = nullptr;
  QLineEdit* keyword_ = nullptr;
  QLabel* check_note_ = nullptr;
  QSpinBox* per_host_ = nullptr;
  QSpinBox* interval_ = nullptr;
  QPlainTextEdit* proxies_ = nullptr;
  QLabel* proxy_note_ = nullptr;
  bool run_under_way_ = false;
  int checks_asked_ = 0;
  int checks_done_ = 0;
  // From the start of a check until its end has been shown here (the job
  // ends before its last results have reached this thread).
  bool check_open_ = false;
  SourceCheckJob job_;
};

}  // namespace vennorick
