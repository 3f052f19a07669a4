#pragma once
// TempKeywordStore: a working database prepared as the program prepares
// it at start-up (table gjz, the open transaction, index sy1) in a fresh
// temporary folder, removed again at the end. Header-only, so it links
// against the store whatever the order of libraries.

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
    if (!db_.open_database(dir_ + "/zerbo.db", true, Text(), true) ||
        !db_.create_table("gjz", {FieldSpec{"zd1", 3, "", 1000, 0}})) {
      throw std::runtime_error("cannot prepare the keyword table");
    }
    db_.begin_transaction();
    db_.create_index("gjz", "zd1", "sy1");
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
