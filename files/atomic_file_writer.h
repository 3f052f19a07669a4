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

#include <string>
#include <string_view>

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

  // False when the temporary file could not be created.
  bool is_open() const { return fd_ >= 0; }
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
};

// The whole content in one go through an AtomicFileWriter.
bool write_file_atomically(const Text& path, std::string_view bytes);

}  // namespace vennorick
