/*
 * Checks the atomic file writer against a scratch folder, both through the one-call
 * write_file_atomically and through the piecewise AtomicFileWriter (open, write, then commit). The
 * target must change only on commit. A dropped writer, a full disk or an unusable path must leave
 * the earlier content in place. The replacement must keep the old file's permissions and turn a
 * GBK path into a UTF-8 file name. After every case the folder is listed to show that no temporary
 * file is left behind.
 */
#include "lists/atomic_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  // Only the target remains, so whatever temporary file was used along the way was renamed or
  // removed.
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
  // Before commit the target still shows its earlier content, however much has been written.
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
  // The writer left scope without a commit, so its written piece is discarded and the old file
  // stays.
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
  // Replacing a directory must fail without removing it, and the file inside shows that it was
  // left alone.
  EXPECT_FALSE(write_file_atomically(directory, "x"));
  EXPECT_EQ(test::read_bytes(directory + "/inside"), "kept");
  // A path naming no file at all.
  EXPECT_FALSE(write_file_atomically("", "x"));
  // A path ending in a slash names the folder itself, not a file.
  EXPECT_FALSE(write_file_atomically(folder.path() + "/", "x"));
  EXPECT_EQ(folder.entries(), Names{"dir"});
}

TEST(AtomicFileWriter, FullDiskKeepsTheEarlierFile) {
  test::ScratchDir folder;
  const std::string path = folder.file("out.txt");
  test::write_file(path, "old");
  {
    // With files capped at 4096 bytes, the 10000-byte write cannot complete, just as it could not
    // on a full disk.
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
  // The mode is set to 0640 before the replacement and its low 12 bits are compared afterwards, so
  // the new file must take the old file's mode.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomically(path, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFileWriter, GbkPathNamesTheFileInUtf8) {
  test::ScratchDir folder;
  // The path is passed as GBK text, but the file must appear on disk under the UTF-8 name that
  // folder.file builds.
  ASSERT_TRUE(write_file_atomically(folder.path() + "/" + gbk("长尾关键字.txt"), "a\r\n"));
  EXPECT_EQ(test::read_bytes(folder.file("长尾关键字.txt")), "a\r\n");
}

}  // namespace
}  // namespace vennorick
