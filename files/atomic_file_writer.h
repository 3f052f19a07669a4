#pragma once
// AtomicFileWriter: writes a file so that readers only ever see the earlier
// file or the complete new one. Bytes go to a temporary file beside the
// target; commit() flushes it to disk and renames it over the target. When
// anything fails, or the writer is dropped without commit(), the temporary
// file is removed and an earlier file of the target's name stays as it was.
// One writer belongs to one thread.
//
// A target that is a symbolic link is written through: the file the link
// leads to is replaced and the link stays.
//
// Only a regular file (or a name not yet taken) is replaced. A named pipe or
// a character device (/dev/null, /dev/full, a terminal) is written in
// place, with no temporary file: it is never replaced, and what its writes
// report (a full device) is the outcome. Any other kind of file (a folder,
// a socket, a block device) is refused with error() set.
//
// While a writer runs it holds an flock(2) on its temporary file. A
// temporary file of this program beside the target whose lock is free, whose
// writing process has ended and which belongs to the same user is what a
// killed writer left behind; the next writer of the same target removes it
// and names it in removed_leftovers().

#include <string>
#include <string_view>
#include <vector>

#include "files/byte_sink.h"
#include "text/text.h"

namespace vennorick {

class AtomicFileWriter : public ByteSink {
 public:
  // The target in the file system's own bytes (a command line's file name,
  // which may have no GBK form).
  struct FileSystemPath {
    std::string bytes;
  };

  // path: the target, a GBK text like every path of the program.
  explicit AtomicFileWriter(const Text& path);
  explicit AtomicFileWriter(FileSystemPath path);
  ~AtomicFileWriter() override;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // False when the temporary file (or the pipe or device written in place)
  // could not be opened; error() says why.
  bool is_open() const { return fd_ >= 0; }
  // True when the target is a pipe or a character device written in place.
  bool in_place() const { return in_place_; }
  // Why the writer failed, as the system words it ("No space left on
  // device", "Is a directory"); empty while nothing failed.
  const std::string& error() const { return error_; }
  // Full paths of the temporary files of ended writers that this writer
  // removed from the target's folder as it began.
  const std::vector<std::string>& removed_leftovers() const { return removed_; }
  // False once any write has failed; later writes do nothing.
  bool write(std::string_view bytes) override;
  // Makes the written bytes the target's content. True when the target now
  // holds exactly what was written.
  bool commit();
  // Removes the temporary file; the target is not touched.
  void discard();

 private:
  std::string target_;  // file system form of the target path, links followed
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  bool in_place_ = false;
  std::string error_;
  std::vector<std::string> removed_;

  void fail(int error_number);
};

// The whole content in one go through an AtomicFileWriter.
bool write_file_atomically(const Text& path, std::string_view bytes);

}  // namespace vennorick
