/*
 * Presents SourceStatusRows as a Qt table model. data() asks rows_ for each cell's text, number
 * and status, and asks the shared SourceSelection whether the row's source is ticked, so a tick
 * change needs only a repaint, not a copy. The show_ methods pass a run, a check or the checking
 * state to rows_ and then emit dataChanged over the rows affected. Rows are never inserted or
 * removed here; only dataChanged is emitted, so views rely on the row count staying fixed.
 */
#include "app/source_status_model.h"

#include <QBrush>
#include <QColor>

#include "app/qt_text.h"

namespace vennorick {

namespace {

// A tone not listed, including plain, yields an invalid QColor, which data() turns into no brush
// so the view's default text colour applies.
QColor tone_colour(StatusTone tone) {
  switch (tone) {
    case StatusTone::good:
      return QColor(0x1b, 0x7a, 0x2e);
    case StatusTone::empty:
      return QColor(0x8a, 0x6d, 0x00);
    case StatusTone::warning:
      return QColor(0xc0, 0x62, 0x00);
    case StatusTone::bad:
      return QColor(0xc0, 0x1c, 0x28);
    case StatusTone::quiet:
      return QColor(0x80, 0x80, 0x80);
    case StatusTone::plain:
      break;
  }
  return QColor();
}

}  // namespace

SourceStatusModel::SourceStatusModel(const SourceSelection& selection, QObject* parent)
    : QAbstractTableModel(parent), selection_(selection) {}

int SourceStatusModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

int SourceStatusModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : SourceStatusRows::column_count;
}

QVariant SourceStatusModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size() || index.column() >= SourceStatusRows::column_count) {
    return {};
  }
  const int row = index.row();
  const int column = index.column();
  // rows_.order gives the catalogue place from 1 while the selection is indexed from 0; e.g. order
  // 3 reads selection index 2.
  const bool selected = selection_.selected(rows_.order(row) - 1);
  // Every column except source and status holds a count, so it is right-aligned and sorted by its
  // number.
  const bool numeric = column != SourceStatusRows::source && column != SourceStatusRows::status;
  switch (role) {
    case Qt::DisplayRole:
      return qstring_from_utf8(rows_.cell(row, column, selected));
    case Qt::ToolTipRole:
      // Only the two text columns get a tooltip, repeating the full cell that the view may elide.
      if (column == SourceStatusRows::status || column == SourceStatusRows::source) {
        return qstring_from_utf8(rows_.cell(row, column, selected));
      }
      return {};
    // The page's proxy sorts by this role, so counts compare as numbers: as text, "10" would sort
    // before "9".
    case sort_role:
      if (numeric) return rows_.number(row, column);
      return qstring_from_utf8(rows_.cell(row, column, selected));
    case Qt::TextAlignmentRole:
      return numeric ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                     : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    // The status column takes its tone's colour; every other column turns quiet when the source is
    // unticked and keeps the default when ticked.
    case Qt::ForegroundRole: {
      const SourceStatus status = rows_.status_of(row, selected);
      if (column == SourceStatusRows::status) {
        const QColor colour = tone_colour(status.tone);
        if (colour.isValid()) return QBrush(colour);
        return {};
      }
      if (!selected) return QBrush(tone_colour(StatusTone::quiet));
      return {};
    }
    default:
      return {};
  }
}

QVariant SourceStatusModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= SourceStatusRows::column_count) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) return qstring_from_utf8(SourceStatusRows::column_title(section));
  if (role == Qt::ToolTipRole) {
    // Must hold column_count entries in column order; section has been range-checked above.
    static const char* const tips[SourceStatusRows::column_count] = {
        "来源的名称",         "发出的请求（一个关键字无可用回答时会再问一次）",
        "有可用回答的关键字", "从回答中取出的建议词",
        "记录的新长尾关键字", "没有可用回答的请求：无法连接、超时、HTTP 错误、被封锁等",
        "这个来源的情况",
    };
    return QString::fromUtf8(tips[section]);
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

// Order 1 maps to row 0; order 0 or anything past the last row gives -1.
int SourceStatusModel::row_of(int order) const { return order >= 1 && order <= rows_.size() ? order - 1 : -1; }

void SourceStatusModel::rows_changed(int first, int last) {
  // With no rows, the callers' size() - 1 is -1 and index() would be invalid, so nothing is
  // emitted.
  if (rows_.size() == 0 || first > last) return;
  emit dataChanged(index(first, 0), index(last, SourceStatusRows::column_count - 1));
}

void SourceStatusModel::show_run(const std::vector<SourceStats>& sources, bool running) {
  rows_.show_run(sources, running);
  rows_changed(0, rows_.size() - 1);
}

void SourceStatusModel::show_checking(const std::vector<int>& orders) {
  rows_.show_checking(orders);
  rows_changed(0, rows_.size() - 1);
}

void SourceStatusModel::show_check(const SourceCheck& check) {
  rows_.show_check(check);
  // A single check changes only its own source's row.
  const int row = row_of(check.order);
  if (row >= 0) rows_changed(row, row);
}

void SourceStatusModel::drop_checking() {
  rows_.drop_checking();
  rows_changed(0, rows_.size() - 1);
}

void SourceStatusModel::refresh() { rows_changed(0, rows_.size() - 1); }

void SourceStatusModel::refresh_order(int order) {
  const int row = row_of(order);
  if (row >= 0) rows_changed(row, row);
}

}  // namespace vennorick
