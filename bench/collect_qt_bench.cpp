// Collection speed through the real window (offscreen): the run of
// 2,000 seeds x 22 sources against the loopback services from the start
// button to the last result row, against the anchor (the same requests by
// one libcurl multi loop, 30 in flight; goal: at most 2x), and appending
// result rows through the window from a worker thread: one row a call, and
// one answer's rows handed over at a time as collection tasks do (goal: at
// least 20,000 rows/s).
//
// With VENNORICK_REDIRECT set (`collection-speed --serve` prints it), the run
// and the anchor go to that server instead of the tests' loopback services,
// with the seeds that tool writes ("种子N号").

#include <stdlib.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include "app/qt_main_window.h"
#include "bench/collect_anchor.h"
#include "net/http_request.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "tests/qt/serve_until.h"
#include "tests/support/session_lists.h"
#include "tests/support/suggestion_fixture.h"

using namespace vennorick;

namespace {

std::string make_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vennorick-qt-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

QString object_name(Control control) {
  const std::string_view name = form_name(control);
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Runs the event loop, as the program does, until done() holds: calls of
// workers are served the moment they arrive. A benchmark waits as long as
// it takes.
template <typename Done>
void serve_until(Done done) {
  test::serve_until(done, std::numeric_limits<int>::max());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int seeds_wanted = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rows_wanted = argc > 2 ? std::atoi(argv[2]) : 100000;
  http_global_init();
  QApplication app(argc, argv);

  const char* server = std::getenv("VENNORICK_REDIRECT");
  std::optional<test::SuggestionFixture> own_services;
  std::vector<std::string> seeds;
  if (server && *server) {
    for (int i = 0; i < seeds_wanted; ++i) seeds.push_back("种子" + std::to_string(i) + "号");
  } else {
    own_services.emplace();
    own_services->set_keep_requests(false);
    seeds = bench::bench_seeds(seeds_wanted);
  }
  const std::string base = own_services ? own_services->base_url() : std::string(server);
  const std::vector<bench::AnchorRequest> requests = bench::anchor_requests(seeds, base);
  bench::run_anchor(std::vector<bench::AnchorRequest>(requests.begin(), requests.begin() + 600), 30);
  if (own_services) own_services->clear();
  const double anchor = bench::run_anchor(requests, 30);

  const std::string dir = make_dir();
  double run = 0;
  int run_requests = 0, rows = 0;
  double append_seconds = 0, batch_append_seconds = 0, gui_append_seconds = 0, box_read_seconds = 0;
  constexpr std::size_t answer_rows = 10;
  {
    QtMainWindow window;
    MainController controller(window, ProgramPaths{dir, "vennorick", dir});
    AppFeaturesPtr features = wire_features(controller);
    window.dialogs().set_scripted(true);
    window.set_events(&controller);
    window.show();
    serve_until([&] { return controller.keyword_table() != nullptr; });

    for (const std::string& seed : seeds)
      list_append_numbered(window.session(), ListId::超级列表框_关键字, {gbk(seed)}, true);
    auto* start = window.findChild<QPushButton*>(object_name(Control::按钮_开始搜索));
    auto* all = window.findChild<QPushButton*>(object_name(Control::按钮_全选));
    all->click();

    if (own_services) own_services->clear();
    QElapsedTimer timer;
    timer.start();
    start->click();
    serve_until([&] { return start->isEnabled(); });
    run = timer.nsecsElapsed() / 1e9;
    run_requests = own_services ? own_services->total_requests() : static_cast<int>(requests.size());
    rows = list_row_count(window.session(), ListId::超级列表框_长尾关键字);

    // Rows handed from another thread to the GUI thread one at a time.
    list_clear(window.session(), ListId::超级列表框_长尾关键字);
    timer.restart();
    std::thread worker([&] {
      const Text label = gbk("百度"), seed = gbk("连衣裙");
      for (int i = 0; i < rows_wanted; ++i) {
        window.post([&window, keyword = gbk("连衣裙 ") + std::to_string(i), label, seed] {
          window.session().results.append(keyword, label, seed);
        });
      }
    });
    serve_until([&] { return list_row_count(window.session(), ListId::超级列表框_长尾关键字) == rows_wanted; });
    worker.join();
    append_seconds = timer.nsecsElapsed() / 1e9;

    // As a collection task records them: the new rows of one answer (ten
    // suggestions, as a service typically gives) handed over in one step,
    // until the window holds them all.
    list_clear(window.session(), ListId::超级列表框_长尾关键字);
    timer.restart();
    std::thread batcher([&] {
      const Text label = gbk("百度"), seed = gbk("连衣裙");
      std::vector<Text> batch;
      for (int i = 0; i < rows_wanted; ++i) {
        batch.push_back(gbk("连衣裙 ") + std::to_string(i));
        if (batch.size() == answer_rows || i + 1 == rows_wanted) {
          window.post([&window, batch, label, seed] {
            for (const Text& keyword : batch) window.session().results.append(keyword, label, seed);
          });
          batch.clear();
        }
      }
    });
    serve_until([&] { return list_row_count(window.session(), ListId::超级列表框_长尾关键字) == rows_wanted; });
    batcher.join();
    batch_append_seconds = timer.nsecsElapsed() / 1e9;

    // A task reads each source's box as it reaches it: 22 reads per seed.
    std::atomic<bool> read{false};
    timer.restart();
    std::thread reader([&] {
      for (int i = 0; i < rows_wanted; ++i) (void)window.is_checked(source_box(1 + i % source_count));
      read = true;
    });
    serve_until([&] { return read.load(); });
    reader.join();
    box_read_seconds = timer.nsecsElapsed() / 1e9;

    list_clear(window.session(), ListId::超级列表框_长尾关键字);
    timer.restart();
    for (int i = 0; i < rows_wanted; ++i) {
      list_append_numbered(window.session(), ListId::超级列表框_长尾关键字,
                           {gbk("连衣裙 ") + std::to_string(i), gbk("百度"), gbk("连衣裙")}, false);
    }
    QCoreApplication::processEvents();
    gui_append_seconds = timer.nsecsElapsed() / 1e9;
    window.close();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  std::printf("collection run, real window (offscreen): %d seeds x %d sources\n", seeds_wanted, source_count);
  std::printf("  run:    %8.3f s  %6d requests  %9.0f requests/s  %d result rows\n", run, run_requests,
              run_requests / run, rows);
  std::printf("  anchor: %8.3f s  %6zu requests  %9.0f requests/s  (libcurl multi, 30 in flight)\n", anchor,
              requests.size(), requests.size() / anchor);
  std::printf("  ratio run/anchor: %.2f (goal <= 2)\n", run / anchor);
  std::printf("result rows through the window: %d rows\n", rows_wanted);
  std::printf("  from a worker thread, one row handed over at a time:          %9.0f rows/s\n",
              rows_wanted / append_seconds);
  std::printf("  from a worker thread, %zu rows handed over at a time (a run): %9.0f rows/s (goal >= 20000)\n",
              answer_rows, rows_wanted / batch_append_seconds);
  std::printf("  on the GUI thread:                                            %9.0f rows/s\n",
              rows_wanted / gui_append_seconds);
  std::printf("check box reads from a worker thread: %9.0f reads/s\n", rows_wanted / box_read_seconds);
  return run_requests == static_cast<int>(requests.size()) ? 0 : 1;
}
