#pragma once
// WorkingStore: the collection's working database in a private temporary
// folder of its own (mkdtemp under $TMPDIR, else /tmp), prepared with the
// window's steps: table gjz(zd1 VarChar(1000)), the transaction that is
// never committed, index sy1. Destroying it closes the database (rolling
// back what was recorded) and removes the folder, so several copies run at
// once without touching each other or the window's files.
//
// A run holds an flock on its folder from before the database is made until
// the folder is gone. A run killed outright (SIGKILL, a power cut) leaves
// its folder behind: a "vennorick-cli.*" folder of this user that holds the
// database and whose lock is free. The next run removes such folders, says
// so on standard error and lists them in removed_leftovers().

#include <memory>
#include <string>
#include <vector>

#include "store/keyword_table.h"
#include "store/sqlite_db.h"

namespace vennorick::cli {

class WorkingStore {
 public:
  // Null with error set when the folder or the database cannot be made.
  static std::unique_ptr<WorkingStore> create(std::string& error);
  ~WorkingStore();
  WorkingStore(const WorkingStore&) = delete;
  WorkingStore& operator=(const WorkingStore&) = delete;

  KeywordTable& keywords() { return *keywords_; }
  // The private folder (file system form): room for a run's other working
  // files, removed with it.
  const std::string& folder() const { return folder_; }
  // Folders of killed runs that create() removed.
  const std::vector<std::string>& removed_leftovers() const { return removed_; }

 private:
  explicit WorkingStore(std::string folder) : folder_(std::move(folder)) {}

  std::string folder_;  // file system form
  int lock_fd_ = -1;    // the folder itself, flock'ed while it exists
  std::vector<std::string> removed_;
  SqliteDb db_;
  std::unique_ptr<KeywordTable> keywords_;
};

}  // namespace vennorick::cli
