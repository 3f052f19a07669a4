/*
 * Holds a list view's rows and a column-1 index the same way KeywordRows does, and serves them to
 * Qt views as a flat table model. Appends land in rows_ at once but reach the views in batches.
 * shown_ counts the rows the views have been told of, and a single-shot timer calls
 * flush_appends() to announce the rest. rowCount(), data() and every edit signal stop at shown_,
 * and each removal flushes first so its begin/end calls match what the views hold. Titles,
 * alignment and the column-0 check box come from the ListLayout given at construction.
 */
#include "app/qt/keyword_list_model.h"

#include <algorithm>
#include <string>

#include "app/qt/qt_text.h"

namespace vennorick {
namespace {

// Batches of appends reach the views at most this often.
constexpr int flush_interval_ms = 30;
// Removing more separate runs of rows than this resets the views instead of
// moving the rows behind each run once per run.
constexpr std::size_t max_removal_runs = 32;

const Text empty_text;

}  // namespace

KeywordListModel::KeywordListModel(const ListLayout& entry, QObject* parent)
    : QAbstractTableModel(parent), layout_(entry), columns_(static_cast<int>(entry.columns.size())) {
  flush_timer_.setSingleShot(true);
  flush_timer_.setInterval(flush_interval_ms);
  connect(&flush_timer_, &QTimer::timeout, this, &KeywordListModel::flush_appends);
}

int KeywordListModel::append(std::vector<Text> cells, bool checked) {
  cells.resize(columns_);
  const int row = size();
  index_add(cells[1], row);
  rows_.push_back(Row{std::move(cells), checked});
  // The timer starts only when idle, so the first append of a burst sets when the burst is
  // announced: rows appended within 30 ms reach the views in one insert.
  if (!flush_timer_.isActive()) flush_timer_.start();
  return row;
}

int KeywordListModel::append_numbered(const std::vector<Text>& cells, bool checked) {
  std::vector<Text> row_cells;
  row_cells.reserve(columns_);
  row_cells.push_back(std::to_string(size() + 1));
  row_cells.insert(row_cells.end(), cells.begin(), cells.end());
  return append(std::move(row_cells), checked);
}

int KeywordListModel::append_unique(const std::vector<Text>& keywords) {
  int added = 0;
  for (const Text& keyword : keywords) {
    if (find(keyword) >= 0) continue;
    append({std::to_string(size() + 1), keyword}, true);
    ++added;
  }
  return added;
}

const Text& KeywordListModel::cell(int row, int column) const {
  if (!valid_row(row) || column < 0 || column >= columns_) return empty_text;
  return rows_[row].cells[column];
}

void KeywordListModel::set_cell(int row, int column, const Text& text) {
  if (!valid_row(row) || column < 0 || column >= columns_) return;
  Text& target = rows_[row].cells[column];
  if (target == text) return;
  if (column == 1) {
    index_remove(target, row);
    index_add(text, row);
  }
  target = text;
  // Rows at or past shown_ are not known to the views yet; they show the new text once
  // flush_appends() inserts them, so no signal is sent for them.
  if (row < shown_) {
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
  }
}

std::vector<Text> KeywordListModel::column(int column) const {
  std::vector<Text> values;
  if (column < 0 || column >= columns_) return values;
  values.reserve(rows_.size());
  for (const Row& row : rows_) values.push_back(row.cells[column]);
  return values;
}

void KeywordListModel::remove_row(int row) {
  if (!valid_row(row)) return;
  // Flushing first makes shown_ equal size(), so the removed row is one the views know and shown_
  // can simply drop by one. Column 0 numbers are left as they were.
  flush_appends();
  beginRemoveRows(QModelIndex(), row, row);
  rows_.erase(rows_.begin() + row);
  --shown_;
  endRemoveRows();
  // The index is fixed after endRemoveRows(); rows behind row move up by one.
  index_remove_rows({row});
}

void KeywordListModel::remove_rows_renumber(std::vector<int> rows) {
  // Out-of-range rows are dropped and the rest sorted and de-duplicated, the same cleaning
  // KeywordRows::removable() does.
  std::erase_if(rows, [this](int row) { return !valid_row(row); });
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  flush_appends();

  // Runs of consecutive rows, removed from the last one backwards so that
  // the indexes of the runs still to go stay valid.
  std::vector<std::pair<int, int>> runs;
  for (int row : rows) {
    if (!runs.empty() && runs.back().second + 1 == row) {
      runs.back().second = row;
    } else {
      runs.emplace_back(row, row);
    }
  }
  // Above 32 runs, one reset replaces many remove signals: kept rows are moved into a new vector
  // in a single pass, and every view reads the model again.
  if (runs.size() > max_removal_runs) {
    beginResetModel();
    std::vector<Row> kept;
    kept.reserve(rows_.size() - rows.size());
    std::size_t next = 0;
    for (int i = 0; i < size(); ++i) {
      if (next < rows.size() && rows[next] == i) {
        ++next;
      } else {
        kept.push_back(std::move(rows_[i]));
      }
    }
    rows_ = std::move(kept);
    shown_ = size();
    endResetModel();
  } else {
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      beginRemoveRows(QModelIndex(), run->first, run->second);
      rows_.erase(rows_.begin() + run->first, rows_.begin() + run->second + 1);
      // shown_ equals size() after the flush, so it shrinks by each run's length, 3 for the run
      // (4,6).
      shown_ -= run->second - run->first + 1;
      endRemoveRows();
    }
  }
  // Rows before the first removed one keep their numbers. Removing {1,3} from rows numbered 1 to 5
  // leaves old rows 0, 2 and 4 at 0, 1 and 2, and renumbering from 1 makes their numbers 1, 2 and
  // 3.
  renumber_from(rows.front());
  index_remove_rows(rows);
}

