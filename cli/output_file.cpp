/*
 * Wraps a descriptor, standard output (1, not owned) unless a path is opened, and writes with raw
 * write calls that retry on EINTR and on short writes. The write paths and start_fresh record
 * failure as strerror text and set failed_, after which write, write_whole_lines and start_fresh
 * return false at once. For a run, open_for_run keeps existing bytes and locks a regular file;
 * start_fresh truncates it only once writing begins.
 */
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vennorick::cli {

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  // Only an owned descriptor is closed, which also releases the flock; standard output stays open.
  if (owned_) ::close(fd_);
}

bool OutputFile::open(const std::string& path) {
  name_ = path;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = std::strerror(errno);
    failed_ = true;
    return false;
  }
  fd_ = fd;
  owned_ = true;
  return true;
}

bool OutputFile::open_for_run(const std::string& path) {
  name_ = path;
  // No O_TRUNC: if the run fails before start_fresh, the earlier contents survive.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  fd_ = fd;
  owned_ = true;
  struct stat info {};
  regular_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Held until the file is closed: a second run asked to write the same
  // file is refused instead of both writing over each other.
  if (regular_ && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means another descriptor holds the lock; any other error is reported as its
    // strerror text.
    if (errno != EWOULDBLOCK) return fail(errno);
    error_ = "another run is writing it";
    failed_ = true;
    return false;
  }
  return true;
}

bool OutputFile::start_fresh() {
  if (failed_) return false;
  if (!regular_) return true;
  // The offset is set back to 0 too, so the next write starts at the new end.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return fail(errno);
  return true;
}

bool OutputFile::write_whole_lines(std::string_view bytes) {
  if (failed_) return false;
  // -1 for anything but a regular file, which turns off the cut-back below.
  const off_t before = regular_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      if (before >= 0) {
        // Keep only the whole lines that made it.
        const std::size_t last_line_end = bytes.substr(0, written).rfind('\n');
        // Example: before = 100, bytes "ab\ncd\nef", 7 written ("ab\ncd\ne"): the last line feed
        // is at 5, so the file is cut to 106.
        const off_t keep = before + static_cast<off_t>(last_line_end == std::string_view::npos ? 0 : last_line_end + 1);
        if (::ftruncate(fd_, keep) == 0) ::lseek(fd_, keep, SEEK_SET);
      }
      return fail(error_number);
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::fail(int error_number) {
  error_ = std::strerror(error_number);
  failed_ = true;
  return false;
}

bool OutputFile::write(std::string_view bytes) {
  if (failed_) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      failed_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace vennorick::cli
