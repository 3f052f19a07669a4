// Combination output speed and memory: lists of 1,000 x 100 x 100 segments
// (ten million lines, about 140 MB) through the combination command into a
// file, against the floor of writing the same number of bytes with one plain
// write loop, and Python's itertools.product as a reference when python3 is
// there. Prints the figures; goals: at most 2 x the floor, peak memory under
// 64 MB.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lists/combination_command.h"
#include "lists/combination_generator.h"
#include "tests/support/memory_window.h"
#include "text/text_codec.h"

namespace {

using namespace vennorick;
using Clock = std::chrono::steady_clock;

// Elapsed seconds on the steady clock, as a fractional double.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ru_maxrss is the peak resident size so far, in kilobytes on Linux. It never decreases, so a
// reading after the runs covers all of them.
long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Box texts: "款000" .. "款999", "00色" .. "99色", "00" .. "99"; separator " ".
std::string box_text(int count, const std::string& before, const std::string& after, int digits) {
  // For example, box_text(3, "a", "", 3) gives "a000\r\na001\r\na002": each number is zero-padded
  // to the given number of digits, with no separator after the last line.
  std::string text;
  char number[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "%0*d", digits, i);
    text += before + number + after;
    if (i + 1 < count) text += "\r\n";
  }
  return text;
}

// Counts what it is given and keeps nothing.
class DiscardingSink : public ByteSink {
 public:
  // Always returns true, so generation runs to the end.
  bool write(std::string_view bytes) override {
    size += bytes.size();
    return true;
  }
  std::size_t size = 0;
};

// Forming the lines alone, without the file system.
double run_generator_only() {
  // Only the first three lists are filled; any further entries keep their default value.
  std::array<SegmentList, segment_box_count> lists;
  lists[0] = split_segments(box_text(1000, gbk("款"), "", 3));
  lists[1] = split_segments(box_text(100, "", gbk("色"), 2));
  lists[2] = split_segments(box_text(100, "", "", 2));
  DiscardingSink sink;
  auto start = Clock::now();
  // Building the lists happens before the clock starts, so only the line generation is timed.
  generate_combinations(combination_chain(lists), " ", sink);
  return seconds_since(start);
}

double run_command(const std::string& path) {
  // The three boxes and the separator get the same texts as in run_generator_only. The save dialog
  // is scripted with path before the command starts.
  MemoryWindow window;
  window.set_text(segment_box(1), box_text(1000, gbk("款"), "", 3));
  window.set_text(segment_box(2), box_text(100, "", gbk("色"), 2));
  window.set_text(segment_box(3), box_text(100, "", "", 2));
  window.set_text(Control::编辑框_分隔符, " ");
  CombinationCommand command(window);
  window.script_file_dialog(path);
  auto start = Clock::now();
  command.start();
  // The command counts as finished at its first tip. If that takes more than five minutes, the
  // whole benchmark exits.
  if (!window.wait_for_tips(1, std::chrono::minutes(5))) {
    std::fprintf(stderr, "the combination did not finish\n");
    std::exit(1);
  }
  return seconds_since(start);
}

// The floor: the same number of bytes in 4 MiB writes, then fsync, as the
// command's file writer does.
double run_floor(const std::string& path, std::size_t bytes) {
  // Each block is 4 << 20 = 4,194,304 bytes.
  std::vector<char> block(std::size_t{4} << 20, 'x');
  auto start = Clock::now();
  // Opening the file is timed too.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::exit(1);
  std::size_t left = bytes;
  while (left > 0) {
    // For example, 140,000,000 bytes take 33 full blocks (138,412,032 bytes) and then one write of
    // 1,587,968 bytes.
    std::size_t n = std::min(left, block.size());
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::exit(1);
    left -= n;
  }
  ::fsync(fd);
  ::close(fd);
  return seconds_since(start);
}

double run_python(const std::string& path) {
  // The output path is pasted between single quotes in the script text.
  std::string script =
      "import itertools\n"
      "a=[('款%03d' % i).encode('gbk') for i in range(1000)]\n"
      "b=[('%02d色' % i).encode('gbk') for i in range(100)]\n"
      "c=[('%02d' % i).encode('gbk') for i in range(100)]\n"
      "with open('" +
      path +
      "','wb',buffering=1<<22) as f:\n"
      "    f.writelines(x+b' '+y+z+b'\\r\\n' for x,y,z in itertools.product(a,b,c))\n"
      "    f.flush()\n"
      "    import os; os.fsync(f.fileno())\n";
  std::string script_path = path + ".py";
  if (FILE* f = std::fopen(script_path.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  auto start = Clock::now();
  int rc = std::system(("python3 " + script_path).c_str());
  double t = seconds_since(start);
  std::filesystem::remove(script_path);
  // A failed python3 run, or a failure to start it, returns -1, and main then prints no reference.
  return rc == 0 ? t : -1;
}

}  // namespace

int main() {
  // mkdtemp replaces the XXXXXX in place, so the string itself must stay writable.
  std::string dir = "/tmp/vennorick-lists-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  const std::string out = dir + "/combined.txt";
  const std::string floor_file = dir + "/floor.txt";

  long rss_before = peak_rss_kib();
  double command_best = 1e9;
  double floor_best = 1e9;
  std::uintmax_t bytes = 0;
  // Each round takes the floor's byte count from the command's own output and keeps the best of
  // three times. Files are deleted between rounds.
  for (int round = 0; round < 3; ++round) {
    command_best = std::min(command_best, run_command(out));
    bytes = std::filesystem::file_size(out);
    std::filesystem::remove(out);
    floor_best = std::min(floor_best, run_floor(floor_file, bytes));
    std::filesystem::remove(floor_file);
  }
  // This reading comes before run_generator_only and the python3 reference run, so its peak leaves
  // both out.
  long rss_after = peak_rss_kib();

  std::printf("combination 1000 x 100 x 100 = 10,000,000 lines, %.1f MB\n", bytes / 1e6);
  std::printf("  command (generate, stream, fsync, rename): %.3f s  (%.0f MB/s)\n", command_best,
              bytes / 1e6 / command_best);
  std::printf("  forming the lines alone (no file): %.3f s\n", run_generator_only());
  std::printf("  floor (one write loop of the same bytes, fsync): %.3f s  (%.0f MB/s)\n", floor_best,
              bytes / 1e6 / floor_best);
  std::printf("  ratio command / floor: %.2f  (goal <= 2)\n", command_best / floor_best);
  std::printf("  peak memory (ru_maxrss): %.1f MB, %.1f MB before the runs  (goal < 64 MB)\n", rss_after / 1024.0,
              rss_before / 1024.0);

  // The shell's command -v decides whether python3 is on the PATH.
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
    double python = run_python(dir + "/python.txt");
    if (python >= 0) {
      std::printf("  reference: python3 itertools.product, same lines: %.3f s  (%.1f x the command)\n", python,
                  python / command_best);
    }
    std::filesystem::remove(dir + "/python.txt");
  } else {
    std::printf("  reference: python3 not found\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
