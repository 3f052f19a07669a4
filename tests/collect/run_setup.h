#pragma once
// What the collection tests share: the loopback services, an in-memory
// window with its sink, a prepared keyword table and the result-list lock.

#include <string>
#include <vector>

#include "collect/collection_run.h"
#include "concurrency/threads.h"
#include "shell/window_run_sink.h"
#include "tests/support/memory_window.h"
#include "tests/support/suggestion_fixture.h"
#include "tests/support/temp_keyword_store.h"
#include "text/text_codec.h"

namespace vennorick::test {

inline std::vector<Text> as_gbk(const std::vector<std::string>& texts) {
  std::vector<Text> out;
  for (const std::string& t : texts) out.push_back(gbk(t));
  return out;
}

inline void add_seeds(MemoryWindow& window, const std::vector<std::string>& seeds) {
  for (const std::string& seed : seeds) window.list_append_numbered(ListId::超级列表框_关键字, {gbk(seed)}, true);
}

inline std::vector<std::string> numbered_seeds(int n, const std::string& stem = "seed") {
  std::vector<std::string> seeds;
  for (int i = 0; i < n; ++i) seeds.push_back(stem + std::to_string(i));
  return seeds;
}

// Result rows as UTF-8 cells: number, keyword, source, seed.
inline std::vector<std::vector<std::string>> result_rows(MemoryWindow& window) {
  std::vector<std::vector<std::string>> rows;
  const int n = window.list_row_count(ListId::超级列表框_长尾关键字);
  for (int r = 0; r < n; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < 4; ++c) row.push_back(utf8_from_gbk(window.list_cell(ListId::超级列表框_长尾关键字, r, c)));
    rows.push_back(row);
  }
  return rows;
}

struct RunSetup {
  SuggestionFixture services;  // made first, ended last
  MemoryWindow window;
  WindowRunSink sink{window};
  TempKeywordStore store;
  LockHandle lock = create_lock();

  RunSetup() = default;
  ~RunSetup() { delete_lock(lock); }

  // What the window's start click gives a run.
  CollectionInput context() {
    return CollectionInput{window.session().seeds,
                           window.session().sources,
                           store.table(),
                           lock,
                           sink,
                           window.list_column(ListId::超级列表框_长尾关键字, 1)};
  }
  void tick_only(const std::vector<int>& rows) {
    for (int row = 1; row <= source_count; ++row) window.set_checked(source_box(row), false);
    for (int row : rows) window.set_checked(source_box(row), true);
  }
};

}  // namespace vennorick::test
