#include "cli/result_sink.h"

#include <utility>

namespace vennorick::cli {

void ResultSink::rows_recorded(const RecordedRows& rows) {
  // Numbered here: batches come one at a time, under the run's lock.
  long long number = rows_.load(std::memory_order_relaxed);
  std::lock_guard hold(mutex_);
  for (const Text& keyword : rows.keywords) {
    writer_.append_row(++number, keyword, rows.source_label, rows.seed, pending_, rows.level);
  }
  rows_.store(number, std::memory_order_relaxed);
}

bool ResultSink::flush() {
  std::lock_guard writing(flush_mutex_);
  {
    std::lock_guard hold(mutex_);
    std::swap(pending_, writing_);
  }
  if (writing_.empty() || failed_.load()) {
    writing_.clear();
    return !failed_.load();
  }
  const bool ok = out_.write_whole_lines(writer_.encoded(writing_));
  writing_.clear();
  if (!ok) failed_.store(true);
  return ok;
}

}  // namespace vennorick::cli
