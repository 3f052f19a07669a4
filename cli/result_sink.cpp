/*
 * Keeps a collection run's rows until the command's thread writes them: ResultSink holds them as
 * formatted GBK lines, and XlsxResultSink holds them as rows for a workbook. In both,
 * rows_recorded numbers each keyword and appends it under mutex_. flush swaps the pending buffer
 * for the empty one under that lock and then writes outside it, so recording is not held up by a
 * slow write. rows_ carries the last number from one batch to the next.
 */
#include "cli/result_sink.h"

#include <optional>
#include <utility>

#include "files/atomic_file_writer.h"
#include "lists/keyword_file.h"
#include "text/text_codec.h"

namespace vennorick::cli {

void ResultSink::rows_recorded(const RecordedRows& rows) {
  // Numbered here: batches come one at a time, under the run's lock.
  long long number = rows_.load(std::memory_order_relaxed);
  std::lock_guard hold(mutex_);
  for (const Text& keyword : rows.keywords) {
    writer_.append_row(++number, keyword, rows.source_label, rows.seed, pending_, rows.level);
  }
  // With 5 rows already recorded and a batch of 3 keywords, the rows are numbered 6, 7 and 8, and
  // rows_ becomes 8.
  rows_.store(number, std::memory_order_relaxed);
}

bool ResultSink::flush() {
  // writing_ is used outside mutex_, so this lock keeps two flushes (the timer's and a signal's)
  // from using it at once.
  std::lock_guard writing(flush_mutex_);
  {
    std::lock_guard hold(mutex_);
    std::swap(pending_, writing_);
  }
  // After one failed write nothing more is written, so the output never continues past a gap; the
  // swapped rows are dropped.
  if (writing_.empty() || failed_.load()) {
    writing_.clear();
    return !failed_.load();
  }
  const bool ok = out_.write_whole_lines(writer_.encoded(writing_));
  writing_.clear();
  // Sticky: every later flush returns false.
  if (!ok) failed_.store(true);
  return ok;
}

}  // namespace vennorick::cli

namespace vennorick::cli {

namespace {

std::vector<std::string> xlsx_header(bool with_level) {
  std::vector<std::string> header = {"number", "keyword", "source", "seed"};
  if (with_level) header.push_back("level");
  return header;
}

}  // namespace

XlsxResultSink::XlsxResultSink(const std::string& target, const std::string& working_folder, bool with_level)
    : target_(target),
      workbook_path_(working_folder + "/results.xlsx"),
      with_level_(with_level),
      table_(workbook_path_, xlsx_header(with_level), working_folder) {}

void XlsxResultSink::rows_recorded(const RecordedRows& rows) {
  long long number = rows_.load(std::memory_order_relaxed);
  std::lock_guard hold(mutex_);
  for (const Text& keyword : rows.keywords)
    pending_.push_back(Row{++number, keyword, rows.source_label, rows.seed, rows.level});
  rows_.store(number, std::memory_order_relaxed);
}

bool XlsxResultSink::flush() {
  {
    std::lock_guard hold(mutex_);
    std::swap(pending_, writing_);
  }
  for (const Row& row : writing_) {
    const std::string number = std::to_string(row.number);
    // The workbook takes UTF-8, so each text cell is converted from GBK here; the views in cells
    // point into these locals and are valid only for this row.
    const std::string keyword = utf8_from_gbk(row.keyword), source = utf8_from_gbk(row.source),
                      seed = utf8_from_gbk(row.seed), level = std::to_string(row.level);
    std::vector<std::string_view> cells = {number, keyword, source, seed};
    if (with_level_) cells.push_back(level);
    // At the first row the table refuses, the rest of the batch is dropped, and ok() then reports
    // the table's error.
    if (!table_.add_row(cells)) break;
  }
  writing_.clear();
  return ok();
}

bool XlsxResultSink::finish() {
  if (!flush() || !table_.close()) return false;
  // The workbook is built whole in the working folder before the target is written, so a failed
  // read-back leaves the target alone.
  std::optional<Bytes> bytes = read_file_bytes(workbook_path_);
  AtomicFileWriter out(AtomicFileWriter::FileSystemPath{target_});
  if (!bytes) {
    finish_error_ = "the workbook could not be read back";
    return false;
  }
  if (!out.write(*bytes) || !out.commit()) {
    // Falls back to a fixed message when the writer gives no reason.
    finish_error_ = out.error().empty() ? "the workbook could not be written" : out.error();
    return false;
  }
  return true;
}

}  // namespace vennorick::cli
