#pragma once
// SourceStatusModel: the table of the 来源状态 page, a Qt view of
// SourceStatusRows (shell/source_status.h) with one row per source of the
// catalogue. Numbers are right-aligned and sort as numbers (sort_role);
// each status has its colour; a source that is not ticked is shown grey.
// Whether a source is ticked is read from the session's selection as the
// view asks, so a box changed anywhere shows at the next repaint (refresh()
// repaints at once). GUI thread only.

#include <vector>

#include <QAbstractTableModel>

// moc cannot read the form's identifiers that the catalogue's headers
// bring in; it needs nothing from these headers.
#ifndef Q_MOC_RUN
#include "collect/run_sink.h"
#include "collect/source_check.h"
#include "session/source_selection.h"
#include "shell/source_status.h"
#endif

namespace vennorick {

class SourceStatusModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int sort_role = Qt::UserRole + 1;

  SourceStatusModel(const SourceSelection& selection, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  const SourceStatusRows& rows() const { return rows_; }
  // The row of a catalogue place (from 1); -1 when none.
  int row_of(int order) const;

  void show_run(const std::vector<SourceStats>& sources, bool running);
  void show_checking(const std::vector<int>& orders);
  void show_check(const SourceCheck& check);
  void drop_checking();
  // Every row is read anew (a source box changed).
  void refresh();
  // One source's row is read anew.
  void refresh_order(int order);

 private:
  void rows_changed(int first, int last);

  const SourceSelection& selection_;
  SourceStatusRows rows_;
};

}  // namespace vennorick
