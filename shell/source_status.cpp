/*
 * Turns per-source collection counters and single-source check results into the status text and
 * tone shown in a source table. run_source_status and checked_source_status each build one status
 * cell. SourceStatusRows keeps one row per catalogue source, each with a state: nothing, run,
 * checking or check. show_run, show_checking, show_check and drop_checking move rows between these
 * states. cell and number read whichever data the row's state selects.
 */
#include "shell/source_status.h"

#include <algorithm>
#include <utility>

#include "collect/source_catalogue.h"

namespace vennorick {

namespace {

// For example, times("跳过", 3) gives "跳过 3 次".
std::string times(std::string_view what, long long n) { return std::string(what) + " " + std::to_string(n) + " 次"; }

// The most frequent kind of failure among a run's failed requests.
std::string failure_words(const SourceStats& s) {
  // HTTP errors are labelled with the last status code when it is 400 or above.
  const std::pair<long long, std::string> kinds[] = {
      {s.http_errors, s.last_status >= 400 ? "HTTP " + std::to_string(s.last_status) : std::string("HTTP 错误")},
      {s.timed_out, "超时"},
      {s.no_connection, "无法连接"},
      {s.too_large, "回答过大"},
      {s.other_failures, "出错"},
  };
  // max_element keeps the first of equal maxima, so ties go to the earlier kind. For example, 2
  // timeouts and 2 connection failures report the timeout.
  const auto* most = std::max_element(std::begin(kinds), std::end(kinds),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
  // When every counter is zero, the failure is reported as unparsable answers.
  return most->first > 0 ? "失败（" + most->second + "）" : std::string("失败（无法解析）");
}

}  // namespace

// HTTP errors and blocks count as failed requests alongside the other failures for the failures
// column.
long long failed_requests(const SourceStats& stats) { return stats.failed() + stats.http_errors + stats.blocked; }

// The headline is chosen in priority order: given up, paused, any suggestions, blocked, usable
// answers, then the commonest failure. Counts not already named are appended. For example,
// suggestions with 2 blocks and 1 pause give "正常，封锁 2 次，暂停 1 次".
SourceStatus run_source_status(const SourceStats& s, bool selected, bool running) {
  if (s.requests == 0 && s.skipped == 0) {
    if (!selected) return {"未选择", StatusTone::quiet};
    return {running ? "等待中" : "未请求", StatusTone::quiet};
  }
  SourceStatus status;
  bool said_pauses = false;
  bool said_blocks = false;
  if (s.given_up) {
    status = {"已封锁，本次停用", StatusTone::bad};
    said_blocks = true;
  } else if (s.paused) {
    status = {s.pauses > 1 ? "暂停中（第 " + std::to_string(s.pauses) + " 次）" : std::string("暂停中"),
              StatusTone::warning};
    said_pauses = true;
  } else if (s.suggestions > 0) {
    status = {"正常", StatusTone::good};
  } else if (s.blocked > 0) {
    status = {"已封锁", StatusTone::bad};
    said_blocks = true;
  } else if (s.usable > 0) {
    status = {"无结果", StatusTone::empty};
  } else {
    status = {failure_words(s), StatusTone::bad};
  }
  // The said_ flags keep a count out of the tail when the headline already states it.
  if (s.blocked > 0 && !said_blocks) status.text += "，" + times("封锁", s.blocked);
  if (s.pauses > 0 && !said_pauses) status.text += "，" + times("暂停", s.pauses);
  if (s.skipped > 0) status.text += "，" + times("跳过", s.skipped);
  return status;
}

// Known codes map to words, and a string without the "failed:" prefix is returned unchanged. For
// example, "failed:http-503" gives "失败（HTTP 503）", and an unknown reason is shown as written.
std::string check_status_words(std::string_view status) {
  if (status == "ok") return "正常";
  if (status == "empty") return "无结果";
  if (status == "blocked") return "已封锁";
  constexpr std::string_view failed = "failed:";
  if (status.substr(0, failed.size()) != failed) return std::string(status);
  const std::string_view reason = status.substr(failed.size());
  std::string words;
  if (reason == "no-connection") {
    words = "无法连接";
  } else if (reason == "timeout") {
    words = "超时";
  } else if (reason == "too-large") {
    words = "回答过大";
  } else if (reason == "unusable") {
    words = "无法解析";
  } else if (reason == "error") {
    words = "出错";
  } else if (reason.substr(0, 5) == "http-") {
    words = "HTTP " + std::string(reason.substr(5));
  } else {
    words = std::string(reason);
  }
  return "失败（" + words + "）";
}

SourceStatus checked_source_status(const SourceCheck& check) {
  // Only "ok" is good and "empty" is empty; every other status, failures included, stays bad.
  StatusTone tone = StatusTone::bad;
  if (check.status == "ok") tone = StatusTone::good;
  if (check.status == "empty") tone = StatusTone::empty;
  return {"检测：" + check_status_words(check.status) + "，" + std::to_string(check.milliseconds) + " 毫秒", tone};
}

std::string_view SourceStatusRows::column_title(int column) {
  // The titles must follow the column constants, since cell compares columns with source and
  // status. Out-of-range columns get an empty title.
  static constexpr std::string_view titles[column_count] = {"来源", "请求", "成功", "建议词", "新词", "失败", "状态"};
  return column >= 0 && column < column_count ? titles[column] : std::string_view();
}

SourceStatusRows::SourceStatusRows() {
  for (const SuggestionSource& source : all_sources()) {
    Row row;
    row.order = source.order;
    row.label = source.label;
    rows_.push_back(std::move(row));
  }
}

// -1 means the cell stays blank; cell turns it into an empty string. A finished check counts as
// one request, and as a success only when it answered ok or empty.
long long SourceStatusRows::number(int row, int column) const {
  const Row& r = rows_[row];
  if (r.shown == Shown::run) {
    const SourceStats& s = r.stats;
    switch (column) {
      case requests:
        return s.requests;
      case successes:
        return s.usable;
      case suggestions:
        return s.suggestions;
      case recorded:
        return s.recorded;
      case failures:
        return failed_requests(s);
      default:
        return -1;
    }
  }
  if (r.shown == Shown::check) {
    const bool answered = r.check.status == "ok" || r.check.status == "empty";
    switch (column) {
      case requests:
        return 1;
      case successes:
        return answered ? 1 : 0;
      case suggestions:
        return r.check.suggestions;
      case failures:
        return answered ? 0 : 1;
      default:
        return -1;  // a check records no keyword
    }
  }
  return -1;
}

SourceStatus SourceStatusRows::status_of(int row, bool selected) const {
  const Row& r = rows_[row];
  switch (r.shown) {
    case Shown::nothing:
      return {selected ? "已选" : "未选择", StatusTone::quiet};
    case Shown::run:
      return run_source_status(r.stats, selected, running_);
    case Shown::checking:
      return {"检测中…", StatusTone::quiet};
    case Shown::check:
      return checked_source_status(r.check);
  }
  // Reached only if shown holds a value outside the four states.
  return {};
}

std::string SourceStatusRows::cell(int row, int column, bool selected) const {
  if (column == source) return rows_[row].label;
  if (column == status) return status_of(row, selected).text;
  const long long n = number(row, column);
  return n < 0 ? std::string() : std::to_string(n);
}

// Rows beyond the given sources are zeroed, and extra sources are ignored. A row still checking
// keeps its state but records run as its previous state, so drop_checking returns it to the run.
void SourceStatusRows::show_run(const std::vector<SourceStats>& sources, bool running) {
  running_ = running;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& r = rows_[i];
    r.stats = i < sources.size() ? sources[i] : SourceStats{};
    // A check under way keeps its row until its result comes.
    if (r.shown == Shown::checking) {
      r.before_check = Shown::run;
    } else {
      r.shown = Shown::run;
    }
  }
}

// Orders outside 1..size() are ignored. The previous state is saved only on first entry, so a
// repeated call never saves checking as the state to return to.
void SourceStatusRows::show_checking(const std::vector<int>& orders) {
  for (int order : orders) {
    if (order < 1 || order > size()) continue;
    Row& r = rows_[order - 1];
    if (r.shown != Shown::checking) r.before_check = r.shown;
    r.shown = Shown::checking;
  }
}

// A result replaces the row whatever it showed before.
void SourceStatusRows::show_check(const SourceCheck& check) {
  if (check.order < 1 || check.order > size()) return;
  Row& r = rows_[check.order - 1];
  r.shown = Shown::check;
  r.check = check;
}

// Restores each checking row to the state saved when its check began.
void SourceStatusRows::drop_checking() {
  for (Row& r : rows_) {
    if (r.shown == Shown::checking) r.shown = r.before_check;
  }
}

}  // namespace vennorick
