#include "app/keyword_list_model.h"

#include <algorithm>
#include <string>

#include "app/qt_text.h"

namespace vennorick {
namespace {

// Batches of appends reach the views at most this often.
constexpr int flush_interval_ms = 30;
// Removing more separate runs of rows than this resets the views instead of
// moving the rows behind each run once per run.
constexpr std::size_t max_removal_runs = 32;

// A level cell as a number; 1 when it names none.
int level_of(std::string_view cell) {
  int level = 0;
  for (char c : cell) {
    if (c < '0' || c > '9' || level > 1000) return 1;
    level = level * 10 + (c - '0');
  }
  return level > 0 ? level : 1;
}

// Leading and trailing blanks shown as "·", so that "手机 " and "手机" look
// different; only the display changes, never the rows.
QString with_visible_blanks(QString text) {
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x3000); };
  const QChar dot(0x00B7);
  for (qsizetype i = 0; i < text.size() && blank(text[i]); ++i) text[i] = dot;
  for (qsizetype i = text.size() - 1; i >= 0 && blank(text[i]); --i) text[i] = dot;
  return text;
}

}  // namespace

// Tells the views of each run of rows as it goes.
class KeywordListModel::ViewRemoval : public KeywordRows::RemovalObserver {
 public:
  explicit ViewRemoval(KeywordListModel& model) : model_(model) {}
  void before_run(int first, int last) override {
    model_.beginRemoveRows(QModelIndex(), first, last);
    model_.shown_ -= last - first + 1;
  }
  void after_run() override { model_.endRemoveRows(); }

 private:
  KeywordListModel& model_;
};

KeywordListModel::KeywordListModel(const ListLayout& entry, QObject* parent)
    : QAbstractTableModel(parent), layout_(entry), own_rows_(static_cast<int>(entry.columns.size())) {
  flush_timer_.setSingleShot(true);
  flush_timer_.setInterval(flush_interval_ms);
  connect(&flush_timer_, &QTimer::timeout, this, &KeywordListModel::flush_appends);
}

KeywordListModel::KeywordListModel(const ListLayout& entry, SeedList& seeds, QObject* parent)
    : KeywordListModel(entry, parent) {
  seeds_ = &seeds;
}

KeywordListModel::KeywordListModel(const ListLayout& entry, ResultRows& results, QObject* parent)
    : KeywordListModel(entry, parent) {
  results_ = &results;
}

void KeywordListModel::appended() {
  if (shown_ < size() && !flush_timer_.isActive()) flush_timer_.start();
}

void KeywordListModel::appended_level(int level) {
  if (level <= 1 || deep_rows_) return;
  deep_rows_ = true;
  show_levels();
}

void KeywordListModel::set_run_deep(bool deep) {
  run_deep_ = deep;
  show_levels();
}

void KeywordListModel::show_levels() {
  if (!results_) return;
  const bool wanted = run_deep_ || deep_rows_;
  if (wanted == levels_shown_) return;
  if (wanted) {
    beginInsertColumns(QModelIndex(), ResultRows::level_column, ResultRows::level_column);
    levels_shown_ = true;
    endInsertColumns();
  } else {
    beginRemoveColumns(QModelIndex(), ResultRows::level_column, ResultRows::level_column);
    levels_shown_ = false;
    endRemoveColumns();
  }
}

int KeywordListModel::append(std::vector<Text> cells, bool checked) {
  if (results_) {
    cells.resize(ResultRows::columns);
    const int level = level_of(cells[ResultRows::level_column]);
    const int row = results_->append(cells[1], cells[2], cells[3], level);
    appended();
    appended_level(level);
    return row;
  }
  const int row = change([&](KeywordRows& r) { return r.append(std::move(cells), checked); });
  appended();
  return row;
}

int KeywordListModel::append_numbered(const std::vector<Text>& cells, bool checked) {
  if (results_) {
    auto at = [&](std::size_t i) { return i < cells.size() ? std::string_view(cells[i]) : std::string_view(); };
    // cells: keyword, source, seed, and the level when a run names it.
    const int level = level_of(at(3));
    const int row = results_->append(at(0), at(1), at(2), level);
    appended();
    appended_level(level);
    return row;
  }
  const int row = change([&](KeywordRows& r) { return r.append_numbered(cells, checked); });
  appended();
  return row;
}

int KeywordListModel::append_unique(const std::vector<Text>& keywords) {
  if (results_) {
    int added = 0;
    for (const Text& keyword : keywords) {
      if (results_->find(keyword) >= 0) continue;
      results_->append(keyword, {}, {});
      ++added;
    }
    appended();
    return added;
  }
  const int added = change([&](KeywordRows& r) { return r.append_unique(keywords); });
  appended();
  return added;
}

