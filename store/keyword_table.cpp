#include "store/keyword_table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <mutex>

#include <sqlite3.h>

namespace vennorick {

namespace {

constexpr const char* kSelectSql = "Select * From gjz Where zd1=?";
constexpr const char* kInsertSql = "insert into gjz (zd1) VALUES (?)";
constexpr const char* kDeleteAllSql = "Delete From gjz";
// Every row of the table lives in the one transaction that is never
// committed. With SQLite's default 2 MB page cache a long run spills pages
// to the file (syncing the journal each time) and reads them back at every
// lookup; 128 MiB keeps about 1.5 million keywords in memory. The cache
// only grows as the table does.

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return statement;
}

// Runs a statement with the keyword bound as its one parameter; the
// statement is reset before the keyword's text goes away.
int run_with_keyword(sqlite3_stmt* statement, const std::string& utf8) {
  int rc = sqlite3_bind_text(statement, 1, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return rc;
}

}  // namespace

// The statements are prepared at first use (the table may not exist when
// the object is made) and again after the database was reopened.
struct KeywordTable::Statements {
  std::mutex mutex;
  std::uint64_t generation = 0;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* insert = nullptr;
  // A keyword is tested and then recorded: its UTF-8 form is made once.
  Text last_keyword;
  std::string last_utf8;

  const std::string& utf8_of(const Text& keyword) {
    if (keyword != last_keyword) {
      last_utf8 = to_utf8(keyword);
      last_keyword = keyword;
    }
    return last_utf8;
  }

  int cache_kib = KeywordTable::default_cache_kib;
  // The hashes of every keyword recorded through this object since the
  // database was opened: a keyword whose hash is absent is new without a
  // look-up, which most keywords of a run are. Open addressing; 0 is free.
  std::vector<std::uint64_t> hashes;
  std::size_t hash_count = 0;

  static std::uint64_t hash_of(const Text& keyword) {
    return std::hash<std::string_view>{}(keyword) | 1;  // never 0
  }
  bool may_hold(std::uint64_t hash) const {
    if (hashes.empty()) return false;
    const std::size_t mask = hashes.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      if (hashes[i] == hash) return true;
      if (hashes[i] == 0) return false;
    }
  }
  void add_hash(std::uint64_t hash) {
    if ((hash_count + 1) * 2 > hashes.size()) {
      std::vector<std::uint64_t> old = std::move(hashes);
      hashes.assign(old.empty() ? 1024 : old.size() * 2, 0);
      hash_count = 0;
      for (std::uint64_t h : old) {
        if (h != 0) insert_hash(h);
      }
    }
    insert_hash(hash);
  }
  void insert_hash(std::uint64_t hash) {
    const std::size_t mask = hashes.size() - 1;
    std::size_t i = hash & mask;
    while (hashes[i] != 0 && hashes[i] != hash) i = (i + 1) & mask;
    if (hashes[i] == 0) {
      hashes[i] = hash;
      ++hash_count;
    }
  }

  void forget() {
    select = nullptr;
    insert = nullptr;
  }

  bool ready(SqliteDb& db) {
    if (generation != db.generation()) {
      forget();  // finalized by the close
      hashes.clear();
      hash_count = 0;
    }
    if (select && insert) return true;
    if (!db.handle()) return false;
    if (generation != db.generation()) {
      const std::string cache = "PRAGMA cache_size = -" + std::to_string(cache_kib);
      sqlite3_exec(db.handle(), cache.c_str(), nullptr, nullptr, nullptr);
    }
    generation = db.generation();
    if (!select) select = prepare(db.handle(), kSelectSql);
    if (!insert) insert = prepare(db.handle(), kInsertSql);
    return select && insert;
  }
};

KeywordTable::KeywordTable(SqliteDb& db, int cache_kib) : db_(db), statements_(new Statements) {
  statements_->cache_kib = cache_kib;
}

KeywordTable::~KeywordTable() {
  release();
  delete statements_;
}

bool KeywordTable::keyword_seen(const Text& keyword) {
  std::lock_guard<std::mutex> lock(statements_->mutex);
  if (!statements_->ready(db_)) return false;
  if (!statements_->may_hold(Statements::hash_of(keyword))) return false;
  return run_with_keyword(statements_->select, statements_->utf8_of(keyword)) == SQLITE_ROW;
}

bool KeywordTable::record_keyword(const Text& keyword) {
  std::lock_guard<std::mutex> lock(statements_->mutex);
  if (!statements_->ready(db_)) return false;
  if (run_with_keyword(statements_->insert, statements_->utf8_of(keyword)) != SQLITE_DONE) return false;
  statements_->add_hash(Statements::hash_of(keyword));
  return true;
}

void KeywordTable::reload_result_keywords(const std::vector<Text>& keywords) {
  for (const Text& keyword : keywords) record_keyword(keyword);
}

bool KeywordTable::forget_all() {
  std::lock_guard<std::mutex> lock(statements_->mutex);
  Statements& s = *statements_;
  if (!s.ready(db_)) return false;
  if (sqlite3_exec(db_.handle(), kDeleteAllSql, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  s.hashes.clear();
  s.hash_count = 0;
  s.last_keyword.clear();
  s.last_utf8.clear();
  return true;
}

void KeywordTable::release() {
  std::lock_guard<std::mutex> lock(statements_->mutex);
  Statements& s = *statements_;
  if (s.generation == db_.generation()) {
    sqlite3_finalize(s.select);
    sqlite3_finalize(s.insert);
  }
  s.forget();
}

KeywordStoreSetup open_keyword_store(SqliteDb& db, const Text& path) {
  if (!db.open_database(path, true, Text(), true)) return KeywordStoreSetup::open_failed;
  if (!db.create_table("gjz", {FieldSpec{"zd1", 3, "", 1000, 0}})) return KeywordStoreSetup::table_failed;
  db.begin_transaction();
  db.create_index("gjz", "zd1", "sy1");
  return KeywordStoreSetup::ready;
}

}  // namespace vennorick
