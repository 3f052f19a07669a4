#pragma once
// ResultSink: the command line's sink of a collection run. Rows are turned
// into output lines as they are recorded (under the run's result-list lock,
// so the output follows the recording order) and kept in a buffer that the
// command's own thread writes out with flush(): at least every 200 ms, at
// the end and on every signal. Only whole rows ever reach the output.
// Nothing of a row stays in memory once it has been written.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output_file.h"
#include "cli/result_writer.h"
#include "collect/run_sink.h"
#include "files/xlsx_table.h"

namespace vennorick::cli {

// What the command's thread does with a sink that keeps rows for it.
class OutputSink : public RunSink {
 public:
  // Writes what has been recorded so far. False once a write has failed.
  virtual bool flush() = 0;
  // After the run: whatever makes the output complete. False on failure.
  virtual bool finish() { return flush(); }
  // Why writing failed, e.g. "No space left on device".
  virtual std::string failure() const = 0;
};

class ResultSink final : public OutputSink {
 public:
  ResultSink(OutputFile& out, ResultWriter& writer) : out_(out), writer_(writer) {}

  void rows_recorded(const RecordedRows& rows) override;

  bool flush() override;
  std::string failure() const override { return out_.error(); }
  bool failed() const { return failed_.load(); }
  long long rows() const { return rows_.load(); }

 private:
  OutputFile& out_;
  ResultWriter& writer_;
  std::mutex mutex_;
  Text pending_;  // whole GBK lines not yet written
  Text writing_;  // the buffer being written, kept for its capacity
  std::mutex flush_mutex_;
  std::atomic<long long> rows_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace vennorick::cli

namespace vennorick::cli {

// The sink of `-f xlsx`: rows go into a workbook in the run's working
// folder as they are flushed, and finish() puts the complete workbook in
// place of the target, so an earlier file is replaced only by a whole one.
class XlsxResultSink final : public OutputSink {
 public:
  XlsxResultSink(const std::string& target, const std::string& working_folder, bool with_level);

  bool ok() const { return table_.ok() && finish_error_.empty(); }
  const std::string& error() const { return finish_error_.empty() ? table_.error() : finish_error_; }

  void rows_recorded(const RecordedRows& rows) override;
  bool flush() override;
  // Closes the workbook and replaces the target with it; error() says why
  // when it could not.
  bool finish() override;
  std::string failure() const override { return error(); }
  long long rows() const { return rows_.load(); }

 private:
  struct Row {
    long long number;
    Text keyword, source, seed;
    int level;
  };
  std::string target_;
  std::string workbook_path_;
  bool with_level_;
  XlsxTable table_;
  std::mutex mutex_;
  std::vector<Row> pending_;
  std::vector<Row> writing_;
  std::atomic<long long> rows_{0};
  std::string finish_error_;
};

}  // namespace vennorick::cli
