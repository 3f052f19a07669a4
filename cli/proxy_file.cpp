/*
 * Reads a proxy list into a ProxyFile whose error text is empty only on success. Opening, type,
 * size and read failures set unreadable; a list that parse_proxy_list rejects, or one holding no
 * proxy, sets only the error, so callers can tell the two apart. The file is opened without
 * blocking, checked with fstat, then read in chunks.
 */
#include "cli/proxy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "collect/proxy_list.h"

namespace vennorick::cli {

namespace {

ProxyFile unreadable(const std::string& path, const std::string& reason) {
  ProxyFile file;
  file.error = "cannot read '" + path + "': " + reason;
  file.unreadable = true;
  return file;
}

}  // namespace

ProxyFile read_proxy_file(const std::string& path) {
  // An empty path is reported with the system's text for a missing file.
  if (path.empty()) return unreadable(path, std::strerror(ENOENT));
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return unreadable(path, std::strerror(errno));
  struct stat st {};
  std::string text;
  std::string reason;
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = "it is a folder";
  } else if (!S_ISREG(st.st_mode)) {
    reason = "it is not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > largest_proxy_file_bytes) {
    reason = "it is larger than 16 MiB";
  } else {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      if (text.size() > largest_proxy_file_bytes) {
        reason = "it is larger than 16 MiB";
        break;
      }
    }
  }
  ::close(fd);
  if (!reason.empty()) return unreadable(path, reason);

  ProxyFile file;
  // On a parse failure the parser's message is returned as it is, with unreadable left false.
  if (!parse_proxy_list(text, path, file.proxies, file.error)) return file;
  if (file.proxies.empty()) file.error = path + ": no proxy in the file (one a line: TYPE://[USER:PASSWORD@]HOST:PORT)";
  return file;
}

}  // namespace vennorick::cli
