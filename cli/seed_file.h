#pragma once
// Reading the collect command's seed file (-i FILE, or "-" for standard
// input) line by line, so that memory follows the seeds kept and not the
// file: a line longer than a seed can sensibly be is counted and skipped
// without being held, and the file is never held whole beside its copies.
//
// Lines end at "\r\n" or "\n"; blank lines are skipped; a repeated seed is
// kept once, at its first place. Encoding, as for the window's seed import
// (lists/keyword_file.h): a UTF-8 byte-order mark, or valid UTF-8 throughout
// with at least one multi-byte sequence, means UTF-8, converted to the
// program's text (GB18030, every character kept); anything else is GBK or
// GB18030 already (0x80 read as the euro sign). A UTF-16 file (little or
// big endian, recognised by its byte-order mark) is converted as well. A
// zero byte (a zero character in UTF-16) ends the text.

#include <cstddef>
#include <string>
#include <vector>

#include "text/text.h"

namespace vennorick::cli {

// The longest seed kept, in bytes of text (GB18030). Real keywords are tens of bytes; the
// window's keyword column holds 1,000.
inline constexpr std::size_t longest_seed_bytes = 1024;
// The largest seed file read.
inline constexpr std::size_t largest_seed_file_bytes = std::size_t{1} << 30;

struct SeedInput {
  std::vector<Text> seeds;       // GBK, in file order, without repeats
  std::size_t skipped_long = 0;  // lines longer than longest_seed_bytes
  // Empty when the file was read; otherwise the whole message, e.g.
  // "cannot read 'seeds.txt': it is a folder". No seeds then.
  std::string error;
};

// path in the file system's own bytes; "-" reads standard input to its end.
// A named file must be a regular file of at most largest_seed_file_bytes.
SeedInput read_seed_file(const std::string& path);

// Everything fd gives up to its end (a pipe, a file); name is used in the
// error message ("standard input", "'seeds.txt'"). fd stays open.
SeedInput read_seed_stream(int fd, const std::string& name);

}  // namespace vennorick::cli
