#include "files/atomic_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The writing process's id in a temporary name of ours for target
// (".name.tmp-<pid>-<n>" or ".vennorick-<pid>-<n>.tmp"); 0 for any other
// name.
pid_t temp_name_pid(std::string_view entry, std::string_view target_name) {
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 12 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view rest;
  const std::string long_prefix = "." + std::string(target_name) + ".tmp-";
  if (entry.starts_with(long_prefix)) {
    rest = entry.substr(long_prefix.size());
  } else if (entry.starts_with(".vennorick-") && entry.ends_with(".tmp")) {
    rest = entry.substr(11, entry.size() - 11 - 4);
  } else {
    return 0;
  }
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return 0;
  const long long pid = std::stoll(std::string(rest.substr(0, dash)));
  return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

bool process_ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes path when it is a leftover: a regular file of this user whose
// writer has ended (its process is gone, so a reused id keeps the file)
// and whose lock is free. The lock is held while the name is removed.
bool remove_if_left_over(const std::string& path, pid_t writer) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return false;
  if (writer == ::getpid() || !process_ended(writer)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == named.st_ino &&
      opened.st_dev == named.st_dev) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

std::vector<std::string> remove_leftovers_beside(const std::string& target) {
  std::vector<std::string> removed;
  const std::string dir = directory_part(target);
  const std::string name = target.substr(dir.size());
  DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
  if (folder == nullptr) return removed;
  std::vector<std::pair<std::string, pid_t>> candidates;
  while (const dirent* entry = ::readdir(folder)) {
    if (const pid_t pid = temp_name_pid(entry->d_name, name)) candidates.emplace_back(dir + entry->d_name, pid);
  }
  ::closedir(folder);
  for (const auto& [path, pid] : candidates) {
    if (remove_if_left_over(path, pid)) removed.push_back(path);
  }
  return removed;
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
  if (target_.empty()) {
    fail(ELOOP);
    return;
  }
  if (target_.back() == '/') {
    fail(EISDIR);
    return;
  }
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode))) {
    // Streamed into as it is; opening a pipe waits for its reader, as a
    // shell's redirection does.
    int fd;
    do {
      fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      fail(errno);
      return;
    }
    fd_ = fd;
    in_place_ = true;
    return;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    error_ = S_ISDIR(existing.st_mode) ? std::strerror(EISDIR) : "not a regular file, a pipe or a character device";
    failed_ = true;
    return;
  }
  removed_ = remove_leftovers_beside(target_);
  bool short_name = false;
  int open_error = 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = next_temp_name(target_, short_name);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Held until the writer ends: a free lock marks a leftover.
      ::flock(fd, LOCK_EX | LOCK_NB);
      fd_ = fd;
      temp_ = std::move(name);
      break;
    }
    open_error = errno;
    if (errno == ENAMETOOLONG && !short_name) {
      short_name = true;
      continue;
    }
    if (errno != EEXIST) break;
  }
  if (fd_ < 0) {
    fail(open_error);
    return;
  }
  // A replaced file keeps its permission bits.
  if (exists) ::fchmod(fd_, existing.st_mode & 07777);
}

void AtomicFileWriter::fail(int error_number) {
  if (error_.empty() && error_number != 0) error_ = std::strerror(error_number);
  failed_ = true;
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

bool AtomicFileWriter::write(std::string_view bytes) {
  if (failed_ || fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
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
  if (in_place_) {
    // A pipe or a device has nothing to flush to a disk; its close still
    // reports a late failure.
    const bool closed = ::close(fd_) == 0;
    if (!closed) fail(errno);
    fd_ = -1;
    return closed;
  }
  bool ok = ::fsync(fd_) == 0;
  if (!ok) fail(errno);
  if (::close(fd_) != 0 && ok) {
    fail(errno);
    ok = false;
  }
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    sync_directory_of(target_);
    return true;
  }
  fail(errno);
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
