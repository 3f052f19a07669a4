#pragma once
// KeywordListModel: a view of one of the session's two lists (the seed list
// or the result rows) for the window's list views. The core changes the
// rows and tells the model (RowsObserver); the model tells the views. Lives
// on the GUI thread, where the lists are changed.
//
// Appends are told to the views in batches (a short timer, or before any
// other change of the rows), so that a collection run appending thousands of
// rows a second costs the views one insertion per batch. size() and cell()
// always see every row; only the views lag behind by one batch.

#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QTimer>

// moc cannot read the form's identifiers (Control::按钮_开始搜索 ...); it
// needs nothing from these headers.
#ifndef Q_MOC_RUN
#include "port/window_form.h"
#include "session/result_rows.h"
#include "session/seed_list.h"
#include "text/text.h"
#endif

namespace vennorick {

class KeywordListModel : public QAbstractTableModel, private RowsObserver {
  Q_OBJECT

 public:
  // The role views sort and find by: the number of column 0 as a number,
  // other cells as their text exactly (the display role marks blanks).
  static constexpr int sort_role = Qt::UserRole;

  // A view of the session's seed list; a click on a check box changes the
  // list's mark.
  KeywordListModel(const ListLayout& entry, SeedList& seeds, QObject* parent = nullptr);
  // A view of the session's result rows, which have no check marks.
  KeywordListModel(const ListLayout& entry, ResultRows& results, QObject* parent = nullptr);
  ~KeywordListModel() override;

  int size() const { return results_ ? results_->size() : seeds_->size(); }
  // The columns the views see. The result rows' level column (the last)
  // is among them only while levels_shown().
  int columns() const {
    if (!results_) return seeds_->rows().columns();
    return levels_shown_ ? ResultRows::columns : ResultRows::level_column;
  }

  // The result list's column 层级: shown while the run last started goes
  // deeper than one level (set_run_deep) or while a listed row was found
  // below level 1; clearing the list forgets the rows' part. The views learn
  // of the column as it comes and goes (columnsInserted, columnsRemoved).
  void set_run_deep(bool deep);
  bool levels_shown() const { return levels_shown_; }
  // "" for a row or column out of range.
  Text cell(int row, int column) const {
    return results_ ? results_->cell(row, column) : seeds_->rows().cell(row, column);
  }
  bool checked(int row) const { return !results_ && seeds_->rows().checked(row); }

  // Tells the views about rows appended since the last batch.
  void flush_appends();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  KeywordListModel(const ListLayout& entry, QObject* parent);
  void show_levels();

  // What the list tells of its changes.
  void rows_appended() override;
  void rows_removing(int first, int last) override;
  void rows_removed() override;
  void resetting() override;
  void reset() override;
  void cells_changed(int first, int last, int column, bool marks) override;

  const ListLayout& layout_;
  SeedList* seeds_ = nullptr;
  ResultRows* results_ = nullptr;
  int shown_ = 0;  // rows the views have been told of
  bool run_deep_ = false;
  bool deep_rows_ = false;  // a row found below level 1 has been listed since the last clear
  bool levels_shown_ = false;
  QTimer flush_timer_;
};

}  // namespace vennorick
