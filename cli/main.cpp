// vennorick-cli: the command-line front end of Vennorick. The same core as
// the window collects and combines keywords; an in-memory window stands in
// for the Qt one.

#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_arguments.h"
#include "cli/collect_command.h"
#include "cli/combine_command.h"
#include "cli/output_file.h"
#include "cli/sources_command.h"
#include "net/http_request.h"
#include "update/version_check.h"

namespace {

using namespace vennorick;
using namespace vennorick::cli;

constexpr int usage_status = 2;

int print(std::string_view text, int status) {
  OutputFile out;
  return out.write(text) ? status : 1;
}

int usage_error(const std::string& message) {
  const std::string text = "vennorick-cli: " + message + "\n" + usage_text();
  ssize_t ignored = ::write(2, text.data(), text.size());
  (void)ignored;
  return usage_status;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away shows as a failed write, not a sudden death
  // that would leave the working folder behind.
  ::signal(SIGPIPE, SIG_IGN);
  http_global_init();

  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedCommandLine parsed = parse_command_line(args);
  if (!parsed.command) return usage_error(parsed.error);
  const CliCommand& command = *parsed.command;
  switch (command.kind) {
    case CommandKind::help:
      return print(std::string(usage_text()) + "\n" + help_text(), 0);
    case CommandKind::version:
      return print("vennorick-cli " + std::string(current_version) + "\n", 0);
    case CommandKind::sources:
      return print(sources_listing(), 0);
    case CommandKind::collect:
      return run_collect(command.collect);
    case CommandKind::combine:
      return run_combine(command.combine);
  }
  return 0;
}
