#pragma once
// Texts at the command line's borders. Arguments arrive in the locale's
// encoding (UTF-8) and become the program's GBK texts; output leaves in the
// encoding the user asked for.

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace vennorick::cli {

enum class OutputEncoding { utf8, gbk };

// An argument (seed, separator, source name) as GBK text. Valid UTF-8 is
// converted ("?" for what GBK lacks); anything else is taken as GBK already,
// by the rule the seed import applies to files.
Text argument_text(std::string_view argument);

// A file system path as the program's GBK path, or nothing when the GBK
// form would name a different file (a character outside GBK, bytes that are
// not UTF-8): such a file cannot be reached through the program's paths.
// Only for paths that must go through them (the working database); the
// commands open their file arguments by the argument's own bytes.
std::optional<Text> argument_path(std::string_view argument);

// GBK text in the output encoding.
std::string output_bytes(std::string_view gbk_text, OutputEncoding encoding);

}  // namespace vennorick::cli
