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

#include "cli/output_file.h"
#include "cli/result_writer.h"
#include "collect/run_sink.h"

namespace vennorick::cli {

class ResultSink final : public RunSink {
 public:
  ResultSink(OutputFile& out, ResultWriter& writer) : out_(out), writer_(writer) {}

  void rows_recorded(const RecordedRows& rows) override;

  // Writes what has been recorded so far. False once a write has failed.
  bool flush();
  bool failed() const { return failed_.load(); }
  long long rows() const { return rows_.load(); }

 private:
  OutputFile& out_;
  ResultWriter& writer_;
  std::mutex mutex_;
  Text pending_;     // whole GBK lines not yet written
  Text writing_;     // the buffer being written, kept for its capacity
  std::mutex flush_mutex_;
  std::atomic<long long> rows_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace vennorick::cli
