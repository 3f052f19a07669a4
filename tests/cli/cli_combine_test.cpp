// vennorick-cli combine, run as a process on list files.

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"
#include "text/text_codec.h"

namespace vennorick::test {
namespace {

using namespace std::chrono_literals;

// One example run: each entry of lists becomes a file named list1.txt, list2.txt and so on, passed
// after the options in that order, so the order of lists is the order of the parts in each output
// line.
struct CombineCase {
  const char* name;
  std::vector<std::string> lists;  // file contents
  std::vector<std::string> options;
  std::string expected;  // standard output
};

class CombineExamples : public ::testing::TestWithParam<CombineCase> {
 protected:
  ScratchDir scratch;
};

// The command line is combine, then the case's options, then the written list paths. The ASSERT on
// exited stops the test before comparing output from a child that was killed or timed out.
TEST_P(CombineExamples, WritesEveryCombinationByTheWindowsRules) {
  const CombineCase& c = GetParam();
  std::vector<std::string> args = {"combine"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  for (std::size_t i = 0; i < c.lists.size(); ++i) {
    args.push_back(scratch.write("list" + std::to_string(i + 1) + ".txt", c.lists[i]));
  }
  CliResult result = run_cli(args);
  ASSERT_TRUE(result.exit.exited) << result.err;
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(result.out, c.expected);
}

// The name field becomes the test name. In blank_separator, p and q pair with x and y, and the
// first list varies slowest: p x, p y, q x, q y. With -p, the separator appears once, between the
// first part and the rest, so p, x, 1 gives p-x1. An empty second list yields nothing. An empty
// third list drops itself and every later list, leaving px. A final line break adds no segment,
// but an inner blank line adds one.
INSTANTIATE_TEST_SUITE_P(
    Lists, CombineExamples,
    ::testing::Values(
        CombineCase{"blank_separator", {"p\r\nq\r\n", "x\r\ny"}, {"-p", " "}, "p x\r\np y\r\nq x\r\nq y\r\n"},
        CombineCase{"three_lists_no_separator",
                    {"p\nq", "x\ny", "1\n2\n"},
                    {},
                    "px1\r\npx2\r\npy1\r\npy2\r\nqx1\r\nqx2\r\nqy1\r\nqy2\r\n"},
        CombineCase{"separator_only_after_the_first_part", {"p", "x\ny", "1"}, {"-p", "-"}, "p-x1\r\np-y1\r\n"},
        CombineCase{"second_list_empty_writes_nothing", {"p\nq", "", "1\n2"}, {}, ""},
        CombineCase{"empty_third_list_ends_the_chain", {"p", "x", "", "1\n2"}, {}, "px\r\n"},
        CombineCase{"blank_line_is_an_empty_segment", {"p\n\nq\n", "x"}, {}, "px\r\nx\r\nqx\r\n"},
        CombineCase{"one_line_break_is_one_empty_segment", {"\n", "x\ny"}, {"-p", "+"}, "+x\r\n+y\r\n"},
        CombineCase{"crlf_and_lf_mixed", {"a\r\nb\nc", "1"}, {}, "a1\r\nb1\r\nc1\r\n"},
        CombineCase{"gbk_and_utf8_files_utf8_out",
                    {gbk_from_utf8("手机\r\n电脑\r\n"), "壳\n膜\n"},
                    {"-p", "·"},
                    "手机·壳\r\n手机·膜\r\n电脑·壳\r\n电脑·膜\r\n"},
        CombineCase{"gbk_out",
                    {"\xEF\xBB\xBF手机\n", gbk_from_utf8("壳\r\n")},
                    {"-e", "gbk", "-p", " "},
                    gbk_from_utf8("手机 壳\r\n")}),
    [](const ::testing::TestParamInfo<CombineCase>& info) { return std::string(info.param.name); });

// 700 × 700 lines give the 490000 combinations counted on standard error. The first list is GBK
// and the second UTF-8. With -o, standard output stays empty.
TEST(CombineCommand, ConvertsLongOutputWithoutSplittingCharacters) {
  // Several megabytes: the generator hands its output over in large
  // buffers that end anywhere, also inside a two-byte character.
  ScratchDir scratch;
  std::string first, second, expected;
  for (int i = 0; i < 700; ++i) first += "手机" + std::to_string(i) + "\n";
  for (int j = 0; j < 700; ++j) second += "壳膜" + std::to_string(j) + "\n";
  for (int i = 0; i < 700; ++i) {
    for (int j = 0; j < 700; ++j) expected += "手机" + std::to_string(i) + "壳膜" + std::to_string(j) + "\r\n";
  }
  const std::string out = scratch.file("out.txt");
  CliResult result =
      run_cli({"combine", "-o", out, scratch.write("a", gbk_from_utf8(first)), scratch.write("b", second)});
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string written = read_file(out);
  // Sizes are compared first, then a plain bool. EXPECT_EQ on the strings would print megabytes on
  // failure.
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
  EXPECT_NE(result.err.find("lines 490000"), std::string::npos) << result.err;
}

TEST(CombineCommand, ReplacesAnEarlierOutputFileOnlyWhenComplete) {
  ScratchDir scratch;
  const std::string out = scratch.write("out.txt", "earlier\r\n");
  const std::string a = scratch.write("a", "p\nq\n"), b = scratch.write("b", "x\n");
  // -q keeps standard error empty on success, which is checked below.
  CliResult result = run_cli({"combine", "-q", "-o", out, a, b});
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(read_file(out), "px\r\nqx\r\n");
  EXPECT_EQ(result.err, "");

  // An unreadable list: exit 1, nothing replaced.
  scratch.write("out.txt", "earlier\r\n");
  // missing is never written, so the second list cannot be opened and the earlier output must stay
  // as it was.
  result = run_cli({"combine", "-o", out, a, scratch.file("missing")});
  EXPECT_EQ(result.exit.status, 1);
  EXPECT_NE(result.err.find("cannot read '" + scratch.file("missing") + "'"), std::string::npos) << result.err;
  EXPECT_EQ(read_file(out), "earlier\r\n");

  // A combination interrupted half way leaves the earlier file as it was
  // and no temporary file beside it. Ten million lines (some 260 MB): long
  // enough to interrupt, bounded even when the interrupt went unheard.
  std::vector<std::string> args = {"combine", "-o", out};
  // Lists of 1000, 100 and 100 lines give ten million combinations. args.size() keeps the names
  // distinct: args starts with three entries, giving list1000-3, list100-4 and list100-5.
  for (int size : {1000, 100, 100}) {
    std::string list;
    for (int k = 0; k < size; ++k) list += "segment" + std::to_string(k) + "\n";
    args.push_back(scratch.write("list" + std::to_string(size) + "-" + std::to_string(args.size()), list));
  }
  // Counted before the child starts, so anything the child leaves behind shows as a difference at
  // the end.
  const std::size_t files = scratch.entries().size();
  CliProcess process(args);
  // Running once its temporary file is growing.
  const auto until = std::chrono::steady_clock::now() + 10s;
  bool growing = false;
  // Polls every 2 ms, for up to 10 s, for an entry other than out.txt whose name contains out.txt
  // and holds bytes. error must be tested because file_size returns the largest unsigned value on
  // failure, which is above 0.
  while (!growing && std::chrono::steady_clock::now() < until) {
    for (const std::string& name : scratch.entries()) {
      std::error_code error;
      if (name != "out.txt" && name.find("out.txt") != std::string::npos &&
          std::filesystem::file_size(scratch.file(name), error) > 0 && !error) {
        growing = true;
      }
    }
    if (!growing) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(growing);
  process.send_signal(SIGINT);
  CliExit exit = process.wait();
  ASSERT_TRUE(exit.exited);
  // The interrupted run must exit with 130, which is 128 plus SIGINT's number.
  EXPECT_EQ(exit.status, 130);
  EXPECT_EQ(read_file(out), "earlier\r\n");
  EXPECT_EQ(scratch.entries().size(), files);
}

// File names are the file system's bytes: lists and an output whose names
// have no GBK form (an emoji, a byte that is not UTF-8) work all the same.
TEST(CombineCommand, FilesAreOpenedByTheirOwnNames) {
  ScratchDir scratch;
  // Neither name has a GBK form: one holds an emoji, the other the byte 0xFF, which UTF-8 never
  // uses.
  const std::string a = scratch.write("城市😀.txt", "p\nq\n");
  const std::string b = scratch.write("list\xFF", "x\n");
  const std::string out = scratch.file("组合😀\xFE.txt");
  CliResult result = run_cli({"combine", "-q", "-o", out, a, b});
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(read_file(out), "px\r\nqx\r\n");
  // Three entries: the two lists and the output under its own name.
  EXPECT_EQ(scratch.entries().size(), 3u);
}

TEST(CombineCommand, ListsThatAreNoRegularFilesCannotBeRead) {
  ScratchDir scratch;
  const std::string a = scratch.write("a", "p\n");
  const std::string fifo = scratch.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A named pipe, an endless device and a folder. Each must be refused with exit 1 and its path in
  // the message, with nothing on standard output.
  for (const std::string& list : {fifo, std::string("/dev/zero"), scratch.path()}) {
    CliResult result = run_cli({"combine", a, list});
    EXPECT_EQ(result.exit.status, 1) << list;
    EXPECT_NE(result.err.find("cannot read '" + list + "'"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << list;
  }
}

TEST(CombineCommand, OutputThatCannotBeWrittenExitsWithOne) {
  ScratchDir scratch;
  const std::string a = scratch.write("a", "p\n"), b = scratch.write("b", "x\n");
  CliResult missing_folder = run_cli({"combine", "-o", scratch.file("none/out.txt"), a, b});
  EXPECT_EQ(missing_folder.exit.status, 1);
  EXPECT_NE(missing_folder.err.find("cannot write '" + scratch.file("none/out.txt") + "'"), std::string::npos)
      << missing_folder.err;

  CliOptions full;
  full.stdout_path = "/dev/full";
  // /dev/full opens but fails each write with ENOSPC. With no -o, the message names standard
  // output.
  CliResult full_device = run_cli({"combine", a, b}, full);
  EXPECT_EQ(full_device.exit.status, 1);
  EXPECT_NE(full_device.err.find("cannot write 'standard output': No space left on device"), std::string::npos)
      << full_device.err;
}

// Returns the file-type bits, or 0 when lstat fails, which matches no type. lstat checks the entry
// itself, so a link in the output's place would not pass as its target.
mode_t kind_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// An output that is a device is written where it is and never replaced by a
// file; a full one fails with its reason. Copies of /dev/null and /dev/full
// in the scratch folder (mknod needs root) keep the real ones out of reach.
TEST(CombineCommand, DevicesAreWrittenInPlaceAndFolderOutputsRefused) {
  // Making character devices requires root, so other users skip the test instead of failing it.
  if (::geteuid() != 0) GTEST_SKIP() << "making devices needs root";
  ScratchDir scratch;
  const std::string a = scratch.write("a", "p\nq\n"), b = scratch.write("b", "x\n");
  const std::string null_device = scratch.file("null"), full_device = scratch.file("full");
  ASSERT_EQ(::mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  ASSERT_EQ(::mknod(full_device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
  const std::string folder = scratch.file("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  struct Case {
    std::string output;
    int status;
    std::string message;
    mode_t kind;
  };
  // The null copy takes p x and q x, so the run reports 2 lines. The full copy fails with ENOSPC
  // and the folder with EISDIR. Each output must keep its kind afterwards.
  const Case cases[] = {
      {null_device, 0, "lines 2", S_IFCHR},
      {full_device, 1, "cannot write '" + full_device + "': " + std::strerror(ENOSPC), S_IFCHR},
      {folder, 1, "cannot write '" + folder + "': " + std::strerror(EISDIR), S_IFDIR},
  };
  const std::size_t files = scratch.entries().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    CliResult result = run_cli({"combine", "-o", c.output, a, b});
    ASSERT_TRUE(result.exit.exited);
    EXPECT_EQ(result.exit.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(kind_of(c.output), c.kind);
  }
  EXPECT_EQ(scratch.entries().size(), files);
}

// A named pipe as the output is streamed into and stays a pipe.
TEST(CombineCommand, ANamedPipeOutputIsWrittenToItsReader) {
  ScratchDir scratch;
  const std::string a = scratch.write("a", "p\nq\n"), b = scratch.write("b", "x\n");
  const std::string fifo = scratch.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a named pipe blocks until the other side opens it too, so the reader must already be
  // running when the child opens the pipe. It reads until the child closes its end.
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  CliResult result = run_cli({"combine", "-q", "-o", fifo, a, b});
  reader.join();
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(received, "px\r\nqx\r\n");
  EXPECT_EQ(kind_of(fifo), static_cast<mode_t>(S_IFIFO));
  // Only the lists and the pipe: nothing replaced the pipe, and no temporary file stayed.
  EXPECT_EQ(scratch.entries(), (std::set<std::string>{"a", "b", "pipe"}));
}

// A combination killed outright leaves its temporary file; the next
// combination into the same file removes it and says so.
TEST(CombineCommand, TheNextRunRemovesWhatAKilledRunLeftBehind) {
  ScratchDir scratch;
  const std::string out = scratch.write("out.txt", "earlier\r\n");
  std::vector<std::string> args = {"combine", "-o", out};
  for (int size : {1000, 100, 100}) {
    std::string list;
    for (int k = 0; k < size; ++k) list += "segment" + std::to_string(k) + "\n";
    args.push_back(scratch.write("list" + std::to_string(size) + "-" + std::to_string(args.size()), list));
  }
  // Holds out.txt and the three lists, taken before the child can create anything.
  const std::set<std::string> before = scratch.entries();
  CliProcess process(args);
  // The temporary name the run is expected to use. For pid 4242 it is .out.txt.tmp-4242-0.
  const std::string leftover = ".out.txt.tmp-" + std::to_string(process.pid()) + "-0";
  const auto until = std::chrono::steady_clock::now() + 10s;
  std::error_code error;
  while (!(std::filesystem::file_size(scratch.file(leftover), error) > 0 && !error) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(2ms);
  }
  // SIGKILL cannot be caught, so the run cannot remove its temporary file.
  process.send_signal(SIGKILL);
  CliExit exit = process.wait();
  EXPECT_EQ(exit.signal, SIGKILL);
  ASSERT_TRUE(exists(scratch.file(leftover))) << "the killed run left nothing to clean";
  EXPECT_EQ(read_file(out), "earlier\r\n");

  // The next run into the same output must remove the leftover, report it on standard error and
  // then write its result.
  CliResult next = run_cli({"combine", "-o", out, scratch.write("p", "p\n"), scratch.write("x", "x\n")});
  EXPECT_EQ(next.exit.status, 0) << next.err;
  EXPECT_NE(next.err.find("removed '" + scratch.file(leftover) + "', left behind by an earlier run that was killed"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(read_file(out), "px\r\n");
  // Only p and x are new: the leftover is gone and no new temporary file stayed.
  std::set<std::string> expected = before;
  expected.insert({"p", "x"});
  EXPECT_EQ(scratch.entries(), expected);
}

}  // namespace
}  // namespace vennorick::test
