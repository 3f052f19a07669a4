#pragma once
// OutputFile: where a command's output goes, standard output or a file it
// opens, written with plain write(2) calls: nothing waits in a buffer of the
// program, so what a call wrote stays written even when the process is
// killed right after.

#include <string>
#include <string_view>

#include "files/byte_sink.h"

namespace vennorick::cli {

class OutputFile : public ByteSink {
 public:
  // Standard output.
  OutputFile();
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or truncates path (the file system's own bytes). False with
  // error() set when it cannot be opened.
  bool open(const std::string& path);

  // Opens path for a run that may still fail before it writes: a regular
  // file keeps its bytes until start_fresh(), and is locked against a
  // second run writing it at the same time (refused: error() says so).
  bool open_for_run(const std::string& path);
  // Empties a file opened by open_for_run; nothing for other outputs.
  bool start_fresh();

  // Writes bytes made of whole lines. When a write fails part-way (a full
  // disk), a regular file is cut back to its last whole line, so that no
  // half line stays behind.
  bool write_whole_lines(std::string_view bytes);

  // The whole of bytes, or false once a write has failed (later writes then
  // do nothing).
  bool write(std::string_view bytes) override;

  bool failed() const { return failed_; }
  // What went wrong, e.g. "Permission denied".
  const std::string& error() const { return error_; }
  // "standard output" or the file name, for messages.
  const std::string& name() const { return name_; }

 private:
  bool fail(int error_number);

  int fd_ = 1;
  bool owned_ = false;
  bool regular_ = false;
  bool failed_ = false;
  std::string error_;
  std::string name_ = "standard output";
};

}  // namespace vennorick::cli
