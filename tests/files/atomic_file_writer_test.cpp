#include "files/atomic_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "tests/lists/file_size_limit.h"
#include "tests/lists/scratch_files.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using Names = std::set<std::string>;

TEST(AtomicFileWriter, CreatesAndReplacesLeavingNoTemporaryFile) {
  test::ScratchDir folder;
  const std::string path = folder.file("out.txt");
  ASSERT_TRUE(write_file_atomically(path, "first\r\nsecond\r\n"));
  EXPECT_EQ(test::read_bytes(path), "first\r\nsecond\r\n");
  ASSERT_TRUE(write_file_atomically(path, "x"));
  EXPECT_EQ(test::read_bytes(path), "x");
  ASSERT_TRUE(write_file_atomically(path, ""));
  EXPECT_EQ(test::read_bytes(path), "");
  EXPECT_EQ(folder.entries(), Names{"out.txt"});
}

TEST(AtomicFileWriter, WritesInPiecesAndShowsNothingBeforeCommit) {
  test::ScratchDir folder;
  const std::string path = folder.file("out.txt");
  test::write_file(path, "old");
  AtomicFileWriter writer(path);
  ASSERT_TRUE(writer.is_open());
  EXPECT_TRUE(writer.write("new "));
  EXPECT_TRUE(writer.write("content"));
  EXPECT_EQ(test::read_bytes(path), "old");
  EXPECT_TRUE(writer.commit());
  EXPECT_EQ(test::read_bytes(path), "new content");
  EXPECT_EQ(folder.entries(), Names{"out.txt"});
}

TEST(AtomicFileWriter, DroppedWriterLeavesTheEarlierFile) {
  test::ScratchDir folder;
  const std::string path = folder.file("out.txt");
  test::write_file(path, "old");
  {
    AtomicFileWriter writer(path);
    ASSERT_TRUE(writer.write("half"));
  }
  EXPECT_EQ(test::read_bytes(path), "old");
  EXPECT_EQ(folder.entries(), Names{"out.txt"});
}

TEST(AtomicFileWriter, FailuresLeaveEverythingAsItWas) {
  test::ScratchDir folder;
  // A folder that does not exist.
  EXPECT_FALSE(write_file_atomically(folder.file("missing/out.txt"), "x"));
  // A target that is a directory: cannot be replaced by a file.
  const std::string directory = folder.file("dir");
  ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
  test::write_file(directory + "/inside", "kept");
  EXPECT_FALSE(write_file_atomically(directory, "x"));
  EXPECT_EQ(test::read_bytes(directory + "/inside"), "kept");
  // A path naming no file at all.
  EXPECT_FALSE(write_file_atomically("", "x"));
  EXPECT_FALSE(write_file_atomically(folder.path() + "/", "x"));
  EXPECT_EQ(folder.entries(), Names{"dir"});
}

TEST(AtomicFileWriter, FullDiskKeepsTheEarlierFile) {
  test::ScratchDir folder;
  const std::string path = folder.file("out.txt");
  test::write_file(path, "old");
  {
    test::FileSizeLimit limit(4096);
    AtomicFileWriter writer(path);
    ASSERT_TRUE(writer.is_open());
    EXPECT_FALSE(writer.write(std::string(10000, 'x')));
    EXPECT_FALSE(writer.write("more")) << "a failed writer stays failed";
    EXPECT_FALSE(writer.commit());
  }
  EXPECT_EQ(test::read_bytes(path), "old");
  EXPECT_EQ(folder.entries(), Names{"out.txt"});
}

