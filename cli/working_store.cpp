#include "cli/working_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/cli_text.h"
#include "cli/status_line.h"

namespace vennorick::cli {

namespace {
constexpr int cli_cache_kib = 32768;
}  // namespace

namespace {

std::string temporary_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string root = tmpdir && *tmpdir ? tmpdir : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

constexpr std::string_view folder_prefix = "vennorick-cli.";
constexpr const char* database_name = "zerbo.db";

// A folder of a run that was killed: this user's, a real folder, holding
// the database (made only once its run held the lock), and its lock free.
// Removed with the lock held.
bool remove_if_left_over(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat database {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat((folder + "/" + database_name).c_str(), &database) == 0) {
    std::error_code error;
    removed = std::filesystem::remove_all(folder, error) > 0 && !error;
  }
  ::close(fd);
  return removed;
}

std::vector<std::string> remove_leftovers_in(const std::string& root) {
  std::vector<std::string> found;
  if (DIR* dir = ::opendir(root.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.starts_with(folder_prefix) && name.size() == folder_prefix.size() + 6) {
        found.push_back(root + "/" + std::string(name));
      }
    }
    ::closedir(dir);
  }
  std::vector<std::string> removed;
  for (const std::string& folder : found) {
    if (remove_if_left_over(folder)) removed.push_back(folder);
  }
  return removed;
}

}  // namespace

std::unique_ptr<WorkingStore> WorkingStore::create(std::string& error) {
  const std::string root = temporary_root();
  std::vector<std::string> removed = remove_leftovers_in(root);
  std::string pattern = root + "/" + std::string(folder_prefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a working folder '" + pattern + "': " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<WorkingStore> store(new WorkingStore(pattern));
  // Said before the run draws any progress line, also when quiet.
  StatusLine says(false);
  for (const std::string& leftover : removed) {
    says.message("removed '" + leftover + "', left behind by an earlier run that was killed");
  }
  store->removed_ = std::move(removed);
  store->lock_fd_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (store->lock_fd_ < 0 || ::flock(store->lock_fd_, LOCK_EX) != 0) {
    error = "cannot lock the working folder '" + pattern + "': " + std::strerror(errno);
    return nullptr;
  }
  // The program's paths are GBK; a folder that has no GBK name cannot hold it.
  const std::optional<Text> folder = argument_path(pattern);
  const Text database = folder ? *folder + "/" + database_name : Text();
  if (!folder || open_keyword_store(store->db_, database) != KeywordStoreSetup::ready) {
    error = "cannot create the working database in '" + pattern + "'";
    return nullptr;
  }
  // A smaller page cache than the window's: a long batch run stays within
  // bounded memory, at the price of reading pages back from the file.
  store->keywords_ = std::make_unique<KeywordTable>(store->db_, cli_cache_kib);
  return store;
}

WorkingStore::~WorkingStore() {
  if (keywords_) keywords_->release();
  keywords_.reset();
  db_.close_database();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace vennorick::cli
