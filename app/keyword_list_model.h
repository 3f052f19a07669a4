#pragma once
// KeywordListModel: the rows of one of the window's two list views, held as
// the program's GBK texts, with an index of column 1 beside them so that a
// row is found by its keyword without a scan. Lives on the GUI thread; the
// main window is its only writer.
//
// Appends are told to the views in batches (a short timer, or before any
// other change of the rows), so that a collection run appending thousands of
// rows a second costs the views one insertion per batch. The operations
// below always see every row; only the views lag behind by one batch.

#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QTimer>

// moc cannot read the form's identifiers (Control::按钮_开始搜索 ...); it
// needs nothing from these headers.
#ifndef Q_MOC_RUN
#include "port/window_form.h"
#include "session/keyword_rows.h"
#include "session/result_rows.h"
#include "session/seed_list.h"
#include "text/text.h"
#endif

namespace vennorick {

class KeywordListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The role views sort and find by: the number of column 0 as a number,
  // other cells as their text exactly (the display role marks blanks).
  static constexpr int sort_role = Qt::UserRole;

  explicit KeywordListModel(const ListLayout& entry, QObject* parent = nullptr);
  // A view of the session's seed list, which it changes under the list's
  // lock so that collection tasks read whole rows.
  KeywordListModel(const ListLayout& entry, SeedList& seeds, QObject* parent = nullptr);
  // A view of the session's result rows. Their cells are fixed once added
  // and they have no check marks: set_cell and the check-mark operations
  // change nothing, and remove_row renumbers like remove_rows_renumber.
  KeywordListModel(const ListLayout& entry, ResultRows& results, QObject* parent = nullptr);

  int size() const { return results_ ? results_->size() : rows().size(); }
  // The columns the views see. The result rows' level column (the last)
  // is among them only while levels_shown().
  int columns() const {
    if (!results_) return rows().columns();
    return levels_shown_ ? ResultRows::columns : ResultRows::level_column;
  }

  // The result list's column 层级: shown while the run last started goes
  // deeper than one level (set_run_deep) or while a listed row was found
  // below level 1; clearing the list forgets the rows' part. The views learn
  // of the column as it comes and goes (columnsInserted, columnsRemoved).
  void set_run_deep(bool deep);
  bool levels_shown() const { return levels_shown_; }

  // Appends a row (cells padded or cut to the column count); returns its index.
  int append(std::vector<Text> cells, bool checked);
  // Appends a row whose column 0 is its 1-based number, then cells.
  int append_numbered(const std::vector<Text>& cells, bool checked);
  // Appends a numbered, checked row for every keyword no row holds in column 1.
  int append_unique(const std::vector<Text>& keywords);

  // "" for a row or column out of range.
  Text cell(int row, int column) const { return results_ ? results_->cell(row, column) : rows().cell(row, column); }
  void set_cell(int row, int column, const Text& text);
  std::vector<Text> column(int column) const { return results_ ? results_->column(column) : rows().column(column); }

  void remove_row(int row);
  // Removes the given rows (any order, repeats and bad indexes ignored) and
  // renumbers column 0 of the rows behind the first removed one.
  void remove_rows_renumber(std::vector<int> rows);
  void clear();

  // First row whose column 1 is text byte for byte, -1 when none.
  int find(const Text& text) const { return results_ ? results_->find(text) : rows().find(text); }

  bool checked(int row) const { return !results_ && rows().checked(row); }
  void set_checked(int row, bool checked);
  void check_from(int first_checked);

  // Tells the views about rows appended since the last batch.
  void flush_appends();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  class ViewRemoval;
  void appended();
  void appended_level(int level);
  void show_levels();
  void renumber_from(int first);
  void remove_result_rows(std::vector<int> rows);

  const KeywordRows& rows() const { return seeds_ ? seeds_->rows() : own_rows_; }
  template <typename F>
  decltype(auto) change(F&& f) {
    return seeds_ ? seeds_->change(std::forward<F>(f)) : f(own_rows_);
  }

  const ListLayout& layout_;
  KeywordRows own_rows_;
  SeedList* seeds_ = nullptr;
  ResultRows* results_ = nullptr;
  int shown_ = 0;  // rows the views have been told of
  bool run_deep_ = false;
  bool deep_rows_ = false;  // a row found below level 1 has been listed since the last clear
  bool levels_shown_ = false;
  QTimer flush_timer_;
};

}  // namespace vennorick
