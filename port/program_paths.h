#pragma once
// Where the program lives and works. Paths are GBK texts like every text of
// the program; convert with utf8_from_gbk() before handing them to the file
// system.

#include "text/text.h"

namespace vennorick {

struct ProgramPaths {
  Text program_dir;        // D: the program file's directory, no trailing "/"
  Text program_file_name;  // the program file's name without directory
  Text work_dir;           // where the working database goes: D, or a per-user
                           // folder when D cannot be written
};

}  // namespace vennorick
