#include "cli/seed_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lists/keyword_file.h"
#include "tests/support/scratch_dir.h"
#include "text/text_codec.h"

namespace vennorick::cli {
namespace {

std::string utf16(std::u16string_view text, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += little_endian ? low : high;
    out += little_endian ? high : low;
  }
  return out;
}

std::vector<Text> as_gbk(const std::vector<std::string>& texts) {
  std::vector<Text> out;
  for (const std::string& t : texts) out.push_back(gbk(t));
  return out;
}

// Lines that fill a file up to `size` bytes, so that what follows them
// starts at that offset (the reader's pieces are 64 KiB).
std::string filler(std::size_t size) {
  std::string out;
  for (int i = 0; out.size() + 20 < size; ++i) out += "filler" + std::to_string(i) + "\n";
  out += std::string(size - out.size() - 1, 'z') + "\n";
  return out;
}

struct SeedCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> expected;  // UTF-8 of the GBK seeds
  std::size_t skipped_long = 0;
};

TEST(SeedFile, LinesEncodingsAndLongSeeds) {
  const std::string gbk_phone = gbk("手机");
  std::string c512, c513;
  for (int i = 0; i < 512; ++i) c512 += "关";
  c513 = c512 + "关";
  const SeedCase cases[] = {
      {"GBK, CRLF and LF, blanks and repeats", gbk("手机\r\n\r\n壳\nb c \r\n手机\n壳"), {"手机", "壳", "b c "}},
      {"UTF-8 without mark", "连衣裙\n夏\r\n", {"连衣裙", "夏"}},
      {"UTF-8 with mark",
       "\xEF\xBB\xBF"
       "a\nb\n",
       {"a", "b"}},
      {"not UTF-8 is GBK", gbk_phone + "\nabc\n", {"手机", "abc"}},
      {"zero byte ends the text", std::string("a\nb\0c\nd\n", 8), {"a", "b"}},
      {"UTF-16 LE", utf16(u"手机\r\n壳\r\n\r\n手机\U0001F600x", true), {"手机", "壳", "手机😀x"}},
      // Code page 936's euro sign 0x80, and GB18030's four-byte characters.
      {"GBK euro sign", "\x80\x35\n" + gbk_phone + "\n", {"€5", "手机"}},  // 0x35: "5"
      {"GB18030", "\x94\x39\xFC\x36\nh\x81\x30\x8B\x32rbuch\n", {"😀", "hörbuch"}},
      {"UTF-16 BE", utf16(u"连衣裙\n夏", false), {"连衣裙", "夏"}},
      {"UTF-16 zero ends the text", utf16(std::u16string(u"a\nb\0c\n", 6), true), {"a", "b"}},
      {"UTF-16 lone surrogate",
       utf16(u"a\xD800"
             u"b\n",
             true),
       {"a?b"}},
      {"only a mark", "\xFF\xFE", {}},
      {"1024 bytes kept, 1025 skipped",
       std::string(1024, 'k') + "\n" + std::string(1025, 'l') + "\nend",
       {std::string(1024, 'k'), "end"},
       1},
      {"longest in GBK counted after conversion", c512 + "\n" + c513 + "\n", {c512}, 1},
      {"very long lines skipped", std::string(300000, 'x') + "\nok\r\n" + std::string(70000, 'y'), {"ok"}, 2},
  };
  test::ScratchDir scratch;
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SeedInput input = read_seed_file(scratch.write("seeds.txt", c.bytes));
    EXPECT_EQ(input.error, "");
    EXPECT_EQ(input.seeds, as_gbk(c.expected));
    EXPECT_EQ(input.skipped_long, c.skipped_long);
  }
}

