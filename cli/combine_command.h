#pragma once
// The combine command: the window's combination generator over lists read
// from files, streamed to standard output or to a file that is replaced
// only once the combination is complete.

#include <string_view>

#include "cli/cli_arguments.h"
#include "lists/segment_lists.h"

namespace vennorick::cli {

// A list file's bytes as segments: read like a keyword file (UTF-8 or GBK)
// and split by the combination page's rule, with a bare line feed taken as
// a line end too. A blank line is an empty segment; a final line break
// adds none.
SegmentList file_segments(std::string_view bytes);

// The exit status: 0 done, 1 a file could not be read or written,
// 128 + the signal's number when interrupted.
int run_combine(const CombineOptions& options);

}  // namespace vennorick::cli
