#pragma once
// The updater's one command-line argument:
//   <address of the new program file>,<program file name>,<window handle>,<process id>
// The last three comma-separated fields are fixed; everything in front of
// them, commas included, is the address.

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace vennorick::updater {

struct UpdaterCommand {
  std::string address;
  std::string program_file_name;
  std::string window_handle;
  pid_t process_id = 0;
};

// nullopt (with the reason in error) when the argument is not of that form:
// an empty address, a file name that is empty or names a directory, a
// handle or process id that is not a decimal number.
std::optional<UpdaterCommand> parse_updater_command(std::string_view argument, std::string& error);

}  // namespace vennorick::updater
