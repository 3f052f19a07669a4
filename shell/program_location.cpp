#include "shell/program_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "text/text_codec.h"

namespace vennorick {

namespace {

// dir exists as a real directory owned by us and closed to others, or is
// created so. A link, a file, or a folder of another user is refused.
bool make_private_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// An absolute directory we may write into, from an environment variable.
std::string usable_base(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return {};
  struct stat st {};
  if (::stat(value, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (::access(value, W_OK | X_OK) != 0) return {};
  std::string base = value;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

Text running_program_file() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer)) return {};
  return gbk_from_utf8(std::string_view(buffer, static_cast<std::size_t>(length)));
}

bool directory_writable(const Text& dir) {
  if (dir.empty()) return false;
  return ::access(utf8_from_gbk(dir).c_str(), W_OK | X_OK) == 0;
}

Text per_user_work_dir() {
  std::string runtime = usable_base("XDG_RUNTIME_DIR");
  if (!runtime.empty()) {
    std::string dir = (runtime == "/" ? "" : runtime) + "/vennorick";
    if (make_private_dir(dir)) return gbk_from_utf8(dir);
  }
  std::string temp = usable_base("TMPDIR");
  if (temp.empty()) temp = "/tmp";
  std::string dir = (temp == "/" ? "" : temp) + "/vennorick-" + std::to_string(::geteuid());
  if (make_private_dir(dir)) return gbk_from_utf8(dir);
  return {};
}

ProgramPaths program_paths_for(const Text& program_file) {
  ProgramPaths paths;
  std::size_t slash = program_file.rfind('/');
  if (slash == Text::npos) {
    paths.program_dir = ".";
    paths.program_file_name = program_file;
  } else {
    paths.program_dir = program_file.substr(0, slash);
    paths.program_file_name = program_file.substr(slash + 1);
  }
  // A program in the root directory has D "" (D + "/name" still names the
  // file beside it); its working files never go into "/" itself.
  paths.work_dir = directory_writable(paths.program_dir) ? paths.program_dir : per_user_work_dir();
  return paths;
}

}  // namespace vennorick
