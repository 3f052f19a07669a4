#include "lists/keyword_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/lists/scratch_files.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using Lines = std::vector<Text>;

// GBK and UTF-8 forms of a few characters.
const std::string gbk_zhong_wen = "\xD6\xD0\xCE\xC4";           // 中文
const std::string utf8_zhong_wen = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string gbk_ni_hao = "\xC4\xE3\xBA\xC3";              // 你好, not valid UTF-8
const std::string utf8_bom = "\xEF\xBB\xBF";

struct FileCase {
  const char* name;
  std::string bytes;
  Lines keep;  // every line in order
  Lines drop;  // repeats dropped
};

class KeywordFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(KeywordFileTest, ReadsLinesOfTheFile) {
  const FileCase& c = GetParam();
  test::ScratchDir folder;
  const std::string path = folder.file("seeds.txt");
  test::write_file(path, c.bytes);

  std::optional<Lines> kept = read_keyword_file(path, Repeats::keep);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, c.keep);
  std::optional<Lines> dropped = read_keyword_file(path, Repeats::drop);
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(*dropped, c.drop);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeywordFileTest,
    ::testing::Values(
        FileCase{"crlf_blank_and_repeat", "a\r\n\r\nb\r\na", {"a", "b", "a"}, {"a", "b"}},
        FileCase{"final_line_break_adds_nothing", "a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
        FileCase{"bare_line_feeds", "a\nb\n\nc\n", {"a", "b", "c"}, {"a", "b", "c"}},
        FileCase{"mixed_line_ends", "a\r\nb\nc", {"a", "b", "c"}, {"a", "b", "c"}},
        FileCase{"only_blank_lines", "\r\n\n\r\n", {}, {}}, FileCase{"empty_file", "", {}, {}},
        FileCase{"blanks_are_part_of_the_keyword", " a \r\n\tb\r\na", {" a ", "\tb", "a"}, {" a ", "\tb", "a"}},
        FileCase{"case_differs", "Nike\r\nnike", {"Nike", "nike"}, {"Nike", "nike"}},
        // Only "\r\n" and "\n" end a line; any other carriage return stays.
        FileCase{"carriage_return_inside", "a\rb\r\nc\r\r\n", {"a\rb", "c\r"}, {"a\rb", "c\r"}},
        FileCase{"zero_byte_ends_the_text", std::string("a\r\nb\0c\r\nd", 10), {"a", "b"}, {"a", "b"}},
        FileCase{"gbk",
                 gbk_zhong_wen + "\r\n" + gbk_ni_hao + "\r\n" + gbk_zhong_wen,
                 {gbk_zhong_wen, gbk_ni_hao, gbk_zhong_wen},
                 {gbk_zhong_wen, gbk_ni_hao}},
        FileCase{"utf8_without_bom", utf8_zhong_wen + "\nabc\n", {gbk_zhong_wen, "abc"}, {gbk_zhong_wen, "abc"}},
        FileCase{"utf8_with_bom",
                 utf8_bom + "abc\r\n" + utf8_zhong_wen + "\r\n",
                 {"abc", gbk_zhong_wen},
                 {"abc", gbk_zhong_wen}},
        FileCase{"bom_on_ascii_is_not_kept", utf8_bom + "abc", {"abc"}, {"abc"}},
        // A character GBK lacks is kept, in GB18030's four bytes (an emoji here).
        FileCase{"utf8_outside_gbk", "\xF0\x9F\x98\x80x\n", {"\x94\x39\xFC\x36x"}, {"\x94\x39\xFC\x36x"}},
        // A GBK file's 0x80 is code page 936's euro sign, held as GB18030's;
        // a GB18030 file's four-byte characters are read as they are.
        FileCase{"gbk_euro",
                 "\x80"
                 "5\r\n\x81\x80\r\n",
                 {"\xA2\xE3"
                  "5",
                  "\x81\x80"},
                 {"\xA2\xE3"
                  "5",
                  "\x81\x80"}},
        FileCase{"gb18030",
                 "\x94\x39\xFC\x36\r\nh\x81\x30\x8B\x32rbuch\r\n",
                 {"\x94\x39\xFC\x36", "h\x81\x30\x8B\x32rbuch"},
                 {"\x94\x39\xFC\x36", "h\x81\x30\x8B\x32rbuch"}},
        // One byte that is not UTF-8 makes the whole file GBK, read as it is.
        FileCase{"utf8_then_gbk_is_gbk",
                 utf8_zhong_wen + "\n" + gbk_ni_hao,
                 {utf8_zhong_wen, gbk_ni_hao},
                 {utf8_zhong_wen, gbk_ni_hao}}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(KeywordFileRead, UnreadablePathsGiveNothing) {
  test::ScratchDir folder;
  EXPECT_FALSE(read_keyword_file(folder.file("missing.txt")).has_value());
  EXPECT_FALSE(read_keyword_file(folder.path()).has_value()) << "a directory";
  EXPECT_FALSE(read_keyword_file("").has_value());
}

// Only regular files are read: a device never ends, a named pipe would wait
// for a writer. Each gives nothing at once (a hang ends the run).
TEST(KeywordFileRead, AnythingButARegularFileGivesNothing) {
  test::ScratchDir folder;
  const std::string fifo = folder.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link_to_zero = folder.file("zero-link");
  ASSERT_EQ(::symlink("/dev/zero", link_to_zero.c_str()), 0);
  for (const std::string& path : {folder.path(), fifo, std::string("/dev/zero"), std::string("/dev/urandom"),
                                  std::string("/dev/null"), link_to_zero}) {
    EXPECT_FALSE(read_keyword_file(path).has_value()) << path;
    EXPECT_FALSE(read_whole_file(path).has_value()) << path;
    EXPECT_FALSE(read_file_bytes(path).has_value()) << path;
  }
  // A link to a regular file is read.
  const std::string link = folder.file("link");
  ASSERT_EQ(::symlink(folder.write("seeds.txt", "a\nb\n").c_str(), link.c_str()), 0);
  EXPECT_EQ(read_keyword_file(link), Lines({"a", "b"}));
}

TEST(KeywordFileRead, NothingBeyondTheLimit) {
  test::ScratchDir folder;
  const std::string path = folder.write("seeds.txt", "abcdefgh");
  int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  struct Case {
    std::size_t limit;
    bool read;
  };
  for (const Case& c : {Case{100, true}, Case{8, true}, Case{7, false}, Case{0, false}}) {
    EXPECT_EQ(read_file_bytes(path, c.limit), c.read ? std::optional<std::string>("abcdefgh") : std::nullopt)
        << c.limit;
    // The same bytes through a pipe, which tells its size only at its end.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "abcdefgh", 8), 8);
    ::close(ends[1]);
    EXPECT_EQ(read_stream_bytes(ends[0], c.limit), c.read ? std::optional<std::string>("abcdefgh") : std::nullopt)
        << c.limit;
    ::close(ends[0]);
    // An endless stream stops at the limit.
    EXPECT_FALSE(read_stream_bytes(zero, c.limit).has_value()) << c.limit;
  }
  ::close(zero);
}

TEST(KeywordFileRead, FileSystemNamesNeedNoGbkForm) {
  test::ScratchDir folder;
  // An emoji, and a byte that is not UTF-8.
  for (const std::string& name : {std::string("种子\xF0\x9F\x98\x80.txt"), std::string("seeds\xFF.txt")}) {
    const std::string path = folder.write(name, "a\r\n");
    EXPECT_EQ(read_file_bytes(path), std::optional<std::string>("a\r\n"));
  }
}

TEST(KeywordFileRead, GbkPathNamesTheFileInUtf8) {
  test::ScratchDir folder;
  test::write_file(folder.file("种子.txt"), "a\r\n");
  std::optional<Lines> lines = read_keyword_file(folder.path() + "/" + gbk("种子.txt"));
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, Lines{"a"});
}

}  // namespace
}  // namespace vennorick
