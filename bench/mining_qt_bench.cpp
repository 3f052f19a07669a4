// Mining in depth through the real window (offscreen): a run of depth 3
// with every source ticked and the cap of new keywords at 1,000,000, set on
// the page 挖掘设置 and started with 开始搜索, from the click to the end of
// the run. Prints the keywords listed per second, the longest time the GUI
// thread kept its event loop from serving a 1 ms timer (goal: under 100 ms;
// the moments of the longest gaps, too), with the GUI thread's own processor
// time in each gap (on a loaded machine a gap is mostly the wait for a core),
// and the growth of resident memory per result row.
//
//   bench_mining_qt [SEEDS [CAP [DEPTH]]]      (default 10 seeds, 1000000, 3)
//
// With VENNORICK_REDIRECT set (`collection-speed --serve` prints it), the run
// goes to that nginx server with the seeds that tool writes ("种子N号"); its
// answers are made from the request, so every keyword asked gives new ones
// and the graph grows as deep as asked. Otherwise the tests' loopback
// services answer.

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "app/qt_main_window.h"
#include "net/http_request.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "tests/qt/serve_until.h"
#include "tests/support/session_lists.h"
#include "tests/support/suggestion_fixture.h"
#include "text/text_codec.h"

using namespace vennorick;

namespace {

std::string make_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vennorick-mining-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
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

// How long the GUI thread kept its event loop from a timer due every
// millisecond: the largest gaps between ticks, and when they came.
class StallMeter {
 public:
  struct Gap {
    double ms;      // wall-clock time between two ticks
    double cpu_ms;  // of it, the GUI thread's own processor time (the rest it waited for a core)
    double at_s;    // seconds after start()
    int rows;       // result rows listed then
  };

  explicit StallMeter(QtMainWindow& window) : window_(window) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    clock_.start();
    last_ = 0;
    last_cpu_ = thread_cpu_ns();
    gaps_.clear();
    timer_.start();
  }
  void stop() { timer_.stop(); }
  // The longest gaps, longest first (by wall-clock time, or by the GUI
  // thread's processor time).
  std::vector<Gap> longest(std::size_t n, bool by_cpu = false) const {
    std::vector<Gap> sorted = gaps_;
    std::sort(sorted.begin(), sorted.end(),
              [by_cpu](const Gap& a, const Gap& b) { return by_cpu ? a.cpu_ms > b.cpu_ms : a.ms > b.ms; });
    if (sorted.size() > n) sorted.resize(n);
    return sorted;
  }
  int over(double ms) const {
    return static_cast<int>(std::count_if(gaps_.begin(), gaps_.end(), [ms](const Gap& g) { return g.ms > ms; }));
  }

