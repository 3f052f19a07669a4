#pragma once
// The collected-keyword table gjz(zd1): the memory of every keyword a
// collection has listed since the program started, used to recognise
// repeats. Keywords are bound as statement parameters, so no keyword can
// break or change a statement. Callers serialize access (result_list_lock).

#include <vector>

#include "store/sqlite_db.h"

namespace vennorick {

// Opens the working database at path and lays out the keyword table as
// every run of the program needs it: the table committed on its own, then
// the one transaction that is never committed, holding the index sy1.
// Closing the database therefore rolls back everything recorded.
enum class KeywordStoreSetup { ready, open_failed, table_failed };
KeywordStoreSetup open_keyword_store(SqliteDb& db, const Text& path);

class KeywordTable {
 public:
  // 128 MiB of page cache keep about 1.5 million keywords in memory.
  static constexpr int default_cache_kib = 131072;
  // cache_kib bounds SQLite's page cache for this database.
  explicit KeywordTable(SqliteDb& db, int cache_kib = default_cache_kib);
  ~KeywordTable();
  KeywordTable(const KeywordTable&) = delete;
  KeywordTable& operator=(const KeywordTable&) = delete;

  bool keyword_seen(const Text& keyword);
  bool record_keyword(const Text& keyword);
  // record_keyword for every text, in order, without an exists test.
  void reload_result_keywords(const std::vector<Text>& keywords);
  // Forgets every recorded keyword (inside the open transaction), so that
  // each is new again. False when the table could not be emptied; it then
  // keeps what it had.
  bool forget_all();
  // Drops prepared statements; call before the database is closed.
  void release();

 private:
  struct Statements;
  SqliteDb& db_;
  Statements* statements_ = nullptr;
};

}  // namespace vennorick
