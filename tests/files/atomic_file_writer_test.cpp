/*
 * Tests writing a file so readers see either its old content or the whole new one.
 * write_file_atomically and AtomicFileWriter write a temporary beside the target and replace the
 * target only on commit. Failure or dropping the writer leaves the earlier file and no temporary.
 * Symbolic links are followed to the file they lead to, and named pipes and character devices are
 * written in place. Directories and sockets are refused, with the reason given by error(). Each
 * case works in its own ScratchDir, whose entries() shows any file left behind, and a new writer
 * also removes temporaries that ended writers left for the same target.
 */
#include "files/atomic_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "tests/lists/file_size_limit.h"
#include "tests/lists/scratch_files.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using Names = std::set<std::string>;

TEST(AtomicFileWriter, CreatesAndReplacesLeavingNoTemporaryFile) {
  test::ScratchDir folder;
  const std::string path = folder.file("out.txt");
  // CRLF bytes come back unchanged, and empty content still replaces the file.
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
  // Until commit, the target still holds its old bytes.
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
  // The writer was dropped without commit, so its temporary is gone and the target unchanged.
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
    // Within this scope the 10000-byte write is expected to fail.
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
  // 07777 keeps the permission bits, including setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFileWriter, GbkPathNamesTheFileInUtf8) {
  test::ScratchDir folder;
  // The name goes in through gbk() and is read back under its UTF-8 spelling.
  ASSERT_TRUE(write_file_atomically(folder.path() + "/" + gbk("长尾关键字.txt"), "a\r\n"));
  EXPECT_EQ(test::read_bytes(folder.file("长尾关键字.txt")), "a\r\n");
}

// A name near the file system's limit of 255 bytes leaves no room for the
// usual temporary name beside it; a short one is used instead.
TEST(AtomicFileWriter, TargetsWithLongNamesAreWritten) {
  std::string chinese;
  for (int i = 0; i < 78; ++i) chinese += "关";  // 234 bytes in UTF-8
  // 255 bytes, the limit itself.
  const std::string longest(255, 'k');
  for (const std::string& name : {chinese + ".txt", longest}) {
    SCOPED_TRACE(name.size());
    test::ScratchDir folder;
    const std::string path = folder.file(name);
    // gbk_from_utf8 gives the form the writer takes; read_bytes uses the UTF-8 path.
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
    // Only the target is left: neither the two replaces nor the dropped writer left a temporary.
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
    // An empty link_text stands for the absolute path of through.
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
    // The folder holds no temporary; the data folder is not checked.
    EXPECT_EQ(folder.entries(), (Names{"data", "out.txt", "second-link"}));
  }
}

TEST(AtomicFileWriter, LinksThatLeadNowhereFail) {
  test::ScratchDir folder;
  const std::string loop = folder.file("loop");
  // A link to itself never resolves to a file.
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
  // FileSystemPath hands the bytes over as the file system name, with no GBK conversion.
  AtomicFileWriter writer(AtomicFileWriter::FileSystemPath{path});
  ASSERT_TRUE(writer.write("a\r\n"));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(test::read_bytes(path), "a\r\n");
  EXPECT_EQ(folder.entries().size(), 1u);
}