TEST(AtomicFileWriter, ReplacedFileKeepsItsPermissions) {
  test::ScratchDir folder;
  const std::string path = folder.file("out.txt");
  test::write_file(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomically(path, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFileWriter, GbkPathNamesTheFileInUtf8) {
  test::ScratchDir folder;
  ASSERT_TRUE(write_file_atomically(folder.path() + "/" + gbk("长尾关键字.txt"), "a\r\n"));
  EXPECT_EQ(test::read_bytes(folder.file("长尾关键字.txt")), "a\r\n");
}

// A name near the file system's limit of 255 bytes leaves no room for the
// usual temporary name beside it; a short one is used instead.
TEST(AtomicFileWriter, TargetsWithLongNamesAreWritten) {
  std::string chinese;
  for (int i = 0; i < 78; ++i) chinese += "关";  // 234 bytes in UTF-8
  const std::string longest(255, 'k');
  for (const std::string& name : {chinese + ".txt", longest}) {
    SCOPED_TRACE(name.size());
    test::ScratchDir folder;
    const std::string path = folder.file(name);
    ASSERT_TRUE(write_file_atomically(gbk_from_utf8(path), "first"));
    EXPECT_EQ(test::read_bytes(path), "first");
    ASSERT_TRUE(write_file_atomically(gbk_from_utf8(path), "second"));
    EXPECT_EQ(test::read_bytes(path), "second");
    // Dropped before commit: the earlier file stays, no temporary is left.
    {
      AtomicFileWriter writer(gbk_from_utf8(path));
      ASSERT_TRUE(writer.is_open());
      ASSERT_TRUE(writer.write("third"));
    }
    EXPECT_EQ(test::read_bytes(path), "second");
    EXPECT_EQ(folder.entries(), Names{name});
  }
}

// A target that is a symbolic link is written through: the link stays and
// the file it leads to holds the new bytes.
TEST(AtomicFileWriter, WritesThroughSymbolicLinks) {
  struct Case {
    const char* name;
    std::string link_text;  // what the link holds
    std::string through;    // the file written, in the folder
  };
  const Case cases[] = {
      {"relative link", "data/real.txt", "data/real.txt"},
      {"absolute link", "", "data/real.txt"},  // filled with the full path below
      {"link to a link", "second-link", "data/real.txt"},
      {"dangling link creates the file it names", "data/new.txt", "data/new.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir folder;
    ASSERT_EQ(::mkdir(folder.file("data").c_str(), 0755), 0);
    test::write_file(folder.file("data/real.txt"), "old");
    ASSERT_EQ(::chmod(folder.file("data/real.txt").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("data/real.txt", folder.file("second-link").c_str()), 0);
    const std::string link_text = c.link_text.empty() ? folder.file(c.through) : c.link_text;
    const std::string link = folder.file("out.txt");
    ASSERT_EQ(::symlink(link_text.c_str(), link.c_str()), 0);

    ASSERT_TRUE(write_file_atomically(link, "new"));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    EXPECT_EQ(test::read_bytes(folder.file(c.through)), "new");
    EXPECT_EQ(test::read_bytes(link), "new");
    if (c.through == "data/real.txt") {
      ASSERT_EQ(::stat(folder.file(c.through).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file's own permissions";
    }
    EXPECT_EQ(folder.entries(), (Names{"data", "out.txt", "second-link"}));
  }
}

TEST(AtomicFileWriter, LinksThatLeadNowhereFail) {
  test::ScratchDir folder;
  const std::string loop = folder.file("loop");
  ASSERT_EQ(::symlink("loop", loop.c_str()), 0);
  EXPECT_FALSE(write_file_atomically(loop, "x"));
  // A dangling link into a folder that does not exist.
  const std::string nowhere = folder.file("nowhere");
  ASSERT_EQ(::symlink("missing/out.txt", nowhere.c_str()), 0);
  EXPECT_FALSE(write_file_atomically(nowhere, "x"));
  EXPECT_EQ(folder.entries(), (Names{"loop", "nowhere"}));
}

TEST(AtomicFileWriter, FileSystemPathNeedsNoGbkForm) {
  test::ScratchDir folder;
  const std::string path = folder.file("长尾\xF0\x9F\x98\x80\xFF.txt");
  AtomicFileWriter writer(AtomicFileWriter::FileSystemPath{path});
  ASSERT_TRUE(writer.write("a\r\n"));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(test::read_bytes(path), "a\r\n");
  EXPECT_EQ(folder.entries().size(), 1u);
}

}  // namespace
}  // namespace vennorick
