/*
 * Writes a file so that readers see either the old contents or the complete new ones. The
 * constructor creates a uniquely named temporary beside the target, write() appends to it, and
 * commit() syncs, closes and renames it over the target, then syncs the directory. discard()
 * closes and unlinks the temporary. The destructor calls it, so an uncommitted writer leaves the
 * target untouched and removes its temporary. Once any step fails, failed_ stays set, and later
 * writes and commits return false.
 */
#include "lists/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "text/text_codec.h"

namespace vennorick {

namespace {

// Shared by every writer in the process, so two writers for the same target never try the same
// name; the pid keeps processes apart.
std::atomic<unsigned> temp_counter{0};

// ".name.tmp-<pid>-<n>" in the target's directory, so that the rename stays
// on one file system.
std::string next_temp_name(const std::string& target) {
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(temp_counter.fetch_add(1));
}

void sync_directory_of(const std::string& target) {
  std::size_t slash = target.rfind('/');
  // For "/a.txt" the directory is "/" (slash == 0 keeps one character), for "dir/a.txt" it is
  // "dir", and a bare name syncs ".".
  std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself has already succeeded
  ::close(fd);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const Text& path) : target_(utf8_from_gbk(path)) {
  if (target_.empty() || target_.back() == '/') {
    failed_ = true;
    return;
  }
  // O_EXCL turns a leftover file of the same name into EEXIST, which moves on to the next counter
  // value; any other error ends the attempts at once.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = next_temp_name(target_);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(name);
      break;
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
  // close runs even when fsync failed, so the descriptor is always released; either failure keeps
  // the temporary from replacing the target.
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
  // A writer that has discarded stays failed, so a write or commit after discard() returns false.
  failed_ = true;
}

bool write_file_atomically(const Text& path, std::string_view bytes) {
  AtomicFileWriter writer(path);
  return writer.write(bytes) && writer.commit();
}

}  // namespace vennorick
