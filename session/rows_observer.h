#pragma once
// RowsObserver: what a view of one of the session's lists is told as the
// list changes. The core changes the rows; a view (the window's list models)
// follows. Told on the thread that changes the list, the window's, after
// rows are added and around everything else, so a view can tell its own
// watchers before and after.

namespace vennorick {

class RowsObserver {
 public:
  virtual ~RowsObserver() = default;
  // Rows were added at the end; a view may take them in later, in batches,
  // but must have taken them in before any other change is told.
  virtual void rows_appended() {}
  // Rows first..last are about to go; then they have gone.
  virtual void rows_removing(int first, int last) {}
  virtual void rows_removed() {}
  // Any row may change or go (a clear, a scattered removal).
  virtual void resetting() {}
  virtual void reset() {}
  // Cells of rows first..last changed in column `column`, or their check
  // marks when marks.
  virtual void cells_changed(int first, int last, int column, bool marks) {}
};

}  // namespace vennorick
