/*
 * Keeps a Qt table model in step with either the seed list or the result rows, whichever
 * constructor was used. The list calls the RowsObserver methods, and each one becomes the matching
 * model signal. Appends only start the single-shot timer. flush_appends later reports every row
 * past shown_ in one insertion, and removals and cell changes run it first so that the row numbers
 * the views hold are current. For result rows, the level column is inserted or removed as
 * run_deep_ and deep_rows_ change. The destructor unhooks the model from its list.
 */
#include "app/keyword_list_model.h"

#include <algorithm>
#include <string>

#include "app/qt_text.h"

namespace vennorick {
namespace {

// Batches of appends reach the views at most this often.
constexpr int flush_interval_ms = 30;
// Leading and trailing blanks shown as "·", so that "手机 " and "手机" look
// different; only the display changes, never the rows.
QString with_visible_blanks(QString text) {
  // U+3000, the ideographic space, counts as a blank too.
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x3000); };
  const QChar dot(0x00B7);
  for (qsizetype i = 0; i < text.size() && blank(text[i]); ++i) text[i] = dot;
  // "  手机 " shows as "··手机·". An all-blank text is turned into dots by the first loop, so this
  // loop stops at once.
  for (qsizetype i = text.size() - 1; i >= 0 && blank(text[i]); --i) text[i] = dot;
  return text;
}

}  // namespace

KeywordListModel::KeywordListModel(const ListLayout& entry, QObject* parent)
    : QAbstractTableModel(parent), layout_(entry) {
  flush_timer_.setSingleShot(true);
  flush_timer_.setInterval(flush_interval_ms);
  connect(&flush_timer_, &QTimer::timeout, this, &KeywordListModel::flush_appends);
}

KeywordListModel::KeywordListModel(const ListLayout& entry, SeedList& seeds, QObject* parent)
    : KeywordListModel(entry, parent) {
  seeds_ = &seeds;
  // Rows already in the list count as told, so the views see them without waiting for a batch.
  shown_ = size();
  seeds.set_observer(this);
}

KeywordListModel::KeywordListModel(const ListLayout& entry, ResultRows& results, QObject* parent)
    : KeywordListModel(entry, parent) {
  results_ = &results;
  shown_ = size();
  results.set_observer(this);
}

KeywordListModel::~KeywordListModel() {
  if (seeds_) seeds_->set_observer(nullptr);
  if (results_) results_->set_observer(nullptr);
}

void KeywordListModel::rows_appended() {
  if (!flush_timer_.isActive()) flush_timer_.start();
  // Only the last row appended is checked. Once set, deep_rows_ stays set until a reset leaves the
  // list empty.
  if (results_ && !deep_rows_ && results_->level(results_->size() - 1) > 1) {
    deep_rows_ = true;
    show_levels();
  }
}

void KeywordListModel::set_run_deep(bool deep) {
  run_deep_ = deep;
  show_levels();
}

void KeywordListModel::show_levels() {
  if (!results_) return;
  const bool wanted = run_deep_ || deep_rows_;
  // Nothing changes, so no column signal is sent.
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

void KeywordListModel::rows_removing(int first, int last) {
  flush_appends();
  beginRemoveRows(QModelIndex(), first, last);
  // shown_ drops between begin and end, so rowCount already matches once the removal is done.
  shown_ -= last - first + 1;
}

void KeywordListModel::rows_removed() { endRemoveRows(); }

void KeywordListModel::resetting() {
  // Rows waiting for a batch are covered by the reset, which recounts shown_ from size().
  flush_timer_.stop();
  beginResetModel();
}

void KeywordListModel::reset() {
  shown_ = size();
  endResetModel();
  // The found-deep part is forgotten only when the list is cleared; run_deep_ can still keep the
  // column.
  if (results_ && size() == 0 && deep_rows_) {
    deep_rows_ = false;
    show_levels();
  }
}

void KeywordListModel::cells_changed(int first, int last, int column, bool marks) {
  flush_appends();
  // After the flush shown_ equals size(), so this only trims a range that runs past the end. With
  // 10 rows, 8..15 becomes 8..9, and 12..15 sends nothing.
  last = std::min(last, shown_ - 1);
  if (first > last) return;
  emit dataChanged(index(first, column), index(last, column), {marks ? Qt::CheckStateRole : Qt::DisplayRole});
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
      // Column 0 and the level column sort as numbers; text that is not a number sorts as 0.
      if (index.column() == 0 || (results_ && index.column() == ResultRows::level_column)) return text.toLongLong();
      return text;
    }
    case Qt::CheckStateRole:
      if (layout_.check_boxes && index.column() == 0) {
        return static_cast<int>(checked(index.row()) ? Qt::Checked : Qt::Unchecked);
      }
      return {};
    case Qt::TextAlignmentRole:
      // index.column() is below columns(), which was checked above.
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
  // The mark is stored in the list; checked() reads it back from there.
  seeds_->set_checked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

}  // namespace vennorick
