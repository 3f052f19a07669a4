#pragma once
// Reading a source file (TOML, UTF-8) into a catalogue: the built-in file
// compiled into the program, and a user's file over it. See
// collect/sources.toml for the fields; README.md ("Source files") for the
// user's view.
//
// A [[source]] table whose name is already in the catalogue changes only
// the fields it gives (headers by name, markers and json fields one by one;
// a markers table on a JSON source or the reverse replaces the rule). Any
// other name adds a source at the end, which then needs label, url and a
// rule. Pure: any thread may call it.

#include <string>
#include <string_view>
#include <vector>

#include "collect/source_catalogue.h"

namespace vennorick {

// Applies the file text (named file_name in messages) to catalogue. On
// success catalogue holds the result, each source numbered by its place.
// On a fault catalogue is left as it was and error says
// "FILE:LINE: ... field 'F' ...". builtin: the program's own file, whose
// first 22 sources (group "all") are the check-box rows; a user file
// cannot add to group "all".
bool read_source_file(std::string_view text, const std::string& file_name, std::vector<SuggestionSource>& catalogue,
                      bool builtin, std::string& error);

}  // namespace vennorick
