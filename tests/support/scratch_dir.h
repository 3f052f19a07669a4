/*
 * Gives each test its own folder, made by mkdtemp under the system temporary directory, and
 * removes the folder with everything in it when the object is destroyed. Small free helpers write,
 * read and test for files by path.
 */
#pragma once
// A fresh folder per test under the temporary directory, removed with
// everything in it (read-only parts included) when the test ends.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace vennorick::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vennorick-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder. A test cannot run
    // without the folder, so failure aborts at once.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code error;
    // Owner read, write and execute are added to every entry first, because remove_all cannot
    // empty a folder its owner cannot write. Failures land in error, so the destructor never
    // throws.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, error)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   error);
    }
    std::filesystem::remove_all(path_, error);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return file(name); }

  // Writes bytes to name in the folder; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

  // Names of everything in the folder.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.insert(entry.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so the file is closed before the function returns; trunc drops
  // whatever the file held before.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ScratchDir::write(const std::string& name, const std::string& bytes) const {
  write_file(file(name), bytes);
  return file(name);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool exists(const std::string& path) {
  // lstat does not follow symbolic links, so a link counts as existing even when its target is
  // gone.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace vennorick::test
