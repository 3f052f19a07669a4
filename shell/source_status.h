#pragma once
// SourceStatusRows: what the window's 来源状态 page shows of every source,
// without Qt. One row per source of the active catalogue (the 22 rows of
// the check boxes, the source pack, a user file's sources), in catalogue
// order, so a source is always found in the same place whether it is
// ticked or not; the columns are 来源, 请求, 成功, 建议词, 新词, 失败, 状态.
//
// A row shows what last happened to its source: nothing yet, a run's counts
// (RunTotals::sources, a few times a second during the run and once at its
// end), a check under way, or a check's result (检测来源). Texts are UTF-8.
// Owned and used by one thread (the window's).

#include <string>
#include <string_view>
#include <vector>

#include "collect/run_sink.h"
#include "collect/source_check.h"

namespace vennorick {

// How a status reads at a glance; the window gives each its colour.
enum class StatusTone {
  plain,    // nothing to say
  quiet,    // not asked, waiting, a check under way
  good,     // suggestions came
  empty,    // answers without suggestions
  warning,  // paused
  bad,      // failed or blocked
};

struct SourceStatus {
  std::string text;  // short Chinese, UTF-8
  StatusTone tone = StatusTone::plain;
};

// What a run's counts say of one source: 正常, 无结果, 失败（HTTP 500）,
// 失败（超时）, 已封锁, 暂停中, …, followed by the pauses, skips and blocks
// there were ("正常，封锁 2 次，暂停 1 次"). selected: the source is ticked
// now; running: the run is under way.
SourceStatus run_source_status(const SourceStats& stats, bool selected, bool running);
// What a check says: "检测：正常，85 毫秒", "检测：已封锁，12 毫秒", ...
SourceStatus checked_source_status(const SourceCheck& check);
// A check status ("ok", "failed:http-500", ...) in short Chinese: 正常,
// 无结果, 已封锁, 失败（HTTP 500）, ...
std::string check_status_words(std::string_view status);

// The failures a run counts for one source: every request that brought no
// usable answer (no connection, time-out, too large, other transfer
// errors, HTTP 400 or above, blocked).
long long failed_requests(const SourceStats& stats);

class SourceStatusRows {
 public:
  enum Column { source, requests, successes, suggestions, recorded, failures, status };
  static constexpr int column_count = 7;
  static std::string_view column_title(int column);

  // A row per source of the active catalogue, nothing shown yet.
  SourceStatusRows();

  int size() const { return static_cast<int>(rows_.size()); }
  // The row's catalogue place (from 1).
  int order(int row) const { return rows_[row].order; }
  // The cell's text; selected says whether the row's source is ticked now.
  std::string cell(int row, int column, bool selected) const;
  // The number a numeric cell shows; -1 when it shows none.
  long long number(int row, int column) const;
  SourceStatus status_of(int row, bool selected) const;
  bool running() const { return running_; }

  // A run's counts so far, by catalogue place; running is false once the
  // run has ended. Every row shows the run from now on (zeros for a source
  // the run did not ask), but for a row whose check is under way, which
  // shows the run once the check is given up.
  void show_run(const std::vector<SourceStats>& sources, bool running);
  // A check of these sources (catalogue places) has begun.
  void show_checking(const std::vector<int>& orders);
  // One source's check has ended.
  void show_check(const SourceCheck& check);
  // Rows still waiting for a check that was given up show what they showed
  // before it.
  void drop_checking();

 private:
  enum class Shown { nothing, run, checking, check };
  struct Row {
    int order = 0;
    std::string label;
    Shown shown = Shown::nothing;
    Shown before_check = Shown::nothing;
    SourceStats stats;
    SourceCheck check;
  };
  std::vector<Row> rows_;
  bool running_ = false;
};

}  // namespace vennorick