void KeywordListModel::clear() {
  // Stopping the timer drops a pending flush; the rows it would have announced go with the reset.
  flush_timer_.stop();
  beginResetModel();
  rows_.clear();
  index_.clear();
  shown_ = 0;
  endResetModel();
}

int KeywordListModel::find(const Text& text) const {
  auto it = index_.find(text);
  return it == index_.end() || it->second.empty() ? -1 : it->second.front();
}

bool KeywordListModel::checked(int row) const { return valid_row(row) && rows_[row].checked; }

void KeywordListModel::set_checked(int row, bool checked) {
  if (!valid_row(row) || rows_[row].checked == checked) return;
  rows_[row].checked = checked;
  if (row < shown_) {
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
  }
}

void KeywordListModel::check_from(int first_checked) {
  for (int i = 0; i < size(); ++i) rows_[i].checked = i >= first_checked;
  // Every row gets its mark, but only the shown rows are announced, as one range over column 0.
  if (shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, 0), {Qt::CheckStateRole});
}

void KeywordListModel::flush_appends() {
  flush_timer_.stop();
  // Nothing to announce when no append has happened since the last flush.
  if (shown_ >= size()) return;
  // The rows are in place already; the views learn of them only now, and
  // until then rowCount() reports what they were told.
  beginInsertRows(QModelIndex(), shown_, size() - 1);
  shown_ = size();
  endInsertRows();
}

int KeywordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int KeywordListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant KeywordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_ || index.column() >= columns_) return {};
  const Row& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return qstring_from_text(row.cells[index.column()]);
    case Qt::CheckStateRole:
      // Check state exists only in column 0 and only for layouts with check boxes; it is returned
      // as the int of a Qt::CheckState.
      if (layout_.check_boxes && index.column() == 0) return static_cast<int>(row.checked ? Qt::Checked : Qt::Unchecked);
      return {};
    case Qt::TextAlignmentRole:
      return static_cast<int>((layout_.columns[index.column()].centred ? Qt::AlignHCenter : Qt::AlignLeft) |
                              Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant KeywordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columns_) return {};
  const ColumnLayout& column = layout_.columns[section];
  if (role == Qt::DisplayRole) return qstring_from_utf8(column.title);
  if (role == Qt::TextAlignmentRole) {
    return static_cast<int>((column.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
  }
  return {};
}

Qt::ItemFlags KeywordListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Only column 0 is user-checkable, matching data() and setData(); no cell is editable.
  if (layout_.check_boxes && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool KeywordListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Accepts only check-state changes to column 0 of a shown row in a check-box layout; it returns
  // true even when the mark already had that value.
  if (role != Qt::CheckStateRole || !layout_.check_boxes || !index.isValid() || index.column() != 0 ||
      index.row() >= shown_) {
    return false;
  }
  set_checked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

void KeywordListModel::index_add(const Text& key, int row) {
  std::vector<int>& holders = index_[key];
  // upper_bound keeps each row list ascending, which find() and the lower_bound in index_remove()
  // rely on; a keyword held by several rows has several entries.
  holders.insert(std::upper_bound(holders.begin(), holders.end(), row), row);
}

void KeywordListModel::index_remove(const Text& key, int row) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  std::vector<int>& holders = it->second;
  auto pos = std::lower_bound(holders.begin(), holders.end(), row);
  if (pos != holders.end() && *pos == row) holders.erase(pos);
  if (holders.empty()) index_.erase(it);
}

void KeywordListModel::index_remove_rows(const std::vector<int>& removed) {
  // Every row behind a removed one moves up by the number of removed rows
  // in front of it; no keyword is hashed again.
  for (auto it = index_.begin(); it != index_.end();) {
    std::vector<int>& holders = it->second;
    std::size_t kept = 0;
    for (int row : holders) {
      // Same shift as row_after_removal(): removed {2,5} sends row 6 to 4 and drops row 5.
      auto pos = std::lower_bound(removed.begin(), removed.end(), row);
      if (pos != removed.end() && *pos == row) continue;
      holders[kept++] = row - static_cast<int>(pos - removed.begin());
    }
    holders.resize(kept);
    it = holders.empty() ? index_.erase(it) : std::next(it);
  }
}

void KeywordListModel::renumber_from(int first) {
  for (int i = first; i < size(); ++i) rows_[i].cells[0] = std::to_string(i + 1);
  // Only rows the views know are announced; the others show their numbers when they are flushed.
  if (first < shown_) emit dataChanged(index(first, 0), index(shown_ - 1, 0), {Qt::DisplayRole});
}

}  // namespace vennorick
