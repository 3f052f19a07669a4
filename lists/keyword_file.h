#pragma once
// Reading a file of keywords, one per line (the seed import, and the command
// line front end).
//
// Encoding: a file that starts with a UTF-8 byte-order mark, or that is valid
// UTF-8 throughout and holds at least one multi-byte sequence, is UTF-8 and is
// converted to the program's text (GB18030, every character kept); any other
// file is GBK or GB18030 already, its 0x80 read as code page 936's euro sign
// (text_from_cp936). A zero byte ends the text. Lines end at "\r\n" or at a bare "\n"; blank
// lines are skipped and a final line break adds nothing. A keyword is kept
// exactly as written otherwise, blanks included.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vennorick {

enum class Repeats { keep, drop };

// A file's bytes as the program's text, by the rule above.
Text keyword_file_text(Bytes bytes);

// The non-blank lines of text in order (repeats dropped after their first
// occurrence when asked).
std::vector<Text> split_keyword_lines(std::string_view text, Repeats repeats = Repeats::keep);

// The most bytes the readers below take. A keyword list of a million lines
// is some tens of megabytes; a gigabyte is far beyond any real list and
// still fits in memory, where an endless source (a device, a growing file)
// would grow the process until it dies.
inline constexpr std::size_t largest_read_bytes = std::size_t{1} << 30;

// The file's keywords; nullopt when the file cannot be read (as for
// read_file_bytes). path is GBK.
std::optional<std::vector<Text>> read_keyword_file(const Text& path, Repeats repeats = Repeats::keep);

// The whole file as bytes; nullopt when it cannot be read (as for
// read_file_bytes). path is GBK.
std::optional<Bytes> read_whole_file(const Text& path);

// The whole file at path, given in the file system's own bytes (a command
// line's file name, which may have no GBK form). Only a regular file of at
// most limit bytes is read: a directory, a device or a named pipe gives
// nullopt at once, without waiting for a writer.
std::optional<Bytes> read_file_bytes(const std::string& path, std::size_t limit = largest_read_bytes);

// Everything the descriptor gives up to its end (standard input, a pipe);
// nullopt on a read error or beyond limit bytes. The descriptor stays open.
std::optional<Bytes> read_stream_bytes(int fd, std::size_t limit = largest_read_bytes);

}  // namespace vennorick
