// Seed import into the real window (offscreen): a file of 100,000 lines with
// 10% of them repeats, then 200,000 lines, each into a fresh program, from
// the menu command to the completion notice. Prints both times and their
// ratio; goals: at most 2 s for 100,000 lines, at most 2.5 x for twice the
// lines (the repeat test uses the list's index, never a scan).

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>

#include "app/qt_main_window.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "tests/support/session_lists.h"
#include "text/text_codec.h"

namespace {

using namespace vennorick;

// lines keywords, the last tenth of them repeats of earlier ones, shuffled.
// Every keyword has the same length (17 bytes, as a seed of eight or nine
// Chinese characters has), so that both files differ only in their number of
// lines: with plain numbers the larger file's keywords would be longer and
// cross the length that strings keep without a heap allocation.
std::size_t write_seed_file(const std::string& path, int lines) {
  std::mt19937 random(7);
  const int distinct = lines - lines / 10;
  std::vector<std::string> all;
  all.reserve(lines);
  const std::string stem = gbk("长尾关键字");
  char number[16];
  for (int i = 0; i < distinct; ++i) {
    std::snprintf(number, sizeof number, "%07d", i);
    all.push_back(stem + number);
  }
  for (int i = distinct; i < lines; ++i) all.push_back(all[random() % distinct]);
  std::shuffle(all.begin(), all.end(), random);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : all) out << line << "\r\n";
  return static_cast<std::size_t>(distinct);
}

// One import through the menu into a fresh program; seconds until 导入完毕！.
double import_once(const std::string& dir, const std::string& file, int expected_rows) {
  QtMainWindow window;
  MainController controller{window, ProgramPaths{dir, "vennorick", dir}};
  AppFeaturesPtr features = wire_features(controller);
  window.dialogs().set_scripted(true);
  window.set_events(&controller);
  window.show();
  QApplication::processEvents();

  auto* menu = window.findChild<QMenu*>(QStringLiteral("cd1"));
  QAction* import_action = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QString::fromUtf8("导入关键字")) import_action = action;
  }
  window.dialogs().script_file_dialog(file);
  QElapsedTimer timer;
  timer.start();
  import_action->trigger();
  while (window.dialogs().tips().empty() && timer.elapsed() < 120000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const int rows = list_row_count(window.session(), ListId::超级列表框_关键字);
  if (rows != expected_rows) {
    std::fprintf(stderr, "imported %d rows, expected %d\n", rows, expected_rows);
    std::exit(1);
  }
  window.detach();
  features.reset();
  return seconds;
}

// Each import runs in a fresh process of its own, so that neither size
// profits from memory that an earlier import left mapped.
double import_in_child(const std::string& dir, const std::string& file, int rows) {
  const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --import '" + dir + "' '" + file + "' " +
                              std::to_string(rows) + " 2>/dev/null";
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) std::exit(1);
  double seconds = -1;
  if (std::fscanf(child, "%lf", &seconds) != 1) seconds = -1;
  if (::pclose(child) != 0 || seconds < 0) {
    std::fprintf(stderr, "the import of %s failed\n", file.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 5 && std::string(argv[1]) == "--import") {
    QApplication app(argc, argv);
    std::printf("%.6f\n", import_once(argv[2], argv[3], std::atoi(argv[4])));
    return 0;
  }

  std::string dir = "/tmp/vennorick-lists-qt-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  const std::string small = dir + "/seeds-100000.txt";
  const std::string large = dir + "/seeds-200000.txt";
  const int small_rows = static_cast<int>(write_seed_file(small, 100000));
  const int large_rows = static_cast<int>(write_seed_file(large, 200000));

  std::printf(
      "seed import into the window (offscreen), from the menu command to 导入完毕！,\n"
      "each in a fresh process\n");
  double t_small = 1e9;
  double t_large = 1e9;
  for (int round = 0; round < 3; ++round) {
    const double s = import_in_child(dir, small, small_rows);
    const double l = import_in_child(dir, large, large_rows);
    std::printf("  round %d: %.3f s, %.3f s\n", round + 1, s, l);
    t_small = std::min(t_small, s);
    t_large = std::min(t_large, l);
  }
  std::printf("  100,000 lines (10%% repeats): %.3f s  (best of 3; goal <= 2 s)\n", t_small);
  std::printf("  200,000 lines (10%% repeats): %.3f s  (best of 3)\n", t_large);
  std::printf("  ratio 200,000 / 100,000: %.2f  (goal <= 2.5)\n", t_large / t_small);
  std::filesystem::remove_all(dir);
  return 0;
}
