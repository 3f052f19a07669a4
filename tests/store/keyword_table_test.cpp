#include "store/keyword_table.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/store/store_fixture.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

// The working database as the program sets it up at start: the table, the
// transaction that is never committed, the index inside it.
class KeywordTableTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    start();
  }

  void start() {
    ASSERT_TRUE(db_.open_database(path("zerbo.db"), true, "", true));
    FieldSpec field;
    field.name = "zd1";
    field.type = 3;
    field.size = 1000;
    db_.create_table("gjz", {field});  // fails harmlessly after a restart
    ASSERT_TRUE(db_.begin_transaction());
    ASSERT_TRUE(db_.create_index("gjz", "zd1", "sy1"));
  }

  int rows(const std::string& where = "1") {
    return std::stoi(query_value(db_.handle(), "select count(*) from gjz where " + where));
  }

  SqliteDb db_;
};

TEST_F(KeywordTableTest, RecordedKeywordsAreSeen) {
  KeywordTable table(db_);
  EXPECT_FALSE(table.keyword_seen(gbk("手机")));
  EXPECT_TRUE(table.record_keyword(gbk("手机")));
  EXPECT_TRUE(table.keyword_seen(gbk("手机")));
  EXPECT_FALSE(table.keyword_seen(gbk("手机壳")));
  EXPECT_EQ(query_value(db_.handle(), "select zd1 from gjz"), "手机");  // stored as UTF-8
}

// Forgetting empties the table inside the open transaction and the quick
// filter with it: every keyword is new again, and can be recorded again.
TEST_F(KeywordTableTest, ForgetAllMakesEveryKeywordNewAgain) {
  KeywordTable table(db_);
  std::vector<Text> keywords;
  for (int i = 0; i < 3000; ++i) keywords.push_back(gbk("词") + std::to_string(i));
  for (const Text& k : keywords) ASSERT_TRUE(table.record_keyword(k));
  ASSERT_EQ(rows(), 3000);
  ASSERT_TRUE(table.forget_all());
  EXPECT_EQ(rows(), 0);
  for (const Text& k : {keywords[0], keywords[1234], keywords[2999]}) EXPECT_FALSE(table.keyword_seen(k));
  EXPECT_TRUE(table.record_keyword(keywords[5]));
  EXPECT_TRUE(table.keyword_seen(keywords[5]));
  EXPECT_FALSE(table.keyword_seen(keywords[6]));
  EXPECT_EQ(rows(), 1);
  // Forgetting an empty table is no failure.
  EXPECT_TRUE(table.forget_all());
  EXPECT_TRUE(table.forget_all());
  EXPECT_EQ(rows(), 0);
}

TEST_F(KeywordTableTest, NearlyEqualKeywordsStayApart) {
  // Letter case, full-width letters, surrounding blanks and the characters
  // that mean something to SQL or LIKE: each is a keyword of its own.
  const std::vector<Text> keywords = {
      "iphone",
      "IPhone",
      gbk("ｉｐｈｏｎｅ"),
      " iphone",
      "iphone ",
      gbk("iphone　"),
      "it's",
      "it''s",
      "''",
      "'",
      "a\\b",
      "a\\\\b",
      "50%",
      "5_0",
      "500",
      "x'); drop table gjz; --",
      "\"quoted\"",
      gbk("中文 关键字"),
      std::string(5000, 'k'),
      std::string(5000, 'k') + "!",
  };
  KeywordTable table(db_);
  for (const Text& k : keywords) {
    EXPECT_FALSE(table.keyword_seen(k)) << k;
    EXPECT_TRUE(table.record_keyword(k)) << k;
    EXPECT_TRUE(table.keyword_seen(k)) << k;
  }
  EXPECT_EQ(rows(), static_cast<int>(keywords.size()));
  // Neither pattern nor escape characters match anything but themselves.
  for (const Text& other : {Text("5a0"), Text("50"), Text("a\\\\\\b"), Text("IPHONE"), Text(std::string(4999, 'k'))})
    EXPECT_FALSE(table.keyword_seen(other)) << other;
}

// The column's values in the order they were inserted.
std::vector<std::string> stored_keywords(sqlite3* db) {
  std::vector<std::string> values;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "select zd1 from gjz order by rowid", -1, &statement, nullptr) != SQLITE_OK) return values;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    values.emplace_back(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
  }
  sqlite3_finalize(statement);
  return values;
}

