#pragma once
// The window's start-up read of the user's source file (collect/source_file.h):
// $XDG_CONFIG_HOME/vennorick/sources.toml, or ~/.config/vennorick/sources.toml,
// read before anything reads the catalogue, as the command line reads it.

#include <optional>
#include <string>

#include "text/text.h"

namespace vennorick {

// Reads the file at path over the built-in catalogue when it exists. A bad
// file leaves the built-in catalogue in force and gives the message the
// window shows (GBK): it names the file, the line and the field. Nothing
// when there is no such file or it was read. Call it once at start-up,
// before the window and the features are made (they size themselves to
// the catalogue).
std::optional<Text> load_user_source_file(const std::string& path);
// The same for the user's usual file (default_user_source_path()).
std::optional<Text> load_user_source_file();

// The window's message for a source file's fault (error as
// load_user_sources gives it: "FILE:LINE: ... field 'F' ...").
Text source_file_message(const std::string& path, const std::string& error);

}  // namespace vennorick