bool is_kind(const std::string& path, mode_t kind) {
  struct stat st {};
  // lstat does not follow links, so a link reports S_IFLNK rather than its target's kind.
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// A folder, a socket: not files that one writes or replaces.
TEST(AtomicFileWriter, TargetsThatAreNeitherFilesNorStreamsAreRefused) {
  test::ScratchDir folder;
  const std::string directory = folder.file("dir");
  ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
  const std::string socket_path = folder.file("sock");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating zero.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::symlink("sock", folder.file("link-to-sock").c_str()), 0);
  struct Case {
    std::string path;
    mode_t kind;
    std::string error;
  };
  // A directory gives strerror(EISDIR); a socket, directly or through a link, gives the fixed
  // message.
  const Case cases[] = {
      {directory, S_IFDIR, std::strerror(EISDIR)},
      {socket_path, S_IFSOCK, "not a regular file, a pipe or a character device"},
      {folder.file("link-to-sock"), S_IFLNK, "not a regular file, a pipe or a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AtomicFileWriter writer(AtomicFileWriter::FileSystemPath{c.path});
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(writer.error(), c.error);
    EXPECT_FALSE(writer.write("x"));
    EXPECT_FALSE(writer.commit());
    // Refusal leaves each target, link included, as the kind it was.
    EXPECT_TRUE(is_kind(c.path, c.kind));
  }
  ::close(sock);
  EXPECT_TRUE(is_kind(folder.file("link-to-sock"), S_IFLNK));
  EXPECT_EQ(folder.entries(), (Names{"dir", "link-to-sock", "sock"}));
}

TEST(AtomicFileWriter, ReasonOfAFailureIsTheSystemsOwn) {
  test::ScratchDir folder;
  AtomicFileWriter missing(AtomicFileWriter::FileSystemPath{folder.file("none/out.txt")});
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(missing.error(), std::strerror(ENOENT));
  AtomicFileWriter fine(AtomicFileWriter::FileSystemPath{folder.file("out.txt")});
  EXPECT_TRUE(fine.write("x"));
  // error() stays empty while nothing has failed.
  EXPECT_EQ(fine.error(), "");
}

// A named pipe is streamed into where it is, read as it is written, and
// stays a pipe.
TEST(AtomicFileWriter, NamedPipeIsWrittenInPlace) {
  test::ScratchDir folder;
  const std::string fifo = folder.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    // Opening a FIFO for reading blocks until a writer opens it, so the reader waits for the
    // writer's constructor.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  });
  const std::string big(200000, 'p');  // more than a pipe's buffer
  {
    AtomicFileWriter writer(AtomicFileWriter::FileSystemPath{fifo});
    // in_place reports that the pipe is written directly, with no temporary.
    EXPECT_TRUE(writer.in_place());
    EXPECT_TRUE(writer.write("first\r\n"));
    EXPECT_TRUE(writer.write(big));
    EXPECT_TRUE(writer.commit());
  }
  reader.join();
  // Everything arrives in order, and the read loop ends when commit or the writer's end closes the
  // pipe.
  EXPECT_EQ(received, "first\r\n" + big);
  EXPECT_TRUE(is_kind(fifo, S_IFIFO));
  EXPECT_EQ(folder.entries(), Names{"pipe"});
}

// Devices made in the scratch folder as copies of /dev/null and /dev/full
// (mknod needs root): written in place, never replaced, and a full device
// reports its failure.
TEST(AtomicFileWriter, CharacterDevicesAreWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "making devices needs root";
  struct Case {
    const char* name;
    unsigned minor;
    bool written;
    std::string error;
  };
  // Minor numbers 3 and 7 give the copies of /dev/null and /dev/full named in the comment above.
  const Case cases[] = {
      {"null", 3, true, ""},
      {"full", 7, false, std::strerror(ENOSPC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir folder;
    const std::string device = folder.file(c.name);
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, c.minor)), 0) << std::strerror(errno);
    ASSERT_EQ(::symlink(c.name, folder.file("link").c_str()), 0);
    for (const std::string& target : {device, folder.file("link")}) {
      AtomicFileWriter writer(AtomicFileWriter::FileSystemPath{target});
      ASSERT_TRUE(writer.is_open());
      EXPECT_TRUE(writer.in_place());
      // Writing in place makes no temporary, even through the link.
      EXPECT_EQ(folder.entries(), (Names{c.name, "link"})) << "no temporary file";
      const bool wrote = writer.write("sixteen bytes!\r\n");
      // commit runs only after a good write; the pair succeeds on null and fails on full, where
      // error() gives ENOSPC's text.
      EXPECT_EQ(wrote && writer.commit(), c.written);
      EXPECT_EQ(writer.error(), c.error);
      EXPECT_TRUE(is_kind(device, S_IFCHR));
      EXPECT_TRUE(is_kind(folder.file("link"), S_IFLNK));
    }
    EXPECT_EQ(folder.entries(), (Names{c.name, "link"}));
  }
}

// An id of a process that has ended.
pid_t ended_process() {
  // The child exits at once and is reaped, so its id belongs to an ended process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Temporary files of writers that were killed are removed by the next
// writer of the same target; those that may still be in use are not.
TEST(AtomicFileWriter, NextWriterRemovesLeftoversOfEndedWriters) {
  test::ScratchDir folder;
  const std::string target = folder.file("out.txt");
  test::write_file(target, "old");
  const std::string dead = std::to_string(ended_process());
  // The parent of the test process is alive while the test runs.
  const std::string alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool removed;
  };
  // The rows expect removal only for .<target>.tmp-<pid>-<n> or .vennorick-<pid>-<n>.tmp names
  // with an ended pid and a numeric last part, and not while the file is locked.
  const Case cases[] = {
      {".out.txt.tmp-" + dead + "-0", true},    {".vennorick-" + dead + "-3.tmp", true},
      {".out.txt.tmp-" + alive + "-0", false},   // its writer may still run
      {".out.txt.tmp-" + dead + "-1", false},    // locked: still being written
      {".other.txt.tmp-" + dead + "-0", false},  // another target's
      {".out.txt.tmp-" + dead + "-x", false},    // not a name of ours
      {"out.txt.tmp-" + dead + "-0", false},
  };
  for (const Case& c : cases) test::write_file(folder.file(c.name), "partial");
  const int held = ::open(folder.file(".out.txt.tmp-" + dead + "-1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An exclusive flock marks this leftover as in use, so the writer must keep it.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  std::vector<std::string> removed;
  {
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.is_open());
    // removed_leftovers lists the full paths the constructor removed.
    removed = writer.removed_leftovers();
    ASSERT_TRUE(writer.write("new"));
    ASSERT_TRUE(writer.commit());
  }
  ::close(held);
  Names expected{"out.txt"};
  std::set<std::string> expected_removed;
  for (const Case& c : cases) {
    if (c.removed) {
      expected_removed.insert(folder.file(c.name));
    } else {
      expected.insert(c.name);
    }
  }
  EXPECT_EQ(folder.entries(), expected);
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), expected_removed);
  EXPECT_EQ(test::read_bytes(target), "new");
}

// Another user's leftover is not this user's to remove.
TEST(AtomicFileWriter, LeftoversOfOtherUsersStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  test::ScratchDir folder;
  const std::string name = ".out.txt.tmp-" + std::to_string(ended_process()) + "-0";
  test::write_file(folder.file(name), "partial");
  // The leftover is given to another user and group before the writer starts.
  ASSERT_EQ(::chown(folder.file(name).c_str(), 65534, 65534), 0);
  AtomicFileWriter writer(folder.file("out.txt"));
  EXPECT_TRUE(writer.removed_leftovers().empty());
  // discard drops the writer's own temporary, so only the other user's leftover remains.
  writer.discard();
  EXPECT_EQ(folder.entries(), Names{name});
}

}  // namespace
}  // namespace vennorick
