/*
 * Tests MainController's start-up, closing, destroying and event routing against an in-memory
 * window in a scratch directory, checking the files left there: zerbo.db, its journal,
 * zerbo.db.lock and VXupdate.exe. Start-up prepares an empty gjz table with index sy1 inside an
 * open transaction, clears what earlier runs left and refuses a second copy on the same directory.
 * The skin, branding and update-check hooks run in that order. Destroy stops the collection first,
 * then releases the lock, skin and database once each, leaving the directory empty. sqlite3 is
 * used directly to see the file as another process would.
 */
#include "shell/main_controller.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/single_instance.h"
#include "tests/support/memory_window.h"
#include "tests/support/scratch_dir.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using test::exists;
using test::read_file;
using test::ScratchDir;
using test::write_file;

// Message shown to a refused second copy; open_failed is shown when the database cannot be
// prepared.
const char* const refused = "抱歉！主数据库连接失败！请不要多开此款软件哦！";
const char* const open_failed = "数据库链接失败";

// One running copy of the program: its window and its controller, with the
// program directory as work dir unless another is given.
struct Copy {
  explicit Copy(const std::string& dir) : Copy(dir, dir) {}
  Copy(const std::string& dir, const std::string& work_dir)
      : controller(window, ProgramPaths{dir, "vennorick", work_dir}) {
    // The window delivers its create, close, click, menu and timer events to the controller
    // through this link.
    window.set_events(&controller);
  }
  MemoryWindow window;
  MainController controller;
};

// count(*) of a query on a connection; -1 when the query fails.
int count_of(sqlite3* db, const std::string& sql) {
  // Stays -1 when the query returns no row.
  int count = -1;
  // Stores the first column of the row; a NULL value gives -1.
  auto take = [](void* out, int, char** values, char**) {
    *static_cast<int*>(out) = values[0] ? std::stoi(values[0]) : -1;
    return 0;
  };
  if (sqlite3_exec(db, sql.c_str(), take, &count, nullptr) != SQLITE_OK) return -1;
  return count;
}

// Rows of gjz in the file as another process would see them; -1 when the
// file holds no such table.
int rows_on_disk(const std::string& path) {
  sqlite3* db = nullptr;
  int count = -1;
  // Read-only, so counting cannot create the file; a second connection sees only committed rows.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    count = count_of(db, "SELECT count(*) FROM gjz");
  }
  sqlite3_close(db);
  return count;
}

void make_database_with(const std::string& path, const std::vector<std::string>& keywords) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The gjz table with its single zd1 column.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE gjz (zd1 varchar(1000))", nullptr, nullptr, nullptr), SQLITE_OK);
  for (const std::string& keyword : keywords) {
    std::string sql = "INSERT INTO gjz VALUES ('" + keyword + "')";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  sqlite3_close(db);
}

// Exactly one message, with the GBK title, an OK button and the information icon.
void expect_one_message(const MemoryWindow& window, const char* text) {
  std::vector<ShownMessage> messages = window.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, gbk(text));
  EXPECT_EQ(messages[0].title, gbk("提示"));
  EXPECT_EQ(messages[0].buttons, MessageButtons::ok);
  EXPECT_EQ(messages[0].icon, MessageIcon::information);
}

TEST(StartUp, PreparesAnEmptyKeywordTableInsideAnOpenTransaction) {
  ScratchDir dir;
  Copy copy(dir.path());
  ASSERT_TRUE(copy.window.create());
  EXPECT_TRUE(copy.window.messages().empty());

  sqlite3* db = copy.controller.database().handle();
  ASSERT_NE(db, nullptr);
  // An autocommit flag of 0 means a transaction is open.
  EXPECT_EQ(sqlite3_get_autocommit(db), 0) << "the run's transaction is not open";
  EXPECT_EQ(count_of(db,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'sy1' "
                     "AND tbl_name = 'gjz'"),
            1);
  EXPECT_EQ(count_of(db, "SELECT count(*) FROM gjz"), 0);
  EXPECT_EQ(rows_on_disk(dir / "zerbo.db"), 0);

  KeywordTable* keywords = copy.controller.keyword_table();
  ASSERT_NE(keywords, nullptr);
  // Unseen before it is recorded, seen after it.
  EXPECT_FALSE(keywords->keyword_seen(gbk("手机壳")));
  EXPECT_TRUE(keywords->record_keyword(gbk("手机壳")));
  EXPECT_TRUE(keywords->keyword_seen(gbk("手机壳")));
  // Recorded keywords stay inside the transaction.
  EXPECT_EQ(rows_on_disk(dir / "zerbo.db"), 0);

  // A live lock that nobody holds yet, so entering it succeeds.
  LockHandle lock = copy.controller.result_list_lock();
  ASSERT_NE(lock, 0u);
  EXPECT_TRUE(try_enter_lock(lock));
  leave_lock(lock);
}