 private:
  static long long thread_cpu_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
  }
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    const long long cpu = thread_cpu_ns();
    const double gap = (now - last_) / 1e6;
    const double cpu_gap = (cpu - last_cpu_) / 1e6;
    last_ = now;
    last_cpu_ = cpu;
    // Only gaps that matter are kept (the ticks themselves are ~1 ms).
    if (gap >= 20) gaps_.push_back({gap, cpu_gap, now / 1e9, window_.session().results.size()});
  }

  QtMainWindow& window_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  long long last_cpu_ = 0;
  std::vector<Gap> gaps_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int seed_count = argc > 1 ? std::atoi(argv[1]) : 10;
  const int cap = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const int depth = argc > 3 ? std::atoi(argv[3]) : 3;
  http_global_init();
  QApplication app(argc, argv);

  const char* server = std::getenv("VENNORICK_REDIRECT");
  std::optional<test::SuggestionFixture> own_services;
  if (!server || !*server) {
    own_services.emplace();
    own_services->set_keep_requests(false);
  }

  const std::string dir = make_dir();
  double seconds = 0;
  int rows = 0;
  long before = 0, after = 0;
  std::size_t rows_bytes = 0, keyword_bytes = 0;
  std::map<int, int> per_level;
  std::vector<StallMeter::Gap> gaps, cpu_gaps;
  int gaps_over_50 = 0, gaps_over_100 = 0;
  {
    QtMainWindow window;
    MainController controller(window, ProgramPaths{dir, "vennorick", dir});
    AppFeaturesPtr features = wire_features(controller);
    window.dialogs().set_scripted(true);
    window.set_events(&controller);
    window.show();
    serve_until([&] { return controller.keyword_table() != nullptr; });

    for (int i = 0; i < seed_count; ++i) {
      list_append_numbered(window.session(), ListId::超级列表框_关键字, {gbk("种子") + std::to_string(i) + gbk("号")},
                           true);
    }
    window.findChild<QPushButton*>(object_name(Control::按钮_全选))->click();
    window.findChild<QSpinBox*>(QStringLiteral("数字框_挖掘深度"))->setValue(depth);
    window.findChild<QSpinBox*>(QStringLiteral("数字框_新关键字上限"))->setValue(cap);
    auto* start = window.findChild<QPushButton*>(object_name(Control::按钮_开始搜索));
    QCoreApplication::processEvents();

    StallMeter meter(window);
    before = resident_bytes();
    QElapsedTimer timer;
    timer.start();
    meter.start();
    start->click();
    serve_until([&] { return start->isEnabled(); });
    seconds = timer.nsecsElapsed() / 1e9;
    // The last batch reaches the view within its flush interval.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    meter.stop();
    after = resident_bytes();

    const ResultRows& results = window.session().results;
    rows = results.size();
    rows_bytes = results.memory_bytes();
    for (int r = 0; r < rows; ++r) {
      ++per_level[results.level(r)];
      keyword_bytes += results.keyword(r).size();
    }
    gaps = meter.longest(5);
    cpu_gaps = meter.longest(5, true);
    gaps_over_50 = meter.over(50);
    gaps_over_100 = meter.over(100);
    window.close();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  std::printf("mining run through the real window (offscreen): %d seeds x %d sources, depth %d, cap %d new keywords\n",
              seed_count, source_count, depth, cap);
  std::printf("  services: %s\n", own_services ? "the tests' loopback services" : server);
  std::printf("  run:            %8.3f s  %8d keywords listed  %9.0f keywords/s\n", seconds, rows, rows / seconds);
  std::printf("  per level:     ");
  for (const auto& [level, count] : per_level) std::printf("  level %d: %d", level, count);
  std::printf(
      "\n  GUI thread, longest gap between 1 ms timer ticks: %.1f ms (goal < 100 ms); gaps over 50 ms: %d, "
      "over 100 ms: %d\n",
      gaps.empty() ? 0.0 : gaps.front().ms, gaps_over_50, gaps_over_100);
  for (const StallMeter::Gap& gap : gaps) {
    std::printf("    %7.1f ms (GUI thread on a core %6.1f ms) at %7.2f s, %8d rows listed\n", gap.ms, gap.cpu_ms,
                gap.at_s, gap.rows);
  }
  std::printf("  GUI thread, most processor time spent between two ticks: %.1f ms (goal < 100 ms)\n",
              cpu_gaps.empty() ? 0.0 : cpu_gaps.front().cpu_ms);
  for (const StallMeter::Gap& gap : cpu_gaps) {
    std::printf("    %7.1f ms on a core (gap %7.1f ms) at %7.2f s, %8d rows listed\n", gap.cpu_ms, gap.ms, gap.at_s,
                gap.rows);
  }
  std::printf("  resident memory growth   %8.1f MB  (%.1f bytes per result row)\n", (after - before) / 1e6,
              rows ? static_cast<double>(after - before) / rows : 0.0);
  std::printf("  held by the rows          %8.1f MB  (%.1f bytes per row, keywords %.1f bytes on average)\n",
              rows_bytes / 1e6, rows ? static_cast<double>(rows_bytes) / rows : 0.0,
              rows ? static_cast<double>(keyword_bytes) / rows : 0.0);
  return rows > 0 ? 0 : 1;
}
