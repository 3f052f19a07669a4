#include "update/updater/program_files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace vennorick::updater {

namespace {

std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A process that has ended but whose parent has not collected it yet (a
// zombie) holds no file and runs no code: it counts as ended.
bool is_zombie(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return false;
  // "pid (name) S ...": the name may itself hold ") ", so the state follows
  // the last ')'.
  const std::string_view line(buffer, static_cast<std::size_t>(n));
  const std::size_t close = line.rfind(')');
  return close != std::string_view::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool has_ended(pid_t pid) {
  if (::kill(pid, 0) != 0) {
    // ESRCH: no such process. EPERM: a process of another user has that
    // id now; the program being replaced ran as this user, so it is not it.
    return errno == ESRCH || errno == EPERM;
  }
  return is_zombie(pid);
}

}  // namespace

std::string own_directory() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::string();
  return directory_of(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (has_ended(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool install_file(const std::string& path, std::string_view bytes, std::string& error) {
  const std::string dir = directory_of(path);
  std::string temp = dir + "/.vxupdate-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = reason(("cannot create a file in " + dir).c_str());
    return false;
  }
  bool ok = true;
  if (!write_all(fd, bytes)) {
    error = reason("cannot write the new program file");
    ok = false;
  } else if (::fsync(fd) != 0) {
    error = reason("cannot sync the new program file");
    ok = false;
  } else if (::fchmod(fd, 0755) != 0) {
    error = reason("cannot make the new program file executable");
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = reason("cannot close the new program file");
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = reason(("cannot put the new program file in place of " + path).c_str());
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the directory.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

bool start_program(const std::string& path, const std::vector<std::string>& arguments, std::string& error) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int code = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (code != 0) {
    error = "cannot start " + path + ": " + std::strerror(code);
    return false;
  }
  return true;
}

}  // namespace vennorick::updater
