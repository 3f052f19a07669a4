// The keyword store under a long collection run: 1,000,000 distinct
// keywords, each tested and then recorded inside the one open transaction of
// a file database, then 1,000,000 lookups of present keywords. The same work
// against std::unordered_set is printed as the floor.
//
// bench_store [COUNT [SQL]]: COUNT keywords (1000000); SQL, when given, runs
// on the connection before the keywords go in, for trying other settings
// (for example "PRAGMA cache_size = -2000", SQLite's default).

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/keyword_table.h"
#include "store/sqlite_db.h"
#include "text/text_codec.h"

using namespace vennorick;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time of this thread (user and system): what the work costs, apart
// from the time other processes of a busy machine take.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Distinct keywords in no particular order, shaped like suggestions:
// a GBK word, a scrambled number, sometimes a trailing word.
std::vector<Text> make_keywords(std::size_t count) {
  const std::vector<Text> heads = {gbk("手机"),      gbk("连衣裙"), gbk("笔记本电脑"),
                                   gbk("运动鞋 男"), "iphone 15 ",  gbk("儿童 玩具")};
  const std::vector<Text> tails = {"", gbk(" 价格"), gbk(" 怎么样"), " pro", gbk(" 官方旗舰店")};
  std::vector<Text> keywords;
  keywords.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t scrambled = static_cast<std::uint32_t>(i) * 2654435761u;  // a bijection
    keywords.push_back(heads[i % heads.size()] + std::to_string(scrambled) + tails[(i / 7) % tails.size()]);
  }
  return keywords;
}

struct Figures {
  double first_half = 0;
  double second_half = 0;
  double lookups = 0;
  double first_half_cpu = 0;
  double second_half_cpu = 0;
  double lookups_cpu = 0;
  std::size_t unseen_in_lookup = 0;
};

template <class Seen, class Record>
Figures run(const std::vector<Text>& keywords, const std::vector<std::size_t>& lookup_order, Seen seen, Record record) {
  Figures f;
  const std::size_t half = keywords.size() / 2;
  auto start = Clock::now();
  double cpu = thread_cpu_seconds();
  for (std::size_t i = 0; i < half; ++i)
    if (!seen(keywords[i])) record(keywords[i]);
  f.first_half = seconds_since(start);
  f.first_half_cpu = thread_cpu_seconds() - cpu;
  start = Clock::now();
  cpu = thread_cpu_seconds();
  for (std::size_t i = half; i < keywords.size(); ++i)
    if (!seen(keywords[i])) record(keywords[i]);
  f.second_half = seconds_since(start);
  f.second_half_cpu = thread_cpu_seconds() - cpu;
  start = Clock::now();
  cpu = thread_cpu_seconds();
  for (std::size_t i : lookup_order)
    if (!seen(keywords[i])) ++f.unseen_in_lookup;
  f.lookups = seconds_since(start);
  f.lookups_cpu = thread_cpu_seconds() - cpu;
  return f;
}

void print(const char* name, const Figures& f, std::size_t n) {
  const double per = 1e6 / static_cast<double>(n);
  std::printf("%s\n", name);
  std::printf("  wall: %7.3f us/pair (halves %.2f s, %.2f s, ratio %.2f)  %7.3f us/lookup\n",
              (f.first_half + f.second_half) * per, f.first_half, f.second_half, f.second_half / f.first_half,
              f.lookups * per);
  std::printf("  cpu:  %7.3f us/pair (halves %.2f s, %.2f s, ratio %.2f)  %7.3f us/lookup%s\n",
              (f.first_half_cpu + f.second_half_cpu) * per, f.first_half_cpu, f.second_half_cpu,
              f.second_half_cpu / f.first_half_cpu, f.lookups_cpu * per, f.unseen_in_lookup ? "  LOOKUPS MISSED" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 1000000;
  std::string folder = (std::filesystem::temp_directory_path() / "vennorick-store-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }

  const std::vector<Text> keywords = make_keywords(n);
  std::vector<std::size_t> lookup_order(n);
  for (std::size_t i = 0; i < n; ++i) lookup_order[i] = i;
  std::shuffle(lookup_order.begin(), lookup_order.end(), std::mt19937_64(42));

  // As the program sets it up at start.
  SqliteDb db;
  const Text path = folder + "/zerbo.db";
  if (open_keyword_store(db, path) != KeywordStoreSetup::ready) {
    std::fprintf(stderr, "cannot set up the database in %s\n", folder.c_str());
    return 1;
  }
  KeywordTable table(db);
  table.keyword_seen("");  // prepares the statements and the table's own settings
  if (argc > 2 && !db.execute(argv[2])) std::fprintf(stderr, "extra statement failed: %s\n", argv[2]);
  std::printf("%zu distinct keywords, one open transaction in %s\n", n, path.c_str());
  const Figures store = run(
      keywords, lookup_order, [&](const Text& k) { return table.keyword_seen(k); },
      [&](const Text& k) { table.record_keyword(k); });
  print("keyword table", store, n);
  std::printf("database file %.1f MB, journal %.1f MB before the close\n",
              static_cast<double>(std::filesystem::file_size(path)) / 1e6,
              std::filesystem::exists(path + "-journal")
                  ? static_cast<double>(std::filesystem::file_size(path + "-journal")) / 1e6
                  : 0.0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory %.0f MB (the keywords themselves included)\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  auto close_start = Clock::now();
  table.release();
  db.close_database();
  std::printf("close (rolls everything back): %.2f s\n", seconds_since(close_start));

  std::unordered_set<std::string> set;
  const Figures floor = run(
      keywords, lookup_order, [&](const Text& k) { return set.count(k) != 0; }, [&](const Text& k) { set.insert(k); });
  print("unordered_set (floor)", floor, n);
  std::printf("goals: <= 4 us/pair, second/first half <= 1.6\n");

  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return store.unseen_in_lookup == 0 ? 0 : 1;
}
