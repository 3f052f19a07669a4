#pragma once
// TempKeywordStore: a working database prepared as the program prepares
// it at start-up (open_keyword_store) in a fresh temporary folder, removed
// again at the end.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "store/keyword_table.h"
#include "store/sqlite_db.h"

namespace vennorick::test {

class TempKeywordStore {
 public:
  TempKeywordStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vennorick-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (open_keyword_store(db_, dir_ + "/zerbo.db") != KeywordStoreSetup::ready) {
      throw std::runtime_error("cannot prepare the keyword table");
    }
    table_ = std::make_unique<KeywordTable>(db_);
  }

  ~TempKeywordStore() {
    table_->release();
    table_.reset();
    db_.close_database();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  TempKeywordStore(const TempKeywordStore&) = delete;
  TempKeywordStore& operator=(const TempKeywordStore&) = delete;

  KeywordTable& table() { return *table_; }
  SqliteDb& db() { return db_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  SqliteDb db_;
  std::unique_ptr<KeywordTable> table_;
};

}  // namespace vennorick::test
