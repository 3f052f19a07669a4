#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "text/text_codec.h"

namespace vennorick {

SingleInstance::~SingleInstance() { release(); }

SingleInstance::Outcome SingleInstance::acquire(const Text& path) {
  if (held()) return Outcome::acquired;
  const std::string file = utf8_from_gbk(path);
  // The copy that releases the lock removes the file first; a copy that
  // opened the old file and then got its lock holds a lock on a name that
  // no longer exists. Such a lock guards nothing: open the name again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Outcome::failed;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      int error = errno;
      ::close(fd);
      return error == EWOULDBLOCK ? Outcome::held_elsewhere : Outcome::failed;
    }
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && ::stat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      fd_ = fd;
      path_ = path;
      return Outcome::acquired;
    }
    ::close(fd);
  }
  return Outcome::failed;
}

void SingleInstance::release() {
  if (!held()) return;
  ::unlink(utf8_from_gbk(path_).c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace vennorick
