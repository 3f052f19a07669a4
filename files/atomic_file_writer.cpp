#include "files/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "text/text_codec.h"

namespace vennorick {

namespace {

std::atomic<unsigned> temp_counter{0};
// Links followed at most, as the kernel's own limit for a path.
constexpr int most_links = 40;

std::string directory_part(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ".name.tmp-<pid>-<n>" in the target's directory, so that the rename stays
// on one file system. A target whose own name is near the file system's
// limit gets a short name instead: ".vennorick-<pid>-<n>.tmp".
std::string next_temp_name(const std::string& target, bool short_name) {
  const std::string dir = directory_part(target);
  const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1));
  if (short_name) return dir + ".vennorick-" + unique + ".tmp";
  return dir + "." + target.substr(dir.size()) + ".tmp-" + unique;
}

// The file a chain of symbolic links ends at, so that the rename replaces
// that file and not the link. A dangling link gives the name it points to:
// the export creates that file, as writing through the link would. Empty
// for a loop.
std::string followed_links(std::string path) {
  for (int hops = 0; hops <= most_links; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return std::string();  // changed meanwhile
    link.resize(static_cast<std::size_t>(n));
    // A relative link is relative to the folder that holds it.
    path = link.front() == '/' ? link : directory_part(path) + link;
  }
  return std::string();
}

void sync_directory_of(const std::string& target) {
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself has already succeeded
  ::close(fd);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const Text& path) : AtomicFileWriter(FileSystemPath{utf8_from_gbk(path)}) {}

AtomicFileWriter::AtomicFileWriter(FileSystemPath path) : target_(followed_links(std::move(path.bytes))) {
  if (target_.empty() || target_.back() == '/') {
    failed_ = true;
    return;
  }
  bool short_name = false;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = next_temp_name(target_, short_name);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(name);
      break;
    }
    if (errno == ENAMETOOLONG && !short_name) {
      short_name = true;
      continue;
    }
    if (errno != EEXIST) break;
  }
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  // A replaced file keeps its permission bits.
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::fchmod(fd_, existing.st_mode & 07777);
  }
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

bool AtomicFileWriter::write(std::string_view bytes) {
  if (failed_ || fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool AtomicFileWriter::commit() {
  if (failed_ || fd_ < 0) {
    discard();
    return false;
  }
  bool ok = ::fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    sync_directory_of(target_);
    return true;
  }
  failed_ = true;
  discard();
  return false;
}

void AtomicFileWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  failed_ = true;
}

bool write_file_atomically(const Text& path, std::string_view bytes) {
  AtomicFileWriter writer(path);
  return writer.write(bytes) && writer.commit();
}

}  // namespace vennorick
