// Speed of the text layer on answer-sized inputs.
//
// Prints, besides Google Benchmark's table:
// - cut_all_between with '"' and '"' over 1 MiB and 4 MiB of mixed GBK and
//   ASCII (one quoted piece per ~50 bytes), and the 4 MiB / 1 MiB ratio,
//   which stays near 4 when the cutting is linear;
// - locate_text for an absent needle over 16 MiB of ASCII against
//   std::string_view::find over the same text, and their ratio;
// - decode_bytes of 1 MiB of UTF-8 Chinese text in MB/s, and its text
//   back to UTF-8.
// The figures use CPU time, which other work on a busy machine disturbs
// less than wall-clock time.

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "text/text_codec.h"
#include "text/text_cutter.h"

using namespace vennorick;

namespace {

constexpr std::size_t kMiB = 1 << 20;

// Chinese characters as UTF-8; their GBK forms include second bytes that
// equal ASCII bytes (東 ends in "|", 乗 in "\", 島 in "u").
const char* const kChinese[] = {"连", "衣", "裙", "长", "款", "夏", "季", "女",
                                "装", "東", "乗", "島", "手", "机", "新"};

std::string random_chinese(std::mt19937& random, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += gbk(kChinese[random() % std::size(kChinese)]);
  return out;
}

std::string random_ascii(std::mt19937& random, int count) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789 _-|:";
  std::string out;
  for (int i = 0; i < count; ++i) out += letters[random() % (sizeof letters - 1)];
  return out;
}

// A JSON-like GBK answer: ["piece",x:"piece",...] with one quoted piece of
// mixed Chinese and ASCII per about 50 bytes.
const std::string& quoted_answer(std::size_t size) {
  static std::map<std::size_t, std::string> made;
  std::string& text = made[size];
  if (!text.empty()) return text;
  std::mt19937 random(42);
  text = "[";
  while (text.size() < size) {
    text += '"' + random_chinese(random, 3 + static_cast<int>(random() % 4)) + random_ascii(random, 4) + '"';
    text += ",{k:" + random_ascii(random, 8) + random_chinese(random, 4) + random_ascii(random, 4) + "},";
  }
  text += "]";
  return text;
}

const std::string& ascii_text() {
  static const std::string text = [] {
    std::mt19937 random(7);
    std::string out;
    while (out.size() < 16 * kMiB) {
      out += "{\"q\":\"" + random_ascii(random, 12) + "\",\"s\":[\"" + random_ascii(random, 20) + "\"]},";
    }
    return out;
  }();
  return text;
}

// The needles are absent from the text; the first one's first byte is too.
const char* const kAbsentNeedles[] = {"</html>", "suggestion"};

void BM_CutAllBetween(benchmark::State& state) {
  const std::string& text = quoted_answer(static_cast<std::size_t>(state.range(0)) * kMiB);
  std::vector<Text> pieces;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cut_all_between(text, "\"", "\"", pieces));
  }
  state.counters["pieces"] = static_cast<double>(pieces.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CutAllBetween)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_LocateAbsent(benchmark::State& state) {
  const std::string& text = ascii_text();
  const std::string_view needle = kAbsentNeedles[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(locate_text(text, needle));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LocateAbsent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StringViewFind(benchmark::State& state) {
  const std::string_view text = ascii_text();
  const std::string_view needle = kAbsentNeedles[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(text.find(needle));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StringViewFind)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 1 MiB of UTF-8 Chinese lines, as a service answers.
const std::string& chinese_body() {
  static const std::string body = [] {
    std::mt19937 random(3);
    std::string out;
    while (out.size() < kMiB) {
      for (int i = 0; i < 12; ++i) out += kChinese[random() % std::size(kChinese)];
      out += "，iphone 12\n";
    }
    return out;
  }();
  return body;
}

void BM_DecodeBytes(benchmark::State& state) {
  const std::string& body = chinese_body();
  for (auto _ : state) benchmark::DoNotOptimize(decode_bytes(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeBytes)->Unit(benchmark::kMillisecond);

// The same text back to UTF-8, as every output row and SQLite write takes it.
void BM_Utf8FromText(benchmark::State& state) {
  static const Text text = decode_bytes(chinese_body());
  for (auto _ : state) benchmark::DoNotOptimize(utf8_from_gbk(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8FromText)->Unit(benchmark::kMillisecond);

// Many short conversions, one per suggestion (the hot path of an answer):
// 20,000 keywords of about 20 bytes each, UTF-8 to text.
void BM_ShortConversions(benchmark::State& state) {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> out;
    const std::string& body = chinese_body();
    for (std::size_t at = 0; out.size() < 20000; at = (at + 40) % (body.size() - 64)) {
      const std::size_t start = body.find('\n', at) + 1;
      out.push_back(body.substr(start, body.find('\n', start) - start));
    }
    return out;
  }();
  for (auto _ : state) {
    for (const std::string& keyword : keywords) benchmark::DoNotOptimize(gbk_from_utf8(keyword));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keywords.size()));
}
BENCHMARK(BM_ShortConversions)->Unit(benchmark::kMillisecond);

// "\u" escapes undone over 1 MiB, as an escaping service's answer is cleaned.
void BM_UnescapeUnicode(benchmark::State& state) {
  static const Text escaped = [] {
    static const char* const units[] = {"\\u8fde", "\\u8863", "\\u88d9", "\\u624b", "\\u673a", "iphone "};
    std::mt19937 random(5);
    Text out;
    while (out.size() < kMiB) out += units[random() % std::size(units)];
    return out;
  }();
  for (auto _ : state) {
    Text text = escaped;
    unescape_unicode(text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * escaped.size()));
}
BENCHMARK(BM_UnescapeUnicode)->Unit(benchmark::kMillisecond);

// Keeps the CPU time per iteration of every run, by name, for the figures.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  FigureReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds[run.benchmark_name()] = run.GetAdjustedCPUTime() / 1e3;  // ms -> s
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

void print_ratio(const FigureReporter& r, const char* label, const std::string& top, const std::string& bottom,
                 double goal) {
  const auto a = r.seconds.find(top);
  const auto b = r.seconds.find(bottom);
  if (a == r.seconds.end() || b == r.seconds.end() || b->second <= 0) return;
  std::printf("%-46s %9.3f ms / %9.3f ms = %5.2f (goal <= %.1f)\n", label, a->second * 1e3, b->second * 1e3,
              a->second / b->second, goal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n");
  print_ratio(reporter, "cut_all_between 4 MiB / 1 MiB", "BM_CutAllBetween/4", "BM_CutAllBetween/1", 4.5);
  for (int i = 0; i < 2; ++i) {
    const std::string label = std::string("locate_text / string_view::find \"") + kAbsentNeedles[i] + "\"";
    print_ratio(reporter, label.c_str(), "BM_LocateAbsent/" + std::to_string(i),
                "BM_StringViewFind/" + std::to_string(i), 3.0);
  }
  const auto decode = reporter.seconds.find("BM_DecodeBytes");
  if (decode != reporter.seconds.end() && decode->second > 0) {
    std::printf("%-46s %9.1f MB/s\n", "decode_bytes, 1 MiB UTF-8 Chinese", 1.0 * kMiB / 1e6 / decode->second);
  }
  const auto back = reporter.seconds.find("BM_Utf8FromText");
  if (back != reporter.seconds.end() && back->second > 0) {
    std::printf("%-46s %9.1f MB/s\n", "utf8_from_gbk, the same text", 1.0 * kMiB / 1e6 / back->second);
  }
  return 0;
}