// The file is read in pieces of 64 KiB; a character cut between two pieces
// is still one character.
TEST(SeedFile, CharactersCutBetweenPiecesStayWhole) {
  test::ScratchDir scratch;
  const std::string utf8 = filler(65535) + "连衣裙\n";
  SeedInput input = read_seed_file(scratch.write("utf8.txt", utf8));
  ASSERT_FALSE(input.seeds.empty());
  EXPECT_EQ(input.seeds.back(), gbk("连衣裙"));
  EXPECT_EQ(input.seeds, split_keyword_lines(keyword_file_text(utf8), Repeats::drop));

  // After the two-byte mark, 32766 units end at byte 65534: the surrogate
  // pair of an emoji has its halves in two pieces.
  std::u16string text;
  for (int i = 0; text.size() < 32766 - 8; ++i) {
    for (char c : std::to_string(i)) text += static_cast<char16_t>(c);
    text += u'\n';
  }
  text += std::u16string(32766 - 1 - text.size(), u'z') + u"\n";
  ASSERT_EQ(text.size(), 32766u);
  text += u"\U0001F600\u8FDE\n";
  input = read_seed_file(scratch.write("utf16.txt", utf16(text, true)));
  ASSERT_FALSE(input.seeds.empty());
  EXPECT_EQ(input.seeds.back(), gbk("😀连"));
  EXPECT_EQ(input.seeds.front(), "0");
}

// For the files the window reads too, the seeds are what its reader gives.
TEST(SeedFile, SameSeedsAsTheKeywordFileReader) {
  const std::string files[] = {
      gbk("手机\r\n壳\n手机\n\n\n"),
      "a\nb\r\nc",
      "\xEF\xBB\xBF连衣裙\n夏\n连衣裙\n",
      "x\r\n\r\n\ry\n",
      filler(70000) + "end\n",
      std::string("p\nq\0r\n", 6),
      "\xC3\x28 broken\n",
  };
  test::ScratchDir scratch;
  for (const std::string& bytes : files) {
    SCOPED_TRACE(bytes.substr(0, 20));
    const SeedInput input = read_seed_file(scratch.write("seeds.txt", bytes));
    EXPECT_EQ(input.error, "");
    EXPECT_EQ(input.seeds, split_keyword_lines(keyword_file_text(bytes), Repeats::drop));
    EXPECT_EQ(input.skipped_long, 0u);
  }
}

TEST(SeedFile, StandardInputAndPipesAreReadToTheirEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string bytes =
      "\xEF\xBB\xBF"
      "a\n" +
      std::string(5000, 'l') + "\nb\n";
  ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);
  const SeedInput input = read_seed_stream(ends[0], "standard input");
  ::close(ends[0]);
  EXPECT_EQ(input.error, "");
  EXPECT_EQ(input.seeds, (std::vector<Text>{"a", "b"}));
  EXPECT_EQ(input.skipped_long, 1u);
}

TEST(SeedFile, FilesThatCannotBeReadSayWhy) {
  test::ScratchDir scratch;
  const std::string fifo = scratch.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A sparse file just over the limit takes no disk space.
  const std::string huge = scratch.file("huge.txt");
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(largest_seed_file_bytes) + 1), 0);
  ::close(fd);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {scratch.file("missing.txt"), "cannot read '" + scratch.file("missing.txt") + "': " + std::strerror(ENOENT)},
      {scratch.path(), "cannot read '" + scratch.path() + "': it is a folder"},
      {fifo, "cannot read '" + fifo + "': it is not a regular file"},
      {"/dev/zero", "cannot read '/dev/zero': it is not a regular file"},
      {huge, "cannot read '" + huge + "': it is larger than 1 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const SeedInput input = read_seed_file(c.path);
    EXPECT_EQ(input.error, c.message);
    EXPECT_TRUE(input.seeds.empty());
  }
  if (::geteuid() != 0) {
    const std::string locked = scratch.write("locked.txt", "a\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(read_seed_file(locked).error, "cannot read '" + locked + "': " + std::strerror(EACCES));
  }
}

}  // namespace
}  // namespace vennorick::cli
