#pragma once
// Texts at the command line's borders. Arguments arrive in the locale's
// encoding (UTF-8) and become the program's texts (GB18030); output leaves
// in the encoding the user asked for.

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace vennorick::cli {

// utf8: every character as UTF-8 (the default). gb18030: every character
// as GB18030, the program's own bytes. gbk: as the window writes its files
// (cp936_from_text): GBK's bytes for every GBK character, the euro sign as
// 0x80, any other character in its GB18030 four-byte form.
enum class OutputEncoding { utf8, gbk, gb18030 };

// An argument (seed, separator, source name) as text. Valid UTF-8 is
// converted; anything else is taken as GBK/GB18030 already, by the rule the
// seed import applies to files.
Text argument_text(std::string_view argument);

// A file system path as the program's path text, or nothing when that form
// would name a different file (bytes that are not UTF-8): such a file
// cannot be reached through the program's paths.
// Only for paths that must go through them (the working database); the
// commands open their file arguments by the argument's own bytes.
std::optional<Text> argument_path(std::string_view argument);

// Text in the output encoding.
std::string output_bytes(std::string_view gbk_text, OutputEncoding encoding);

}  // namespace vennorick::cli
