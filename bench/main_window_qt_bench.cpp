// The result list of the real window (offscreen) holding 200,000 rows: how
// long a repaint of the view takes after a scroll, compared with the same
// list at 200 rows (a responsive list costs the same whatever its length),
// finding a row by its keyword, reading the whole column for an export, and
// deleting 1,000 scattered rows with renumbering.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

#include "app/qt_main_window.h"
#include "tests/support/session_lists.h"
#include "text/text_codec.h"

using namespace vennorick;

namespace {

constexpr ListId results = ListId::超级列表框_长尾关键字;

Text keyword(int i) { return gbk("手机壳 长尾关键字 ") + std::to_string(i); }

void fill(QtMainWindow& window, int rows) {
  for (int i = list_row_count(window.session(), results); i < rows; ++i) {
    list_append_numbered(window.session(), results, {keyword(i), gbk("百度"), gbk("手机")}, false);
  }
  QCoreApplication::processEvents();
}

// Mean milliseconds for one scroll step plus a full repaint of the view.
double scroll_and_paint_ms(QTableView* view, int steps) {
  QScrollBar* bar = view->verticalScrollBar();
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < steps; ++i) {
    bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / steps));
    QPixmap picture = view->grab();
    (void)picture;
  }
  return static_cast<double>(timer.nsecsElapsed()) / 1e6 / steps;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int big = argc > 1 ? std::atoi(argv[1]) : 200000;

  QtMainWindow window;
  window.dialogs().set_scripted(true);
  window.show();
  QCoreApplication::processEvents();
  auto* view = window.findChild<QTableView*>(QString::fromUtf8("超级列表框_长尾关键字"));

  fill(window, 200);
  const double small_paint = scroll_and_paint_ms(view, 50);

  QElapsedTimer timer;
  timer.start();
  fill(window, big);
  const double fill_s = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const double big_paint = scroll_and_paint_ms(view, 50);

  timer.restart();
  int found = 0;
  constexpr int finds = 100000;
  for (int i = 0; i < finds; ++i) found += list_find(window.session(), results, keyword((i * 7919) % big)) >= 0;
  const double find_us = static_cast<double>(timer.nsecsElapsed()) / 1e3 / finds;

  timer.restart();
  const std::vector<Text> column = list_column(window.session(), results, 1);
  const double column_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;

  std::vector<int> scattered;
  for (int i = 0; i < 1000; ++i) scattered.push_back(i * (big / 1000) + 3);
  timer.restart();
  list_delete_rows_renumber(window.session(), results, scattered);
  QCoreApplication::processEvents();
  const double delete_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;

  std::printf("result list of %d rows (offscreen, GUI thread)\n", big);
  std::printf("  appending %d rows:            %8.3f s  (%.0f rows/s)\n", big - 200, fill_s, (big - 200) / fill_s);
  std::printf("  scroll + repaint, 200 rows:    %8.3f ms\n", small_paint);
  std::printf("  scroll + repaint, %d rows: %8.3f ms  (ratio %.2f)\n", big, big_paint, big_paint / small_paint);
  std::printf("  list_find by keyword:          %8.3f us  (%d of %d found)\n", find_us, found, finds);
  std::printf("  whole column 1 read:           %8.3f ms  (%zu rows)\n", column_ms, column.size());
  std::printf("  delete 1000 scattered rows:    %8.3f ms  (renumbered, index moved up)\n", delete_ms);
  window.detach();
  return 0;
}
