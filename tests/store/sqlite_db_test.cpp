/*
 * Tests the SqliteDb wrapper against real SQLite files in a fresh temporary folder, checking
 * results through the wrapper and through raw queries on its handle. They cover how open_database
 * treats its file, create and memory arguments, the exact DDL text that create_table builds from
 * FieldSpec through type_word and constraint_words, and what execute and row_exists return on good
 * and bad SQL. They also check that closing, or opening another file on the same wrapper, rolls
 * back a transaction that was never committed.
 */
#include "store/sqlite_db.h"

#include <fstream>

#include "tests/store/store_fixture.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using SqliteDbTest = TempFolderTest;

// The keyword column: type code 3 with size 1000 turns into VarChar(1000), as the create-table log
// below shows.
FieldSpec keyword_field() {
  FieldSpec field;
  field.name = "zd1";
  field.type = 3;
  field.size = 1000;
  return field;
}

TEST_F(SqliteDbTest, NewFileIsCreatedAndKeepsTheDefaultSynchronousSetting) {
  SqliteDb db;
  // The fourth argument asks for the file to be created; the file does not exist yet, so this open
  // creates it.
  ASSERT_TRUE(db.open_database(path("zerbo.db"), true, "", true));
  EXPECT_TRUE(db.is_open());
  EXPECT_TRUE(exists("zerbo.db"));
  EXPECT_EQ(query_value(db.handle(), "PRAGMA synchronous"), "2");  // FULL, SQLite's default
  db.close_database();

  // The file exists now: the second open switches synchronous off.
  ASSERT_TRUE(db.open_database(path("zerbo.db"), true, "", true));
  EXPECT_EQ(query_value(db.handle(), "PRAGMA synchronous"), "0");
}

TEST_F(SqliteDbTest, MissingFileWithoutCreateFailsAndCreatesNothing) {
  SqliteDb db;
  // With create false a missing file is an error, not a new empty database, and the wrapper stays
  // closed, so execute then returns false.
  EXPECT_FALSE(db.open_database(path("absent.db"), true, "", false));
  EXPECT_FALSE(db.is_open());
  EXPECT_FALSE(exists("absent.db"));
  EXPECT_FALSE(db.execute("select 1"));
  // Create does not help when the folder itself is missing: the open still fails and leaves the
  // wrapper closed.
  EXPECT_FALSE(db.open_database(path("no/such/folder/x.db"), true, "", true));
  EXPECT_FALSE(db.is_open());
}

TEST_F(SqliteDbTest, MemoryModeCreatesNoFile) {
  SqliteDb db;
  ASSERT_TRUE(db.open_database(path("ignored.db"), false, "", true));
  EXPECT_FALSE(exists("ignored.db"));
  EXPECT_TRUE(db.create_table("gjz", {keyword_field()}));
  EXPECT_TRUE(db.execute("insert into gjz values('x')"));
  EXPECT_TRUE(db.row_exists("gjz", "zd1='x'"));
  EXPECT_EQ(query_value(db.handle(), "select file from pragma_database_list"), "");
}

TEST_F(SqliteDbTest, FileThatIsNoDatabaseFailsToOpen) {
  // 4096 bytes of 'x' are not a SQLite file, so the open fails even with create set.
  std::ofstream(folder_ / "garbage.db") << std::string(4096, 'x');
  SqliteDb db;
  EXPECT_FALSE(db.open_database(path("garbage.db"), true, "", true));
}

TEST_F(SqliteDbTest, GbkPathNamesTheFileInUtf8) {
  SqliteDb db;
  const Text name = gbk("关键字库.db");
  // path("") ends in a separator and the name is GBK bytes; the file found on disk under the UTF-8
  // name shows that the path is converted before SQLite gets it.
  ASSERT_TRUE(db.open_database(path("") + name, true, "", true));
  EXPECT_TRUE(exists("关键字库.db"));
}

TEST_F(SqliteDbTest, ExactCreateTableStatements) {
  SqliteDb db;
  ASSERT_TRUE(db.open_database(path("t.db"), true, "", true));
  StatementLog log(db.handle());

  ASSERT_TRUE(db.create_table("gjz", {keyword_field()}));
  // Fields in order: name, type code, default, size, flags. Flags 7 = 1|2|4 gives Primary Key
  // AutoIncrement Not Null. Type 3 with size 0 falls back to VarChar(50). Type 5 has no type word.
  FieldSpec id{"id", 1, "", 0, 7};
  FieldSpec name{"name", 3, "'none'", 0, 4};
  FieldSpec note{"note", 5, "", 0, 0};
  ASSERT_TRUE(db.create_table("t2", {id, name, note}));
  // Rejected while being prepared, so not in the log.
  EXPECT_FALSE(db.create_table("empty", {}));
  // Also absent from the log: SQLite reports the existing table while preparing the statement.
  EXPECT_FALSE(db.create_table("gjz", {keyword_field()}));  // exists already
  ASSERT_TRUE(db.create_index("gjz", "zd1", "sy1"));

  // Each field is written as name, type word and constraint words, each followed by one blank,
  // then a comma or the closing bracket; empty words therefore leave doubled blanks, as in "note
  // )".
  const std::vector<std::string> expected = {
      "create table 'gjz' (zd1 VarChar(1000)  )",
      "create table 't2' (id Integer Primary Key AutoIncrement Not Null ,"
      "name VarChar(50)  Not Null Default ('none') ,note   )",
      "create index if not exists sy1 on gjz(zd1)",
  };
  EXPECT_EQ(log.statements(), expected);
  EXPECT_TRUE(db.row_exists("sqlite_master", "name='sy1'"));
}

