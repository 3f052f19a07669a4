#include "cli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vennorick::cli {

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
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
