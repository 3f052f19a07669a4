#pragma once
// Where the running program lives (D, its file name) and where it keeps its
// working files. D comes from /proc/self/exe. When D cannot be written (an
// installed program under /usr/bin), the working files go to a per-user
// folder instead; files that are only read are still looked for in D.

#include "port/program_paths.h"
#include "text/text.h"

namespace vennorick {

// The full path of the running program file (GBK); empty when unknown.
Text running_program_file();

// D, the file name and the work dir for a program file path (GBK). The work
// dir is D when D can be written, else per_user_work_dir(); empty when
// neither can be had.
ProgramPaths program_paths_for(const Text& program_file);

// True when files can be created in dir.
bool directory_writable(const Text& dir);

// The per-user folder for working files, created when missing:
// $XDG_RUNTIME_DIR/vennorick when that variable names a usable directory,
// else <temporary directory>/vennorick-<uid>. The folder must be a real
// directory (not a link) owned by this user and closed to others (0700; a
// folder of ours with wider rights is narrowed). Empty when no such folder
// can be had, so that nothing is ever written into a folder someone else
// controls.
Text per_user_work_dir();

}  // namespace vennorick
