/*
 * Splits the updater's one argument from its right end: the last three commas delimit file name,
 * window handle and process id, so the address may contain commas. Each field is then checked in
 * turn, and the first bad one yields nullopt with a message in error.
 */
#include "update/updater/updater_command.h"

#include <climits>

namespace vennorick::updater {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<UpdaterCommand> parse_updater_command(std::string_view argument, std::string& error) {
  const std::size_t pid_comma = argument.rfind(',');
  // A comma at index 0 has nothing before it, and pid_comma - 1 would wrap around and find that
  // same comma again.
  const std::size_t handle_comma = pid_comma == 0 || pid_comma == std::string_view::npos
                                       ? std::string_view::npos
                                       : argument.rfind(',', pid_comma - 1);
  const std::size_t name_comma = handle_comma == 0 || handle_comma == std::string_view::npos
                                     ? std::string_view::npos
                                     : argument.rfind(',', handle_comma - 1);
  if (name_comma == std::string_view::npos) {
    error = "the argument does not end in ,<program file name>,<window handle>,<process id>";
    return std::nullopt;
  }
  UpdaterCommand command;
  command.address = argument.substr(0, name_comma);
  command.program_file_name = argument.substr(name_comma + 1, handle_comma - name_comma - 1);
  command.window_handle = argument.substr(handle_comma + 1, pid_comma - handle_comma - 1);
  const std::string_view pid = argument.substr(pid_comma + 1);

  if (command.address.empty()) {
    error = "the address of the new program file is empty";
    return std::nullopt;
  }
  const std::string& name = command.program_file_name;
  // Without '/', the program path built from the name stays in the updater's directory.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    error = "the program file name \"" + name + "\" is not a file name";
    return std::nullopt;
  }
  if (!all_digits(command.window_handle)) {
    error = "the window handle \"" + command.window_handle + "\" is not a decimal number";
    return std::nullopt;
  }
  // At most 9 digits keeps the value below 2^31, so stol and pid_t hold it; "0" and "000" are
  // refused.
  if (!all_digits(pid) || pid.size() > 9 || std::stol(std::string(pid)) <= 0) {
    error = "the process id \"" + std::string(pid) + "\" is not a process id";
    return std::nullopt;
  }
  command.process_id = static_cast<pid_t>(std::stol(std::string(pid)));
  return command;
}

}  // namespace vennorick::updater
