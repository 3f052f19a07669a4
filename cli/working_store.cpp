#include "cli/working_store.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/cli_text.h"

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

}  // namespace

std::unique_ptr<WorkingStore> WorkingStore::create(std::string& error) {
  std::string pattern = temporary_root() + "/vennorick-cli.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a working folder '" + pattern + "': " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<WorkingStore> store(new WorkingStore(pattern));
  // The program's paths are GBK; a folder that has no GBK name cannot hold it.
  const std::optional<Text> folder = argument_path(pattern);
  const Text database = folder ? *folder + "/zerbo.db" : Text();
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
}

}  // namespace vennorick::cli
