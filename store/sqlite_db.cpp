#include "store/sqlite_db.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include "text/text_codec.h"

namespace vennorick {

namespace {

// Serialized mode: the callers serialize every use of the connection, and
// SQLite's own mutex guards it a second time.
constexpr int kCreateFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;  // 6
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE;                         // 2
constexpr int kThreading = SQLITE_OPEN_FULLMUTEX;

bool file_exists(const Text& path) {
  struct stat info {};
  return ::stat(utf8_from_gbk(path).c_str(), &info) == 0;
}

// sqlite3_open_v2 may hand back a connection even when it fails; it must
// still be closed.
sqlite3* open_connection(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(name.c_str(), &db, flags | kThreading, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace

std::string to_utf8(const Text& gbk) { return utf8_from_gbk(gbk); }

SqliteDb::~SqliteDb() { close_database(); }

bool SqliteDb::open_database(const Text& path, bool file_mode, const Text& password, bool create_when_missing) {
  // A connection still open would be lost with its handle.
  close_database();
  const bool existed = file_exists(path);
  const std::string name = to_utf8(file_mode ? path : Text(":memory:"));
  if (file_mode && create_when_missing && !existed) {
    sqlite3* creator = open_connection(name, kCreateFlags);
    if (!creator) return false;
    sqlite3_close(creator);
  }
  db_ = open_connection(name, kOpenFlags);
  if (!db_) return false;
  ++generation_;
  // This SQLite has no encryption; the program only ever passes the empty
  // password, which leaves a database unencrypted anyway.
  (void)password;
  if (!existed) return true;
  return execute("PRAGMA synchronous = OFF");
}

void SqliteDb::close_database() {
  if (!db_) return;
  if (sqlite3_close(db_) == SQLITE_BUSY) {
    // Statements left unfinalized keep the connection (and its open
    // transaction) alive; finalize them so that the close happens and the
    // transaction is rolled back.
    while (sqlite3_stmt* statement = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  db_ = nullptr;
  ++generation_;
}

bool SqliteDb::execute(const Text& sql) {
  if (!db_) return false;
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, to_utf8(sql).c_str(), nullptr, nullptr, &error);
  sqlite3_free(error);
  return rc == SQLITE_OK;
}

bool SqliteDb::create_table(const Text& table, const std::vector<FieldSpec>& fields) {
  Text sql = "create table '" + table;
  if (!fields.empty()) {
    sql += "' (";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const FieldSpec& field = fields[i];
      sql += field.name + " " + type_word(field) + " " + constraint_words(field) + " ";
      if (i + 1 < fields.size()) sql += ",";
    }
    sql += ")";
  }
  return execute(sql);
}

bool SqliteDb::create_index(const Text& table, const Text& column, const Text& index) {
  return execute("create index if not exists " + index + " on " + table + "(" + column + ")");
}

bool SqliteDb::row_exists(const Text& table, const Text& condition) {
  if (!db_) return false;
  const std::string sql = to_utf8("Select * From " + table + " Where " + condition);
  char** result = nullptr;
  int rows = 0;
  int columns = 0;
  char* error = nullptr;
  sqlite3_get_table(db_, sql.c_str(), &result, &rows, &columns, &error);
  sqlite3_free_table(result);
  sqlite3_free(error);
  return rows > 0;
}

bool SqliteDb::begin_transaction() { return execute("begin transaction"); }

Text type_word(const FieldSpec& field) {
  switch (field.type) {
    case 0:
    case 1:
      return "Integer";
    case 2:
      return "Double";
    case 3:
      return "VarChar(" + std::to_string(field.size == 0 ? 50 : field.size) + ")";
    case 4:
      return "Blob";
    case 6:
      return "BigInt";
    case 7:
      return "Float";
    case 8:
      return "Bit";
    case 9:
      return "DateTime";
    case 10:
      return "Text";
    default:
      return "";
  }
}

Text constraint_words(const FieldSpec& field) {
  Text words = (field.flags & 1) ? "Primary Key" : "";
  if (field.flags & 2) words += " AutoIncrement";
  if (field.flags & 4) words += " Not Null";
  if (!field.default_value.empty()) words += " Default (" + field.default_value + ")";
  return words;
}

}  // namespace vennorick
