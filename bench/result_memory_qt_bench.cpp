// Memory of the real window (offscreen) holding 1,000,000 result rows, the
// rows handed over as a collection run hands them (batches of five from the
// run's sink, posted to the GUI thread): the growth of the process's
// resident memory per row, and what the rows themselves hold.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "app/qt_main_window.h"
#include "collect/source_catalogue.h"
#include "shell/window_run_sink.h"
#include "tests/support/session_lists.h"
#include "text/text_codec.h"

using namespace vennorick;

namespace {

long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;

  Session session(source_count);
  QtMainWindow window(session);
  window.dialogs().set_scripted(true);
  window.show();
  QCoreApplication::processEvents();
  WindowRunSink sink(window);

  const long before = resident_bytes();
  QElapsedTimer timer;
  timer.start();
  std::vector<Text> batch;
  for (int i = 0; i < rows; i += 5) {
    // A seed gives five suggestions per source, as a run against the
    // benchmark's services does.
    const Text seed = gbk("种子") + std::to_string(i / 110) + gbk("号");
    const SuggestionSource& source = source_catalogue()[static_cast<std::size_t>((i / 5) % 22)];
    batch.clear();
    for (int k = 0; k < 5; ++k) batch.push_back(seed + gbk(" 长尾词 ") + std::to_string(i + k));
    sink.rows_recorded(RecordedRows{batch, source, source_label(source), seed});
    if (i % 5000 == 0) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const long after = resident_bytes();
  const int listed = list_row_count(window.session(), ListId::超级列表框_长尾关键字);

  std::printf("result list of %d rows in the window (offscreen)\n", listed);
  std::printf("  handed over and listed in     %8.3f s\n", seconds);
  std::printf("  resident memory growth        %8.1f MB  (%.1f bytes per row)\n", (after - before) / 1e6,
              static_cast<double>(after - before) / listed);
  std::printf("  held by the rows themselves   %8.1f MB  (%.1f bytes per row, keyword %zu bytes)\n",
              session.results.memory_bytes() / 1e6, static_cast<double>(session.results.memory_bytes()) / listed,
              session.results.keyword(listed - 1).size());
  return listed == rows ? 0 : 1;
}