TEST_F(KeywordTableTest, KeywordsAreStoredAsTheirUtf8Form) {
  // Nothing doubled, escaped, cut or changed on the way in, by either
  // insert: what the table holds is the keyword's UTF-8 form as text.
  const std::vector<Text> keywords = {
      "it's",
      "''",
      "x'); drop table gjz; --",
      "\"quoted\"",
      gbk("中文'关键字"),  // quotes
      "a\\b",
      "a\\\\b",
      "\\'",
      gbk("反斜杠\\"),  // backslashes
      "50%",
      "%25",
      "%",
      "5_0%",
      gbk("百分之%"),  // percent signs
      std::string(5000, 'k'),
      gbk(std::string(3000, 'x') + "长尾"),  // long keywords
  };
  std::vector<std::string> expected;
  for (const Text& k : keywords) expected.push_back(utf8_from_gbk(k));

  KeywordTable table(db_);
  for (const Text& k : keywords) ASSERT_TRUE(table.record_keyword(k)) << k;
  EXPECT_EQ(stored_keywords(db_.handle()), expected);

  table.reload_result_keywords(keywords);
  const std::vector<std::string> once = expected;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(stored_keywords(db_.handle()), expected);
  EXPECT_EQ(query_value(db_.handle(), "select count(*) from gjz where typeof(zd1) <> 'text'"), "0");
}

TEST_F(KeywordTableTest, ReloadInsertsWithoutAnExistsTest) {
  KeywordTable table(db_);
  ASSERT_TRUE(table.record_keyword("a"));
  table.reload_result_keywords({"a", "b", "a", gbk("词")});
  EXPECT_EQ(rows("zd1='a'"), 3);
  EXPECT_TRUE(table.keyword_seen("b"));
  EXPECT_TRUE(table.keyword_seen(gbk("词")));
}

TEST_F(KeywordTableTest, ARestartForgetsEverything) {
  KeywordTable table(db_);
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(table.record_keyword("kw" + std::to_string(i)));
  table.release();
  db_.close_database();

  // The rows and the index were rolled back; the table itself was created
  // before the transaction began.
  start();
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(query_value(db_.handle(), "select count(*) from sqlite_master where name='sy1'"), "1");
  EXPECT_FALSE(table.keyword_seen("kw7"));  // prepared again on the new connection
  EXPECT_TRUE(table.record_keyword("kw7"));
  EXPECT_TRUE(table.keyword_seen("kw7"));
}

TEST_F(KeywordTableTest, ClosingWithoutReleaseStillRollsBack) {
  {
    KeywordTable table(db_);
    ASSERT_TRUE(table.record_keyword("left over"));
    db_.close_database();  // statements still prepared
    EXPECT_FALSE(db_.is_open());
    EXPECT_FALSE(table.keyword_seen("left over"));
  }
  SqliteDb other;
  ASSERT_TRUE(other.open_database(path("zerbo.db"), true, "", false));
  EXPECT_EQ(query_value(other.handle(), "select count(*) from gjz"), "0");
  EXPECT_EQ(query_value(other.handle(), "select count(*) from sqlite_master where name='sy1'"), "0");
}

using KeywordTableBeforeCreateTest = TempFolderTest;

TEST_F(KeywordTableBeforeCreateTest, MissingTableMeansUnseenUntilItExists) {
  SqliteDb db;
  ASSERT_TRUE(db.open_database(path("zerbo.db"), true, "", true));
  KeywordTable table(db);
  EXPECT_FALSE(table.keyword_seen("x"));
  EXPECT_FALSE(table.record_keyword("x"));
  FieldSpec field{"zd1", 3, "", 1000, 0};
  ASSERT_TRUE(db.create_table("gjz", {field}));
  EXPECT_TRUE(table.record_keyword("x"));
  EXPECT_TRUE(table.keyword_seen("x"));
}

TEST_F(KeywordTableTest, PairsUnderTheCallersLockRecordEachKeywordOnce) {
  KeywordTable table(db_);
  std::mutex result_list_lock;
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const Text keyword = "shared" + std::to_string(i);
        std::lock_guard<std::mutex> lock(result_list_lock);
        if (!table.keyword_seen(keyword)) table.record_keyword(keyword);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(rows(), 200);
  EXPECT_EQ(query_value(db_.handle(), "select count(distinct zd1) from gjz"), "200");
}

}  // namespace
}  // namespace vennorick