void KeywordListModel::set_cell(int row, int column, const Text& text) {
  if (results_) return;
  if (change([&](KeywordRows& r) { return r.set_cell(row, column, text); }) && row < shown_) {
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
  }
}

void KeywordListModel::remove_row(int row) {
  if (results_) return remove_rows_renumber({row});
  if (!rows().valid_row(row)) return;
  flush_appends();
  ViewRemoval views(*this);
  change([&](KeywordRows& r) { return r.remove_rows({row}, &views); });
}

void KeywordListModel::remove_rows_renumber(std::vector<int> rows) {
  if (results_) return remove_result_rows(std::move(rows));
  rows = this->rows().removable(std::move(rows));
  if (rows.empty()) return;
  flush_appends();
  std::size_t runs = 1;
  for (std::size_t i = 1; i < rows.size(); ++i) runs += rows[i] != rows[i - 1] + 1;
  if (runs > max_removal_runs) {
    beginResetModel();
    change([&](KeywordRows& r) { return r.remove_rows(rows); });
    shown_ = size();
    endResetModel();
  } else {
    ViewRemoval views(*this);
    change([&](KeywordRows& r) { return r.remove_rows(rows, &views); });
  }
  renumber_from(rows.front());
}

void KeywordListModel::remove_result_rows(std::vector<int> rows) {
  std::erase_if(rows, [this](int row) { return !results_->valid_row(row); });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) return;
  flush_appends();
  // The numbers of every row behind the first removed one change too.
  beginResetModel();
  results_->remove_rows(rows);
  shown_ = size();
  endResetModel();
}

void KeywordListModel::clear() {
  flush_timer_.stop();
  beginResetModel();
  if (results_) {
    results_->clear();
  } else {
    change([&](KeywordRows& r) { return r.clear(); });
  }
  shown_ = 0;
  endResetModel();
  deep_rows_ = false;
  show_levels();
}

void KeywordListModel::set_checked(int row, bool checked) {
  if (results_) return;
  if (change([&](KeywordRows& r) { return r.set_checked(row, checked); }) && row < shown_) {
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
  }
}

void KeywordListModel::check_from(int first_checked) {
  if (results_) return;
  change([&](KeywordRows& r) { return r.check_from(first_checked); });
  if (shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, 0), {Qt::CheckStateRole});
}

void KeywordListModel::flush_appends() {
  flush_timer_.stop();
  if (shown_ >= size()) return;
  // The rows are in place already; the views learn of them only now, and
  // until then rowCount() reports what they were told.
  beginInsertRows(QModelIndex(), shown_, size() - 1);
  shown_ = size();
  endInsertRows();
}

int KeywordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int KeywordListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns(); }

QVariant KeywordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_ || index.column() >= columns()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return with_visible_blanks(qstring_from_text(cell(index.row(), index.column())));
    case Qt::ToolTipRole:
      // The whole text, however narrow the column.
      if (index.column() == 0) return {};
      return qstring_from_text(cell(index.row(), index.column()));
    case sort_role: {
      const QString text = qstring_from_text(cell(index.row(), index.column()));
      if (index.column() == 0 || (results_ && index.column() == ResultRows::level_column)) return text.toLongLong();
      return text;
    }
    case Qt::CheckStateRole:
      if (layout_.check_boxes && index.column() == 0) {
        return static_cast<int>(checked(index.row()) ? Qt::Checked : Qt::Unchecked);
      }
      return {};
    case Qt::TextAlignmentRole:
      return static_cast<int>((layout_.columns[index.column()].centred ? Qt::AlignHCenter : Qt::AlignLeft) |
                              Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant KeywordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columns()) return {};
  const ColumnLayout& column = layout_.columns[section];
  if (role == Qt::DisplayRole) return qstring_from_utf8(column.title);
  // A first click on a header sorts ascending.
  if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
  if (role == Qt::TextAlignmentRole) {
    return static_cast<int>((column.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
  }
  return {};
}

Qt::ItemFlags KeywordListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (layout_.check_boxes && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool KeywordListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !layout_.check_boxes || !index.isValid() || index.column() != 0 ||
      index.row() >= shown_) {
    return false;
  }
  set_checked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

void KeywordListModel::renumber_from(int first) {
  change([&](KeywordRows& r) { return r.renumber_from(first); });
  if (first < shown_) emit dataChanged(index(first, 0), index(shown_ - 1, 0), {Qt::DisplayRole});
}

}  // namespace vennorick
