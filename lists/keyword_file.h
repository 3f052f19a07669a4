#pragma once
// Reading a file of keywords, one per line (the seed import, and the command
// line front end).
//
// Encoding: a file that starts with a UTF-8 byte-order mark, or that is valid
// UTF-8 throughout and holds at least one multi-byte sequence, is UTF-8 and is
// converted to GBK ("?" for what GBK lacks); any other file is GBK already.
// A zero byte ends the text. Lines end at "\r\n" or at a bare "\n"; blank
// lines are skipped and a final line break adds nothing. A keyword is kept
// exactly as written otherwise, blanks included.

#include <optional>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vennorick {

enum class Repeats { keep, drop };

// A file's bytes as the program's GBK text, by the rule above.
Text keyword_file_text(Bytes bytes);

// The non-blank lines of text in order (repeats dropped after their first
// occurrence when asked).
std::vector<Text> split_keyword_lines(std::string_view text, Repeats repeats = Repeats::keep);

// The file's keywords; nullopt when the file cannot be read. path is GBK.
std::optional<std::vector<Text>> read_keyword_file(const Text& path, Repeats repeats = Repeats::keep);

// The whole file as bytes; nullopt when it cannot be read. path is GBK.
std::optional<Bytes> read_whole_file(const Text& path);

}  // namespace vennorick
