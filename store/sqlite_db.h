#pragma once
// SqliteDb: a thin wrapper around one SQLite 3 connection. Texts handed in
// are GBK and reach SQLite as UTF-8 (to_utf8). Every outcome is a plain
// true or false. The program holds one SqliteDb for its whole life; its use
// is serialized by the callers (and SQLite runs in serialized mode as a
// second guard).

#include <cstdint>
#include <vector>

#include "text/text.h"

struct sqlite3;

namespace vennorick {

struct FieldSpec {
  Text name;
  std::int32_t type = 0;
  Text default_value;
  std::int32_t size = 0;
  std::int32_t flags = 0;  // 1 primary key, 2 auto-increment, 4 not null
};

class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  bool open_database(const Text& path, bool file_mode, const Text& password, bool create_when_missing);
  void close_database();
  bool is_open() const { return db_ != nullptr; }

  bool execute(const Text& sql);
  bool create_table(const Text& table, const std::vector<FieldSpec>& fields);
  bool create_index(const Text& table, const Text& column, const Text& index);
  bool row_exists(const Text& table, const Text& condition);
  bool begin_transaction();

  // The raw connection, for the keyword table's prepared statements.
  sqlite3* handle() const { return db_; }
  // Changes at every open and close. Statements prepared on an earlier
  // connection are gone: close_database() finalizes any left over, so that
  // the connection really closes and its transaction is rolled back.
  std::uint64_t generation() const { return generation_; }

 private:
  sqlite3* db_ = nullptr;
  std::uint64_t generation_ = 0;
};

Text type_word(const FieldSpec& field);
Text constraint_words(const FieldSpec& field);
std::string to_utf8(const Text& gbk);

}  // namespace vennorick
