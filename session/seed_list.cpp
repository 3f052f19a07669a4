/*
 * Keeps the seed rows in a KeywordRows behind a mutex, so that collection tasks on other threads
 * can read them while the window's thread edits them. Every edit goes through change, which holds
 * the lock only while its lambda runs on the rows. Observer calls for appends, cell edits and
 * checks come after change returns, so they run outside the lock. Removals are reported run by run
 * through ObserverRemoval, or as a single reset when there are many runs.
 */
#include "session/seed_list.h"

#include <utility>

namespace vennorick {

namespace {

// Removing more separate runs of rows than this tells a view to start
// over, rather than to move the rows behind each run once per run.
constexpr std::size_t max_removal_runs = 32;

}  // namespace

// Tells the observer of each run of rows as it goes.
class SeedList::ObserverRemoval : public KeywordRows::RemovalObserver {
 public:
  explicit ObserverRemoval(RowsObserver& observer) : observer_(observer) {}
  // Both calls come from inside remove_rows, while change still holds the lock, so the observer
  // hears of each run before and after it goes.
  void before_run(int first, int last) override { observer_.rows_removing(first, last); }
  void after_run() override { observer_.rows_removed(); }

 private:
  RowsObserver& observer_;
};

int SeedList::seed_count() const {
  std::lock_guard hold(mutex_);
  return rows_.size();
}

Text SeedList::seed(int row) const {
  std::lock_guard hold(mutex_);
  return rows_.cell(row, 1);
}

// Compares the size after the append with the size taken before it, so an append_unique that found
// every keyword already present tells the observer nothing.
void SeedList::appended(int before) {
  if (observer_ && rows_.size() > before) observer_->rows_appended();
}

int SeedList::append(std::vector<Text> cells, bool checked) {
  const int before = rows_.size();
  const int row = change([&](KeywordRows& r) { return r.append(std::move(cells), checked); });
  appended(before);
  return row;
}

int SeedList::append_numbered(const std::vector<Text>& cells, bool checked) {
  const int before = rows_.size();
  const int row = change([&](KeywordRows& r) { return r.append_numbered(cells, checked); });
  appended(before);
  return row;
}

int SeedList::append_unique(const std::vector<Text>& keywords) {
  const int before = rows_.size();
  const int added = change([&](KeywordRows& r) { return r.append_unique(keywords); });
  appended(before);
  return added;
}

void SeedList::set_cell(int row, int column, const Text& text) {
  if (change([&](KeywordRows& r) { return r.set_cell(row, column, text); }) && observer_)
    observer_->cells_changed(row, row, column, false);
}

void SeedList::remove_row(int row) {
  if (!rows_.valid_row(row)) return;
  if (!observer_) return change([&](KeywordRows& r) { r.remove_rows({row}); });
  ObserverRemoval told(*observer_);
  change([&](KeywordRows& r) { r.remove_rows({row}, &told); });
}

void SeedList::remove_rows_renumber(std::vector<int> rows) {
  rows = rows_.removable(std::move(rows));
  if (rows.empty()) return;
  std::size_t runs = 1;
  // Counts runs of consecutive indexes: {2,3,4,7,9} breaks before 7 and before 9, so runs is 3.
  for (std::size_t i = 1; i < rows.size(); ++i) runs += rows[i] != rows[i - 1] + 1;
  if (!observer_) {
    change([&](KeywordRows& r) { r.remove_rows(rows); });
  } else if (runs > max_removal_runs) {
    observer_->resetting();
    change([&](KeywordRows& r) { r.remove_rows(rows); });
    observer_->reset();
  } else {
    ObserverRemoval told(*observer_);
    change([&](KeywordRows& r) { r.remove_rows(rows, &told); });
  }
  // Renumbering waits until every removal is done: with 10 rows and {2,3} removed, rows 2 to 7 get
  // new numbers and the observer hears of column 0 for rows 2 to 7.
  change([&](KeywordRows& r) { r.renumber_from(rows.front()); });
  // Skipped when the removed rows were the last ones, since no row remains behind the first of
  // them.
  if (observer_ && rows.front() < rows_.size()) observer_->cells_changed(rows.front(), rows_.size() - 1, 0, false);
}

void SeedList::clear() {
  if (observer_) observer_->resetting();
  change([](KeywordRows& r) { r.clear(); });
  if (observer_) observer_->reset();
}

void SeedList::set_checked(int row, bool checked) {
  if (change([&](KeywordRows& r) { return r.set_checked(row, checked); }) && observer_)
    observer_->cells_changed(row, row, 0, true);
}

void SeedList::check_from(int first_checked) {
  change([&](KeywordRows& r) { r.check_from(first_checked); });
  if (observer_ && rows_.size() > 0) observer_->cells_changed(0, rows_.size() - 1, 0, true);
}

}  // namespace vennorick
