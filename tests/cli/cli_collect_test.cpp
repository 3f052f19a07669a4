// vennorick-cli collect, run as a process against the suggestion services
// on loopback (the fixture points VENNORICK_REDIRECT at itself; the child
// inherits it).

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/suggestion_fixture.h"
#include "text/text_codec.h"

namespace vennorick::test {
namespace {

using namespace std::chrono_literals;

// Holds a service's answer until the test lets it go.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 15s, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

std::vector<std::string> split_lines(const std::string& text, const std::string& end = "\r\n") {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find(end, at);
    if (next == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

// The fields of a csv line without quoted fields.
std::vector<std::string> plain_fields(const std::string& line) { return split_lines(line, ","); }

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The number of threads of a running process; -1 once it is gone.
int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Waits until the process runs fewer threads than before; false on time-out.
bool wait_for_fewer_threads(pid_t pid, int before, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int now = thread_count(pid);
    if (now >= 0 && now < before) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
}

class CollectCommand : public ::testing::Test {
 protected:
  void TearDown() override { gate.open(); }

  CliOptions options() const {
    CliOptions o;
    o.env["TMPDIR"] = tmp.path();
    return o;
  }
  CliResult collect(std::vector<std::string> args, CliOptions o) {
    args.insert(args.begin(), "collect");
    return run_cli(args, o);
  }
  CliResult collect(std::vector<std::string> args) { return collect(std::move(args), options()); }

  // Every service offers one suggestion per seed: the seed and " x".
  void offer_seed_x() {
    services.set_suggester([](int, const std::string& seed, int) { return std::vector<std::string>{seed + " x"}; });
  }

  std::set<int> rows_asked() const {
    std::set<int> rows;
    for (int row = 0; row <= 22; ++row) {
      if (services.request_count(row) > 0) rows.insert(row);
    }
    return rows;
  }

  Gate gate;
  ScratchDir tmp;      // the child's TMPDIR: its working folder goes here
  ScratchDir scratch;  // the test's own files
  SuggestionFixture services;
};

TEST_F(CollectCommand, SourcesAreChosenByLabelCaptionNumberShortNameOrAll) {
  struct Case {
    std::vector<std::string> args;
    std::set<int> rows;
  };
  std::set<int> every;
  for (int row = 1; row <= 22; ++row) every.insert(row);
  const Case cases[] = {
      {{}, {1}},  // a fresh window ticks only 百度
      {{"-s", "苏宁易购"}, {13}},
      {{"-s", "苏宁"}, {13}},
      {{"-s", "13"}, {13}},
      {{"-s", "SUNING"}, {13}},
      {{"-s", "百度糯米, 京东"}, {15, 16}},
      {{"-s", "糯米", "-s", "baidu"}, {1, 16}},
      {{"-s", "all"}, every},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(no -s)") : c.args[1]);
    services.clear();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-f", "csv", "手机"});
    CliResult result = collect(args);
    ASSERT_TRUE(result.exit.exited) << result.err;
    EXPECT_EQ(result.exit.status, 0) << result.err;
    EXPECT_EQ(rows_asked(), c.rows);

    // The source column names every selected row, in catalogue order, by
    // its label: 百度 first with the three common offers, then each row's own.
    std::vector<std::string> lines = split_lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "number,keyword,source,seed");
    std::vector<std::string> sources;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> fields = plain_fields(lines[i]);
      ASSERT_EQ(fields.size(), 4u) << lines[i];
      EXPECT_EQ(fields[0], std::to_string(i));
      EXPECT_EQ(fields[3], "手机");
      if (sources.empty() || sources.back() != fields[2]) sources.push_back(fields[2]);
    }
    std::vector<std::string> expected;
    for (int row : c.rows) {
      static const char* labels[] = {"百度",     "搜狗",   "好搜",   "必应",     "飞牛网",   "亚马逊",
                                     "当当网",   "美丽说", "折800",  "蘑菇街",   "国美在线", "聚美优品",
                                     "苏宁易购", "淘宝",   "京东",   "百度糯米", "美团",     "优购",
                                     "天猫",     "拍鞋网", "爱站网", "站长之家"};
      expected.push_back(labels[row - 1]);
    }
    EXPECT_EQ(sources, expected);
    EXPECT_EQ(lines.size(), 1 + 3 + c.rows.size());
  }
}

struct FormatCase {
  const char* name;
  std::vector<std::string> args;
  bool gbk_output;
  std::string expected_utf8;
};

class CollectFormats : public CollectCommand, public ::testing::WithParamInterface<FormatCase> {};

// Suggestions holding commas, quotes and line breaks (Bing's HTML answer
// carries them unescaped), and a seed with a comma. A line break within a
// suggestion becomes a blank: one suggestion is one line of the output.
TEST_P(CollectFormats, WritesRowsInTheChosenFormatAndEncoding) {
  services.set_suggester([](int row, const std::string& seed, int) {
    if (row != 4) return std::vector<std::string>{};
    if (seed != "手机") return std::vector<std::string>{seed + " 套装"};
    return std::vector<std::string>{"手机 \"旗舰\", 新款", "手机\r\n壳", "手机\n膜", "手机,充电器", "手机 价格"};
  });
  std::vector<std::string> args = {"-s", "bing", "-w", "1"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  args.insert(args.end(), {"手机", "壳,膜"});
  CliResult result = collect(args);
  ASSERT_TRUE(result.exit.exited) << result.err;
  EXPECT_EQ(result.exit.status, 0) << result.err;
  const std::string expected =
      GetParam().gbk_output ? gbk_from_utf8(GetParam().expected_utf8) : GetParam().expected_utf8;
  EXPECT_EQ(result.out, expected);
}

const std::string csv_rows =
    "number,keyword,source,seed\r\n"
    "1,\"手机 \"\"旗舰\"\", 新款\",必应,手机\r\n"
    "2,手机  壳,必应,手机\r\n"
    "3,手机 膜,必应,手机\r\n"
    "4,\"手机,充电器\",必应,手机\r\n"
    "5,手机 价格,必应,手机\r\n"
    "6,\"壳,膜 套装\",必应,\"壳,膜\"\r\n";
const std::string txt_rows = "手机 \"旗舰\", 新款\r\n手机  壳\r\n手机 膜\r\n手机,充电器\r\n手机 价格\r\n壳,膜 套装\r\n";
const std::string jsonl_rows =
    "{\"number\":1,\"keyword\":\"手机 \\\"旗舰\\\", 新款\",\"source\":\"必应\",\"seed\":\"手机\",\"level\":1}\r\n"
    "{\"number\":2,\"keyword\":\"手机  壳\",\"source\":\"必应\",\"seed\":\"手机\",\"level\":1}\r\n"
    "{\"number\":3,\"keyword\":\"手机 膜\",\"source\":\"必应\",\"seed\":\"手机\",\"level\":1}\r\n"
    "{\"number\":4,\"keyword\":\"手机,充电器\",\"source\":\"必应\",\"seed\":\"手机\",\"level\":1}\r\n"
    "{\"number\":5,\"keyword\":\"手机 价格\",\"source\":\"必应\",\"seed\":\"手机\",\"level\":1}\r\n"
    "{\"number\":6,\"keyword\":\"壳,膜 套装\",\"source\":\"必应\",\"seed\":\"壳,膜\",\"level\":1}\r\n";

INSTANTIATE_TEST_SUITE_P(Output, CollectFormats,
                         ::testing::Values(FormatCase{"txt_utf8", {}, false, txt_rows},
                                           FormatCase{"txt_gbk", {"-e", "gbk"}, true, txt_rows},
                                           FormatCase{"csv_utf8", {"-f", "csv", "-e", "utf-8"}, false, csv_rows},
                                           FormatCase{"csv_gbk", {"-f", "csv", "-e", "GBK"}, true, csv_rows},
                                           FormatCase{"jsonl", {"-f", "jsonl"}, false, jsonl_rows}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(CollectCommand, ReadsSeedsFromFilesStandardInputAndArguments) {
  struct Case {
    const char* name;
    std::string file;         // -i FILE with these bytes when not empty
    std::string stdin_bytes;  // -i - with these bytes when not empty
    std::vector<std::string> args;
    std::vector<std::string> seeds;
  };
  const Case cases[] = {
      {"gbk file, CRLF, blank line, repeat", gbk_from_utf8("手机\r\n\r\n电脑\r\n手机\r\n"), "", {}, {"手机", "电脑"}},
      {"utf-8 file with BOM, LF", "\xEF\xBB\xBF手机\n电脑\n\n", "", {}, {"手机", "电脑"}},
      {"standard input keeps blanks", "", "平板\r\n 耳机 \r\n", {}, {"平板", " 耳机 "}},
      {"arguments: empty and repeats skipped", "", "", {"手机", "", "手机", "电脑"}, {"手机", "电脑"}},
      {"file first, then arguments", "a\nb\n", "", {"c", "a"}, {"a", "b", "c"}},
  };
  offer_seed_x();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.clear();
    std::vector<std::string> args = {"-w", "1"};
    CliOptions o = options();
    if (!c.file.empty()) args.insert(args.end(), {"-i", scratch.write("seeds.txt", c.file)});
    if (!c.stdin_bytes.empty()) {
      args.insert(args.end(), {"-i", "-"});
      o.stdin_bytes = c.stdin_bytes;
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult result = collect(args, o);
    ASSERT_TRUE(result.exit.exited) << result.err;
    EXPECT_EQ(result.exit.status, 0) << result.err;
    std::vector<std::string> expected;
    std::vector<std::string> asked;
    for (const std::string& seed : c.seeds) {
      // A suggestion loses the blanks at its ends.
      std::string suggestion = seed + " x";
      suggestion.erase(0, suggestion.find_first_not_of(' '));
      expected.push_back(suggestion);
    }
    for (const ServiceRequest& request : services.requests_for(1)) asked.push_back(request.seed);
    EXPECT_EQ(result.out, joined_lines(expected));
    EXPECT_EQ(asked, c.seeds);
  }
}

// File names are the file system's bytes: one with no GBK form (an emoji,
// a byte that is not UTF-8) is read all the same.
TEST_F(CollectCommand, SeedFilesAreOpenedByTheirOwnNames) {
  offer_seed_x();
  for (const std::string& name : {std::string("种子😀.txt"), std::string("seeds\xFF.txt")}) {
    SCOPED_TRACE(name);
    services.clear();
    const std::string path = scratch.write(name, "手机\n");
    CliResult result = collect({"-i", path});
    ASSERT_TRUE(result.exit.exited);
    EXPECT_EQ(result.exit.status, 0) << result.err;
    EXPECT_EQ(result.out, "手机 x\r\n");
  }
}

TEST_F(CollectCommand, UsageErrorsExitWithTwoAMessageAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"collect"}, "no seed keywords"},
      {{"collect", "-s", "foo", "手机"}, "unknown source 'foo'"},
      {{"collect", "-s", "0", "手机"}, "unknown source '0'"},
      {{"collect", "-s", "23", "手机"}, "unknown source '23'"},
      {{"collect", "-s", " , ", "手机"}, "no source named"},
      {{"collect", "-f", "xml", "手机"}, "unknown format 'xml'"},
      {{"collect", "-e", "latin1", "手机"}, "unknown encoding 'latin1'"},
      {{"collect", "-w", "0", "手机"}, "option -w needs a number"},
      {{"collect", "-w", "257", "手机"}, "option -w needs a number"},
      {{"collect", "-w", "65", "手机"}, "option -w needs a number of workers from 1 to 64"},
      {{"collect", "-w", "3x", "手机"}, "option -w needs a number"},
      {{"collect", "手机", "-o"}, "option -o needs a value"},
      {{"collect", "--bogus", "手机"}, "unknown option '--bogus'"},
      {{"collect", "-qx", "手机"}, "option -q takes no value"},
      {{"collect", "--depth", "0", "手机"}, "option --depth needs a depth from 1 to 100"},
      {{"collect", "--depth", "2x", "手机"}, "option --depth needs a depth"},
      {{"collect", "--max-keywords", "-1", "手机"}, "option --max-keywords needs a positive number"},
      {{"collect", "--modifier-position", "middle", "手机"}, "unknown modifier position 'middle'"},
      {{"collect", "--modifiers", ",", "手机"}, "option --modifiers needs az, 09, zh or a file name"},
      {{"collect", "--min-length", "0", "手机"}, "option --min-length needs a number"},
      {{"collect", "--min-length", "5", "--max-length", "3", "手机"}, "--min-length is above --max-length"},
      {{"collect", "--modifiers-every-level=yes", "手机"}, "option --modifiers-every-level takes no value"},
      {{"collect", "--per-host", "0", "手机"}, "option --per-host needs a number of requests from 1 to 1000, not '0'"},
      {{"collect", "--per-host", "-2", "手机"}, "option --per-host needs a number of requests from 1 to 1000"},
      {{"collect", "--per-host", "six", "手机"}, "option --per-host needs a number of requests from 1 to 1000"},
      {{"collect", "--per-host=1001", "手机"}, "option --per-host needs a number of requests from 1 to 1000"},
      {{"collect", "手机", "--per-host"}, "option --per-host needs a value"},
      {{"collect", "--interval", "-1", "手机"}, "option --interval needs milliseconds from 0 to 3600000, not '-1'"},
      {{"collect", "--interval", "1s", "手机"}, "option --interval needs milliseconds from 0 to 3600000"},
      {{"collect", "--interval", "", "手机"}, "option --interval needs milliseconds"},
      {{"collect", "--jitter", "lots", "手机"}, "option --jitter needs milliseconds from 0 to 3600000"},
      {{"collect", "--pause", "-60000", "手机"}, "option --pause needs milliseconds from 0 to 3600000"},
      {{"combine", "a"}, "at least two lists"},
      {{"combine", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, "at most ten lists"},
      {{"sources", "extra"}, "sources takes no arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CliResult result = run_cli(c.args, options());
    ASSERT_TRUE(result.exit.exited);
    EXPECT_EQ(result.exit.status, 2);
    EXPECT_EQ(result.out, "");
    std::vector<std::string> lines = split_lines(result.err, "\n");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("vennorick-cli: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("usage: vennorick-cli collect", 0), 0u) << lines[1];
  }
  EXPECT_EQ(services.total_requests(), 0);
}

TEST_F(CollectCommand, FilesThatCannotBeReadOrWrittenExitWithOneNamingThem) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string named;
    std::string reason;
  };
  const std::string missing_dir = scratch.file("no-such-folder");
  const std::string fifo = scratch.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Case cases[] = {
      {"missing seed file", {"-i", missing_dir + "/seeds.txt"}, missing_dir + "/seeds.txt", ""},
      {"seed file is a folder", {"-i", scratch.path()}, scratch.path(), ""},
      // Neither waited for nor read without end.
      {"seed file is a named pipe", {"-i", fifo}, fifo, ""},
      {"seed file is an endless device", {"-i", "/dev/zero"}, "/dev/zero", ""},
      {"output in a missing folder",
       {"-o", missing_dir + "/out.txt", "手机"},
       missing_dir + "/out.txt",
       "No such file or directory"},
      {"csv header on a full device", {"-o", "/dev/full", "-f", "csv", "手机"}, "/dev/full", "No space left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliResult result = collect(c.args);
    ASSERT_TRUE(result.exit.exited);
    EXPECT_EQ(result.exit.status, 1);
    EXPECT_NE(result.err.find("'" + c.named + "'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("usage:"), std::string::npos);
  }
  EXPECT_EQ(services.total_requests(), 0);
  EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(CollectCommand, AnOutputThatFailsDuringTheRunStopsItWithStatusOne) {
  offer_seed_x();
  services.set_mode(1, ServiceMode::late);
  services.set_delay(100ms);
  std::vector<std::string> args = {"-w", "1", "-o", "/dev/full"};
  for (int i = 0; i < 40; ++i) args.push_back("seed" + std::to_string(i));
  CliResult result = collect(args);
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 1);
  EXPECT_NE(result.err.find("cannot write '/dev/full': No space left on device"), std::string::npos) << result.err;
  // Stopped like the stop button: the seed under way finishes, the rest are dropped.
  EXPECT_LT(services.request_count(1), 40);
  EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(CollectCommand, AKilledRunKeepsTheRowsWrittenSoFar) {
  services.set_suggester([this](int, const std::string& seed, int) {
    if (seed == "s3") gate.pass();
    return std::vector<std::string>{seed + " a", seed + " b"};
  });
  const std::string out = scratch.file("out.txt");
  CliProcess process({"collect", "-w", "1", "-o", out, "s1", "s2", "s3", "s4"}, options());
  // s3 is asked only once s2's rows are recorded; they reach the file
  // within the flush period (200 ms), and s3's never do while it hangs.
  ASSERT_TRUE(services.wait_for_requests(3, 10s));
  const std::string written = "s1 a\r\ns1 b\r\ns2 a\r\ns2 b\r\n";
  for (int i = 0; i < 1000 && read_file(out) != written; ++i) std::this_thread::sleep_for(10ms);
  process.send_signal(SIGKILL);
  CliExit exit = process.wait();
  EXPECT_EQ(exit.signal, SIGKILL);
  EXPECT_EQ(read_file(out), written);
}

// Ctrl-C, SIGTERM and a closed terminal each stop the run like the stop
// button: the seed under way finishes, the waiting ones are dropped, the
// working folder goes, and the status tells the signal.
TEST_F(CollectCommand, AnInterruptStopsLikeTheStopButtonAndExitsWith128PlusTheSignal) {
  services.set_suggester([this](int, const std::string& seed, int) {
    if (seed == "s2") gate.pass();
    return std::vector<std::string>{seed + " a"};
  });
  struct Case {
    int signal;
    int status;
  };
  for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
    SCOPED_TRACE(c.signal);
    services.clear();
    gate.close();
    CliProcess process({"collect", "-w", "1", "s1", "s2", "s3"}, options());
    ASSERT_TRUE(services.wait_for_requests(2, 10s));
    // s2 is held: the process runs its main thread, the driver, the pool's
    // manager and the one worker, and starts or ends no thread meanwhile.
    const int threads = thread_count(process.pid());
    process.send_signal(c.signal);
    ASSERT_TRUE(process.wait_for_err("stopping", 10s)) << process.err();
    // The pool's manager ends once the driver has closed the pool to the
    // waiting seeds: from then on the seed under way may finish.
    ASSERT_TRUE(wait_for_fewer_threads(process.pid(), threads, 10s)) << thread_count(process.pid());
    gate.open();
    CliExit exit = process.wait();
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_EQ(process.out(), "s1 a\r\ns2 a\r\n");
    std::vector<std::string> asked;
    for (const ServiceRequest& request : services.requests_for(1)) asked.push_back(request.seed);
    EXPECT_EQ(asked, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_NE(process.err().find("stopped: seeds 2/3, keywords 2"), std::string::npos) << process.err();
    EXPECT_TRUE(tmp.entries().empty());
  }
}

// Started under nohup, the program leaves a closed terminal alone.
TEST_F(CollectCommand, AHangUpIsIgnoredWhenItWasIgnoredAtStart) {
  services.set_suggester([this](int, const std::string& seed, int) {
    if (seed == "s2") gate.pass();
    return std::vector<std::string>{seed + " a"};
  });
  CliOptions o = options();
  o.ignored_signals = {SIGHUP};
  CliProcess process({"collect", "-w", "1", "s1", "s2", "s3"}, o);
  ASSERT_TRUE(services.wait_for_requests(2, 10s));
  process.send_signal(SIGHUP);
  gate.open();
  CliExit exit = process.wait();
  ASSERT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0) << process.err();
  EXPECT_EQ(process.out(), "s1 a\r\ns2 a\r\ns3 a\r\n");
  EXPECT_EQ(process.err().find("stopping"), std::string::npos) << process.err();
}

// Every service holds its answer for s2 until the test ends. One Ctrl-C
// lets the seed under way go on for the stop's grace, then cuts it off:
// the run ends with 130 and s1's rows, and s2 asks no further service.
// Waiting for the services instead, a seed would take a deadline per
// service, far beyond the safety limit of the wait.
TEST_F(CollectCommand, OneInterruptEndsARunWhoseServicesHang) {
  // Shared with the server's handlers, which may still be waking up after
  // the test body has ended.
  struct Hold {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
  };
  auto hold = std::make_shared<Hold>();
  services.set_suggester([hold](int row, const std::string& seed, int) {
    if (seed == "s2") {
      std::unique_lock lock(hold->mutex);
      hold->released.wait_for(lock, std::chrono::minutes(10), [&] { return hold->release; });
    }
    return std::vector<std::string>{seed + " " + SuggestionFixture::service_name(row)};
  });
  struct Release {
    std::shared_ptr<Hold> hold;
    ~Release() {
      {
        std::lock_guard lock(hold->mutex);
        hold->release = true;
      }
      hold->released.notify_all();
    }
  } release_at_end{hold};

  CliProcess process({"collect", "-w", "1", "-s", "all", "s1", "s2"}, options());
  // s1 at the 22 services, then s2 at the first one.
  ASSERT_TRUE(services.wait_for_requests(23, 30s));
  std::string expected;
  for (int row = 1; row <= 22; ++row) expected += "s1 " + SuggestionFixture::service_name(row) + "\r\n";
  ASSERT_TRUE(process.wait_for_out([&](const std::string& out) { return out == expected; }, 30s)) << process.out();
  process.send_signal(SIGINT);
  ASSERT_TRUE(process.wait_for_err("stopping", 10s)) << process.err();
  CliExit exit = process.wait(std::chrono::minutes(2));
  ASSERT_TRUE(exit.exited) << "the stopped run went on: " << process.err();
  EXPECT_EQ(exit.status, 130);
  EXPECT_EQ(process.out(), expected);
  EXPECT_EQ(services.total_requests(), 23) << "the cut seed asked a further service";
  EXPECT_NE(process.err().find("stopped: seeds 2/2, keywords 22"), std::string::npos) << process.err();
  EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(CollectCommand, ASecondInterruptCutsOffRequestsThatNeverAnswer) {
  // The answer never ends, a byte every 50 ms, so the request's own idle
  // time-out never comes: nothing but the cut can end the request.
  LoopbackServer endless([](const LoopbackRequest&) {
    LoopbackReply reply(200, "x", {{"Content-Type", "text/plain"}});
    reply.trickle_pause = 50ms;
    reply.trickle_endless = true;
    return reply;
  });
  CliOptions o = options();
  o.env["VENNORICK_REDIRECT"] = endless.base_url();
  CliProcess process({"collect", "s1"}, o);
  ASSERT_TRUE(endless.wait_for_requests(1, 10s));
  process.send_signal(SIGTERM);
  ASSERT_TRUE(process.wait_for_err("stopping", 10s)) << process.err();
  process.send_signal(SIGTERM);
  // A bound far beyond any machine's pace: only a request that was not cut
  // off (a hang) reaches it.
  CliExit exit = process.wait(std::chrono::minutes(5));
  ASSERT_TRUE(exit.exited) << process.err();
  EXPECT_EQ(exit.status, 128 + SIGTERM);
  EXPECT_EQ(endless.request_count(), 1u);
  EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(CollectCommand, WorkersBoundTheRequestsUnderWay) {
  std::mutex mutex;
  int most = 0;
  services.set_request_hook([&](const ServiceRequest& request) {
    // The first three seeds are held until three requests are under way at
    // once; with fewer workers that never happens and the hold runs out.
    if (request.seed == "a" || request.seed == "b" || request.seed == "c") services.wait_for_in_flight(3, 5s);
    std::lock_guard lock(mutex);
    most = std::max(most, services.in_flight());
  });
  CliResult result = collect({"-w", "3", "a", "b", "c", "d", "e", "f"});
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(services.request_count(1), 6);
  std::lock_guard lock(mutex);
  EXPECT_EQ(most, 3);
}

// --per-host reaches the run, and so does the default of six: the first
// answers are held until as many requests as the limit have come (the one
// service is one host), while the other seeds wait for a slot; so the most
// seen at once is the limit itself.
TEST_F(CollectCommand, PerHostBoundsTheRequestsToOneHost) {
  struct Case {
    std::vector<std::string> options;
    int limit;
  };
  const Case cases[] = {{{}, 6}, {{"--per-host", "2"}, 2}, {{"--per-host=9"}, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    services.clear();
    std::mutex mutex;
    std::condition_variable arrivals;
    int most = 0;
    int arrived = 0;
    services.set_request_hook([&](const ServiceRequest&) {
      std::unique_lock lock(mutex);
      const int nth = ++arrived;
      most = std::max(most, services.in_flight());
      if (nth <= c.limit) {
        arrivals.notify_all();
        arrivals.wait_for(lock, 5s, [&] { return arrived >= c.limit; });
      }
      most = std::max(most, services.in_flight());
    });
    std::vector<std::string> args = {"-w", "20", "--jitter", "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (int i = 0; i < 2 * c.limit; ++i) args.push_back("s" + std::to_string(i));
    CliResult result = collect(args);
    services.set_request_hook(nullptr);
    ASSERT_TRUE(result.exit.exited);
    EXPECT_EQ(result.exit.status, 0) << result.err;
    EXPECT_EQ(services.request_count(1), 2 * c.limit);
    std::lock_guard lock(mutex);
    EXPECT_EQ(most, c.limit);
  }
}

// --interval reaches the run: each answer is held until a second request
// is under way, at most a second; three seconds apart, the second request
// never meets the first.
TEST_F(CollectCommand, AnIntervalSpacesTheRequestsToOneHost) {
  std::mutex mutex;
  int most = 0;
  services.set_request_hook([&](const ServiceRequest&) {
    services.wait_for_in_flight(2, 1s);
    std::lock_guard lock(mutex);
    most = std::max(most, services.in_flight());
  });
  CliResult result = collect({"-w", "3", "--interval", "3000", "a", "b"});
  services.set_request_hook(nullptr);
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(services.request_count(1), 2);
  std::lock_guard lock(mutex);
  EXPECT_EQ(most, 1);
}

TEST_F(CollectCommand, CopiesRunAtOnceEachInAWorkingFolderOfItsOwn) {
  offer_seed_x();
  // Both copies' requests are held until the folders have been looked at,
  // so both copies are surely running then.
  services.set_request_hook([&](const ServiceRequest&) { gate.pass(); });
  CliProcess first({"collect", "one"}, options());
  CliProcess second({"collect", "two"}, options());
  ASSERT_TRUE(services.wait_for_in_flight(2, 10s));
  const std::set<std::string> folders = tmp.entries();
  gate.open();
  ASSERT_EQ(folders.size(), 2u);
  for (const std::string& folder : folders) {
    EXPECT_EQ(folder.rfind("vennorick-cli.", 0), 0u) << folder;
    EXPECT_FALSE(read_file(tmp.file(folder) + "/zerbo.db").empty()) << folder;
  }
  CliExit a = first.wait(), b = second.wait();
  EXPECT_EQ(a.status, 0) << first.err();
  EXPECT_EQ(b.status, 0) << second.err();
  EXPECT_EQ(first.out(), "one x\r\n");
  EXPECT_EQ(second.out(), "two x\r\n");
  EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(CollectCommand, ProgressOnlyOnATerminalAndNothingWhenQuiet) {
  struct Case {
    const char* name;
    bool terminal;
    bool quiet;
    bool progress;
    bool summary;
  };
  const Case cases[] = {
      {"pipe", false, false, false, true},
      {"pipe, quiet", false, true, false, false},
      {"terminal", true, false, true, true},
      {"terminal, quiet", true, true, false, false},
  };
  // Late answers: the run lasts long enough for progress to be drawn.
  services.set_mode(1, ServiceMode::late);
  services.set_delay(300ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliOptions o = options();
    o.stderr_terminal = c.terminal;
    std::vector<std::string> args = {"collect", "手机"};
    if (c.quiet) args.push_back("-q");
    CliResult result = run_cli(args, o);
    ASSERT_TRUE(result.exit.exited);
    EXPECT_EQ(result.exit.status, 0) << result.err;
    EXPECT_EQ(result.err.find("\rseeds ") != std::string::npos, c.progress) << result.err;
    EXPECT_EQ(result.err.find("vennorick-cli: seeds 1/1, keywords 4, time ") != std::string::npos, c.summary)
        << result.err;
    if (!c.terminal && !c.quiet) {
      EXPECT_EQ(result.err.find('\r'), std::string::npos);
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    if (c.quiet) {
      EXPECT_EQ(result.err, "");
    }
  }
}

// A run killed outright leaves its working folder; the next run removes it
// and says so. Folders that are not such leftovers stay.
TEST_F(CollectCommand, TheNextRunRemovesTheFolderOfAKilledRun) {
  services.set_suggester([this](int, const std::string& seed, int) {
    if (seed == "s2") gate.pass();
    return std::vector<std::string>{seed + " x"};
  });
  CliProcess process({"collect", "-w", "1", "s1", "s2"}, options());
  ASSERT_TRUE(services.wait_for_requests(2, 10s));
  process.send_signal(SIGKILL);
  EXPECT_EQ(process.wait().signal, SIGKILL);
  gate.open();
  const std::set<std::string> left = tmp.entries();
  ASSERT_EQ(left.size(), 1u);
  const std::string folder = *left.begin();
  ASSERT_EQ(folder.rfind("vennorick-cli.", 0), 0u) << folder;
  // Not a run's folder: no database in it.
  ASSERT_EQ(::mkdir(tmp.file("vennorick-cli.empty0").c_str(), 0700), 0);

  CliResult result = collect({"-q", "next"});
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(result.out, "next x\r\n");
  EXPECT_EQ(result.err,
            "vennorick-cli: removed '" + tmp.file(folder) + "', left behind by an earlier run that was killed\n");
  EXPECT_EQ(tmp.entries(), std::set<std::string>{"vennorick-cli.empty0"});
}

// Seeds longer than 1,024 bytes are skipped and counted; a UTF-16 seed file
// gives its lines.
TEST_F(CollectCommand, LongSeedsAreSkippedAndUtf16FilesRead) {
  offer_seed_x();
  std::string utf16 = "\xFF\xFE";
  for (char16_t unit : std::u16string(u"手机\r\n壳\r\n")) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  struct Case {
    const char* what;
    std::string file;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"long seeds", "a\n" + std::string(5000, 'l') + "\n" + std::string(1025, 'm') + "\nb\n", "a x\r\nb x\r\n",
       "vennorick-cli: skipped 2 seeds longer than 1024 bytes\n"},
      {"UTF-16", utf16, "手机 x\r\n壳 x\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliResult result = collect({"-q", "-w", "1", "-i", scratch.write("seeds.txt", c.file)});
    ASSERT_TRUE(result.exit.exited);
    EXPECT_EQ(result.exit.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(CollectCommand, ServicesThatGiveNothingStillFinishWithZero) {
  services.set_mode(0, ServiceMode::empty);
  CliResult result = collect({"-s", "all", "-f", "csv", "手机"});
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(result.out, "number,keyword,source,seed\r\n");
  EXPECT_NE(result.err.find("seeds 1/1, keywords 0"), std::string::npos) << result.err;
  // Two attempts each: an empty answer lacks the validity marker.
  EXPECT_EQ(services.total_requests(), 44);
}

// A deeper run through the command line: csv gains the level after the
// seed, the seed column names the keyword asked, and each keyword is asked
// once; at depth 1 the header is what it always was.
TEST_F(CollectCommand, DepthAddsLevelsToTheCsvAndAsksEachKeywordOnce) {
  services.set_suggester([](int, const std::string& seed, int) {
    if (seed == "茶") return std::vector<std::string>{"茶杯", "茶叶"};
    if (seed == "茶杯") return std::vector<std::string>{"茶杯 陶瓷", "茶叶"};
    return std::vector<std::string>{};
  });
  CliResult deep = collect({"-f", "csv", "--depth", "3", "茶"});
  ASSERT_TRUE(deep.exit.exited);
  EXPECT_EQ(deep.exit.status, 0) << deep.err;
  EXPECT_EQ(deep.out,
            "number,keyword,source,seed,level\r\n"
            "1,茶杯,百度,茶,1\r\n"
            "2,茶叶,百度,茶,1\r\n"
            "3,茶杯 陶瓷,百度,茶杯,2\r\n");
  std::multiset<std::string> asked;
  for (const auto& r : services.requests_for(1)) asked.insert(r.seed);
  EXPECT_EQ(asked, (std::multiset<std::string>{"茶", "茶杯", "茶叶", "茶杯 陶瓷"}));

  CliResult plain = collect({"-f", "csv", "茶"});
  EXPECT_EQ(plain.out.substr(0, plain.out.find("\r\n")), "number,keyword,source,seed");
}

// A workbook Excel and WPS open: the sheet's cells as written, a formula
// from a service kept as text, the level column at depth above 1, and an
// earlier file replaced only by the complete workbook.
TEST_F(CollectCommand, XlsxWritesAWorkbookWithSafeTextCells) {
  services.set_suggester([](int, const std::string& seed, int) {
    if (seed != "表") return std::vector<std::string>{};
    return std::vector<std::string>{"=1+2", "@SUM(A1)", "表格 <模板> & 下载"};
  });
  const std::string out = scratch.file("结果.xlsx");
  write_file(out, "earlier");
  CliResult result = collect({"-f", "xlsx", "--depth", "2", "-o", out, "表"});
  ASSERT_TRUE(result.exit.exited);
  ASSERT_EQ(result.exit.status, 0) << result.err;
  const std::string unpacked = scratch.path() + "/unpacked";
  ASSERT_EQ(std::system(("unzip -q -o '" + out + "' -d '" + unpacked + "'").c_str()), 0);
  const std::string sheet = read_file(unpacked + "/xl/worksheets/sheet1.xml");
  for (const char* cell : {"<t>number</t>", "<t>keyword</t>", "<t>level</t>", "<t>'=1+2</t>", "<t>'@SUM(A1)</t>",
                           "<t>表格 &lt;模板&gt; &amp; 下载</t>", "<t>表</t>", "<t>1</t>"}) {
    EXPECT_NE(sheet.find(cell), std::string::npos) << cell << "\n" << sheet;
  }
  EXPECT_EQ(sheet.find("<f>"), std::string::npos) << "no cell is a formula";
  EXPECT_TRUE(tmp.entries().empty()) << "the working folder and its workbook are gone";

  CliResult no_file = collect({"-f", "xlsx", "表"});
  EXPECT_EQ(no_file.exit.status, 2);
  EXPECT_NE(no_file.err.find("-f xlsx needs -o FILE"), std::string::npos);
}

// Every attempt refused: the run did not collect anything, and says so
// rather than reporting "keywords 0" as a success.
TEST_F(CollectCommand, NoSourceAnsweringExitsWithThreeAndTheFailureCounts) {
  CliOptions o = options();
  o.env["VENNORICK_REDIRECT"] = "http://127.0.0.1:1";  // nothing listens on port 1
  CliResult result = collect({"-s", "baidu,sogou", "手机"}, o);
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 3) << result.err;
  EXPECT_NE(result.err.find("no source answered: requests 4, no connection 4"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

// The output is opened only once the run can start: a run that fails
// before it writes leaves an earlier file as it was.
TEST_F(CollectCommand, ARunThatCannotStartKeepsTheEarlierOutput) {
  offer_seed_x();
  const std::string out = scratch.file("keep.txt");
  write_file(out, "earlier\r\n");
  CliOptions o = options();
  o.env["TMPDIR"] = scratch.path() + "/missing-folder";
  CliResult result = collect({"-o", out, "x1"}, o);
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 1) << result.err;
  EXPECT_EQ(read_file(out), "earlier\r\n");
  EXPECT_EQ(services.total_requests(), 0);
}

// A second run asked to write the file a first run is writing is refused;
// the first run's rows are all there at its end.
TEST_F(CollectCommand, ASecondRunWritingTheSameFileIsRefused) {
  services.set_suggester([this](int, const std::string& seed, int) {
    if (seed == "slow") gate.pass();
    return std::vector<std::string>{seed + " a"};
  });
  gate.close();
  const std::string out = scratch.file("same.txt");
  CliProcess first({"collect", "-w", "1", "-o", out, "quick", "slow"}, options());
  ASSERT_TRUE(services.wait_for_requests(2, 10s));

  CliResult second = collect({"-o", out, "other"});
  ASSERT_TRUE(second.exit.exited);
  EXPECT_EQ(second.exit.status, 1);
  EXPECT_NE(second.err.find("cannot write '" + out + "': another run is writing it"), std::string::npos) << second.err;

  gate.open();
  CliExit exit = first.wait();
  ASSERT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(read_file(out), "quick a\r\nslow a\r\n");
}

}  // namespace
}  // namespace vennorick::test