TEST(StartUp, ClearsWhatEarlierRunsLeftBehind) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> leave;
  };
  // Each case leaves one leftover; after start-up there is no updater, no row on disk, and an old
  // keyword counts as new again.
  const Case cases[] = {
      {"database with keywords of an earlier run",
       [](const ScratchDir& d) {
         make_database_with(d / "zerbo.db", {"旧词", "手机壳"});
       }},
      {"database file that is no database", [](const ScratchDir& d) { write_file(d / "zerbo.db", "garbage"); }},
      {"database with a stale journal",
       [](const ScratchDir& d) {
         make_database_with(d / "zerbo.db", {"旧词"});
         write_file(d / "zerbo.db-journal", std::string(4096, 'j'));
       }},
      {"updater of an earlier update", [](const ScratchDir& d) { write_file(d / "VXupdate.exe", "MZ"); }},
      {"lock file of a crashed copy", [](const ScratchDir& d) { write_file(d / "zerbo.db.lock", ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The leftover is laid down before the copy starts.
    c.leave(dir);
    Copy copy(dir.path());
    ASSERT_TRUE(copy.window.create());
    EXPECT_TRUE(copy.window.messages().empty());
    EXPECT_FALSE(exists(dir / "VXupdate.exe"));
    EXPECT_EQ(rows_on_disk(dir / "zerbo.db"), 0);
    KeywordTable* keywords = copy.controller.keyword_table();
    ASSERT_NE(keywords, nullptr);
    EXPECT_FALSE(keywords->keyword_seen(gbk("旧词")));
    EXPECT_TRUE(keywords->record_keyword(gbk("旧词")));
  }
}

TEST(StartUp, SecondCopyIsRefusedAndTouchesNothingOfTheFirst) {
  ScratchDir dir;
  Copy first(dir.path());
  ASSERT_TRUE(first.window.create());
  ASSERT_TRUE(first.controller.keyword_table()->record_keyword(gbk("连衣裙")));
  write_file(dir / "VXupdate.exe", "written by the first copy's update");
  const std::string database = read_file(dir / "zerbo.db");
  // The journal exists because the first copy's transaction is still open.
  const std::string journal = read_file(dir / "zerbo.db-journal");
  ASSERT_FALSE(journal.empty());

  {
    Copy second(dir.path());
    int branding = 0;
    // A refused copy must never run the branding hook.
    second.controller.set_branding([&] { ++branding; });
    EXPECT_FALSE(second.window.create());
    expect_one_message(second.window, refused);
    EXPECT_EQ(second.controller.keyword_table(), nullptr);
    EXPECT_EQ(second.controller.result_list_lock(), 0u);
    EXPECT_EQ(branding, 0);
    // Even a destroy sequence and the end of the refused copy leave the
    // first copy's files alone.
    second.window.destroy_window();
  }

  // The first copy's database and journal are unchanged byte for byte, and its lock file and
  // updater remain.
  EXPECT_EQ(read_file(dir / "zerbo.db"), database);
  EXPECT_EQ(read_file(dir / "zerbo.db-journal"), journal);
  EXPECT_TRUE(exists(dir / "zerbo.db.lock"));
  EXPECT_TRUE(exists(dir / "VXupdate.exe"));
  EXPECT_TRUE(first.controller.keyword_table()->keyword_seen(gbk("连衣裙")));
  EXPECT_TRUE(first.controller.keyword_table()->record_keyword(gbk("半身裙")));

  // Once the first copy has closed, a third copy starts and finds the table emptied.
  ASSERT_TRUE(first.window.request_close());
  Copy third(dir.path());
  ASSERT_TRUE(third.window.create());
  EXPECT_TRUE(third.window.messages().empty());
  EXPECT_FALSE(third.controller.keyword_table()->keyword_seen(gbk("连衣裙")));
}

TEST(StartUp, DatabaseThatCannotBePreparedEndsWithTheMessageAndReleasesEverything) {
  struct Case {
    const char* name;
    std::function<std::string(const ScratchDir&)> work_dir;  // prepares it
  };
  const Case cases[] = {
      {"a folder in place of the database file",
       [](const ScratchDir& d) {
         std::filesystem::create_directory(d / "zerbo.db");
         return d.path();
       }},
      {"work dir that does not exist", [](const ScratchDir& d) { return d / "missing"; }},
      {"no work dir could be had", [](const ScratchDir&) { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string work_dir = c.work_dir(dir);
    // Each case makes start-up fail after the skin was attached.
    Copy copy(dir.path(), work_dir);
    int attached = 0, detached = 0, update_checks = 0;
    copy.controller.set_skin([&] { ++attached; }, [&] { ++detached; });
    copy.controller.set_update_check([&] { ++update_checks; });

    EXPECT_FALSE(copy.window.create());
    expect_one_message(copy.window, open_failed);
    EXPECT_EQ(copy.controller.keyword_table(), nullptr);
    EXPECT_EQ(copy.controller.result_list_lock(), 0u);
    EXPECT_EQ(update_checks, 0);
    // The skin is attached once and detached once, the update check never runs, and no lock file
    // is left.
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(detached, 1);
    EXPECT_FALSE(exists(dir / "zerbo.db.lock"));

    // The window going away afterwards releases nothing twice.
    copy.window.destroy_window();
    // Still 1: the later destroy does not detach again.
    EXPECT_EQ(detached, 1);
  }
}

TEST(StartUp, StepsOfOtherPartsRunInOrderWithTheStoreReadyForTheUpdateCheck) {
  ScratchDir dir;
  Copy copy(dir.path());
  std::vector<std::string> steps;
  copy.controller.set_skin([&] { steps.push_back("skin"); }, [&] { steps.push_back("unskin"); });
  copy.controller.set_branding([&] { steps.push_back("branding"); });
  copy.controller.set_update_check([&] {
    steps.push_back("update check");
    // The update check runs after the keyword table and lock exist.
    EXPECT_NE(copy.controller.keyword_table(), nullptr);
    EXPECT_NE(copy.controller.result_list_lock(), 0u);
  });
  ASSERT_TRUE(copy.window.create());
  EXPECT_EQ(steps, (std::vector<std::string>{"skin", "branding", "update check"}));
}

TEST(Close, CancelKeepsEverythingAndOkRunsTheDestroySequence) {
  ScratchDir dir;
  Copy copy(dir.path());
  ASSERT_TRUE(copy.window.create());
  ASSERT_TRUE(copy.controller.keyword_table()->record_keyword(gbk("雪地靴")));

  // The scripted answer is taken by the next message box.
  copy.window.script_message_answer(MessageAnswer::cancel);
  EXPECT_FALSE(copy.window.request_close());
  std::vector<ShownMessage> messages = copy.window.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, gbk("亲！你是否确定要关闭软件了呢？关闭前建议停止所有操作哦！"));
  EXPECT_EQ(messages[0].title, gbk("关闭软件"));
  EXPECT_EQ(messages[0].buttons, MessageButtons::ok_cancel);
  EXPECT_EQ(messages[0].icon, MessageIcon::none);
  EXPECT_FALSE(copy.window.destroyed());
  ASSERT_NE(copy.controller.keyword_table(), nullptr);
  EXPECT_TRUE(copy.controller.keyword_table()->keyword_seen(gbk("雪地靴")));
  EXPECT_TRUE(exists(dir / "zerbo.db"));

  copy.window.script_message_answer(MessageAnswer::ok);
  EXPECT_TRUE(copy.window.request_close());
  EXPECT_TRUE(copy.window.destroyed());
  EXPECT_EQ(copy.controller.keyword_table(), nullptr);
  // Closing with OK removes the database, journal and lock file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Destroy, StopsTheCollectionFirstThenReleasesInOrderExactlyOnce) {
  ScratchDir dir;
  Copy copy(dir.path());
  std::vector<std::string> steps;
  LockHandle lock = 0;
  int pumped = 0;
  // The stop hook gets a pump function, which the test calls exactly once.
  copy.controller.set_collection_stop([&](const std::function<void()>& pump) {
    steps.push_back("stop");
    ASSERT_TRUE(pump);
    pump();
    ++pumped;
    // Everything a task could touch is still there while it is stopped.
    EXPECT_TRUE(try_enter_lock(lock));
    leave_lock(lock);
    EXPECT_NE(copy.controller.keyword_table(), nullptr);
    EXPECT_TRUE(exists(dir / "zerbo.db"));
  });
  copy.controller.set_skin([&] { steps.push_back("skin"); },
                           [&] {
                             steps.push_back("unskin");
                             // By unskin time the lock is gone but the database is still open:
                             // stop, lock, skin, database.
                             EXPECT_FALSE(try_enter_lock(lock)) << "lock still live when the skin goes";
                             EXPECT_TRUE(copy.controller.database().is_open());
                           });
  ASSERT_TRUE(copy.window.create());
  lock = copy.controller.result_list_lock();
  copy.controller.keyword_table()->record_keyword(gbk("围巾"));
  ASSERT_TRUE(exists(dir / "zerbo.db-journal"));

  // Destroy is delivered twice, plus one direct on_destroy; the steps show each release runs once.
  copy.window.destroy_window();
  copy.controller.on_destroy();
  copy.window.destroy_window();

  EXPECT_EQ(steps, (std::vector<std::string>{"skin", "stop", "unskin"}));
  EXPECT_EQ(pumped, 1);
  EXPECT_FALSE(copy.controller.database().is_open());
  EXPECT_EQ(copy.controller.keyword_table(), nullptr);
  EXPECT_EQ(copy.controller.result_list_lock(), 0u);
  EXPECT_FALSE(try_enter_lock(lock));
  // No working file remains: database, journal and lock file are gone.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Ending the controller without a destroy still removes the working files, so the next copy can
// start.
TEST(Destroy, ControllerEndingWithoutTheWindowStillGivesBackTheWorkingFiles) {
  ScratchDir dir;
  {
    Copy copy(dir.path());
    ASSERT_TRUE(copy.window.create());
    ASSERT_TRUE(exists(dir / "zerbo.db"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  Copy next(dir.path());
  EXPECT_TRUE(next.window.create());
}

TEST(Routing, EachEventReachesOnlyItsRegisteredHandler) {
  ScratchDir dir;
  Copy copy(dir.path());
  std::vector<std::string> ran;
  copy.controller.on_click(Control::按钮_开始搜索, [&] { ran.push_back("start"); });
  copy.controller.on_click(Control::超级按钮_立即更新, [&] { ran.push_back("update now"); });
  copy.controller.on_menu(MenuCommand::导入关键字, [&] { ran.push_back("import"); });
  copy.controller.on_menu(MenuCommand::清空长尾关键字, [&] { ran.push_back("clear results"); });
  copy.controller.on_tick([&] { ran.push_back("tick"); });
  ASSERT_TRUE(copy.window.create());

  struct Case {
    const char* name;
    std::function<void()> deliver;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"start button", [&] { copy.window.click(Control::按钮_开始搜索); }, {"start"}},
      {"update now", [&] { copy.window.click(Control::超级按钮_立即更新); }, {"update now"}},
      {"import menu", [&] { copy.window.menu(MenuCommand::导入关键字); }, {"import"}},
      {"clear results menu", [&] { copy.window.menu(MenuCommand::清空长尾关键字); }, {"clear results"}},
      {"timer", [&] { copy.window.tick(); }, {"tick"}},
      {"unregistered button", [&] { copy.window.click(Control::按钮_停止搜索); }, {}},
      {"unregistered menu", [&] { copy.window.menu(MenuCommand::从这个开始勾选); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ran.clear();
    c.deliver();
    EXPECT_EQ(ran, c.expected);
  }
}

TEST(Routing, SelectAllAndNoneSetEverySourceBoxIncludingTheHiddenOne) {
  ScratchDir dir;
  Copy copy(dir.path());
  // This source box starts hidden.
  ASSERT_FALSE(copy.window.is_visible(Control::选择框_美团));
  // One box is checked beforehand, so Select None has something to clear.
  copy.window.set_checked(Control::选择框_京东, true);

  copy.window.click(Control::按钮_全选);
  for (int row = 1; row <= source_count; ++row) {
    EXPECT_TRUE(copy.window.is_checked(source_box(row))) << form_name(source_box(row));
  }
  EXPECT_TRUE(copy.window.is_checked(Control::选择框_美团));

  copy.window.click(Control::按钮_全不选);
  for (int row = 1; row <= source_count; ++row) {
    EXPECT_FALSE(copy.window.is_checked(source_box(row))) << form_name(source_box(row));
  }
  // Select None leaves the hidden box hidden.
  EXPECT_FALSE(copy.window.is_visible(Control::选择框_美团));
}

}  // namespace
}  // namespace vennorick