// Codes 0 and 1 share Integer, only code 3 reads the size, and code 5, code 11 and negative codes
// give no word at all.
TEST(TypeWordTest, EveryCode) {
  const struct {
    int type;
    int size;
    const char* word;
  } cases[] = {{0, 0, "Integer"},
               {1, 0, "Integer"},
               {2, 0, "Double"},
               {3, 0, "VarChar(50)"},
               {3, 1000, "VarChar(1000)"},
               {4, 0, "Blob"},
               {5, 0, ""},
               {6, 0, "BigInt"},
               {7, 0, "Float"},
               {8, 0, "Bit"},
               {9, 0, "DateTime"},
               {10, 0, "Text"},
               {11, 0, ""},
               {-1, 0, ""}};
  for (const auto& c : cases) {
    FieldSpec field;
    field.type = c.type;
    field.size = c.size;
    EXPECT_EQ(type_word(field), c.word) << "type " << c.type;
  }
}

// Only Primary Key is written without a leading blank, so any other word alone starts with one. A
// non-empty default is added in brackets. Flag 8 adds nothing.
TEST(ConstraintWordsTest, BlanksAsWritten) {
  const struct {
    int flags;
    const char* default_value;
    const char* words;
  } cases[] = {{0, "", ""},
               {1, "", "Primary Key"},
               {2, "", " AutoIncrement"},
               {4, "", " Not Null"},
               {7, "", "Primary Key AutoIncrement Not Null"},
               {0, "0", " Default (0)"},
               {5, "'a'", "Primary Key Not Null Default ('a')"},
               {8, "", ""}};
  for (const auto& c : cases) {
    FieldSpec field;
    field.flags = c.flags;
    field.default_value = c.default_value;
    EXPECT_EQ(constraint_words(field), c.words) << "flags " << c.flags;
  }
}

TEST_F(SqliteDbTest, ExecuteAndRowExists) {
  SqliteDb db;
  ASSERT_TRUE(db.open_database(path("e.db"), true, "", true));
  ASSERT_TRUE(db.create_table("gjz", {keyword_field()}));
  EXPECT_TRUE(db.create_index("gjz", "zd1", "sy1"));
  // The index is created with "if not exists", so a second identical call succeeds.
  EXPECT_TRUE(db.create_index("gjz", "zd1", "sy1"));  // if not exists

  // GBK text reaches SQLite as UTF-8.
  EXPECT_TRUE(db.execute("insert into gjz values('" + gbk("长尾词") + "')"));
  EXPECT_EQ(query_value(db.handle(), "select zd1 from gjz"), "长尾词");
  EXPECT_TRUE(db.row_exists("gjz", "zd1='" + gbk("长尾词") + "'"));
  EXPECT_FALSE(db.row_exists("gjz", "zd1='other'"));
  // A malformed condition and a missing table both give false rather than an error the caller must
  // handle.
  EXPECT_FALSE(db.row_exists("gjz", "zd1 = = 'x'"));
  EXPECT_FALSE(db.row_exists("nosuchtable", "1"));

  // Statements run in order until one fails.
  EXPECT_FALSE(db.execute("create table a(x); this is not sql; create table b(y)"));
  EXPECT_TRUE(db.row_exists("sqlite_master", "name='a'"));
  EXPECT_FALSE(db.row_exists("sqlite_master", "name='b'"));
}

TEST_F(SqliteDbTest, CloseRollsBackTheOpenTransaction) {
  SqliteDb db;
  ASSERT_TRUE(db.open_database(path("zerbo.db"), true, "", true));
  ASSERT_TRUE(db.create_table("gjz", {keyword_field()}));
  ASSERT_TRUE(db.begin_transaction());
  ASSERT_TRUE(db.create_index("gjz", "zd1", "sy1"));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(db.execute("insert into gjz values('k" + std::to_string(i) + "')"));
  EXPECT_TRUE(db.row_exists("gjz", "zd1='k999'"));
  db.close_database();
  EXPECT_FALSE(db.is_open());
  db.close_database();  // a second close does nothing

  // Reopening shows what the rollback kept: the table made before begin_transaction survives,
  // while the index and the 1000 rows made after it are gone.
  ASSERT_TRUE(db.open_database(path("zerbo.db"), true, "", true));
  EXPECT_TRUE(db.row_exists("sqlite_master", "name='gjz'"));  // created before the transaction
  EXPECT_FALSE(db.row_exists("sqlite_master", "name='sy1'"));
  EXPECT_FALSE(db.row_exists("gjz", "1"));
}

TEST_F(SqliteDbTest, OpeningAgainClosesTheEarlierConnectionFirst) {
  SqliteDb db;
  ASSERT_TRUE(db.open_database(path("a.db"), true, "", true));
  ASSERT_TRUE(db.create_table("gjz", {keyword_field()}));
  ASSERT_TRUE(db.begin_transaction());
  ASSERT_TRUE(db.execute("insert into gjz values('pending')"));
  // Opening b.db on the same wrapper closes the a.db connection first and rolls back its pending
  // insert.
  ASSERT_TRUE(db.open_database(path("b.db"), true, "", true));

  // The first connection is really gone: its transaction was rolled back
  // and holds no lock on a.db.
  SqliteDb other;
  // A second connection can write to a.db only because the earlier one no longer holds its write
  // lock.
  ASSERT_TRUE(other.open_database(path("a.db"), true, "", true));
  EXPECT_FALSE(other.row_exists("gjz", "1"));
  EXPECT_TRUE(other.execute("insert into gjz values('x')"));
}

}  // namespace
}  // namespace vennorick
