// vennorick-cli: the command-line front end of Vennorick. The same core as
// the window collects and combines keywords; an in-memory window stands in
// for the Qt one.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_arguments.h"
#include "cli/collect_command.h"
#include "cli/combine_command.h"
#include "cli/output_file.h"
#include "cli/proxy_file.h"
#include "cli/sources_command.h"
#include "collect/source_catalogue.h"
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

void say(const std::string& message) {
  const std::string text = "vennorick-cli: " + message + "\n";
  ssize_t ignored = ::write(2, text.data(), text.size());
  (void)ignored;
}

// Reads the user's source file, the one --sources names or else the one in
// the configuration folder when there is one, before anything reads the
// catalogue. A bad file is reported and the built-in sources are used.
void load_source_file(const std::optional<std::string>& named) {
  std::string path = named ? *named : default_user_source_path();
  if (path.empty()) return;
  struct stat info {};
  if (!named && ::stat(path.c_str(), &info) != 0) return;
  std::string error;
  if (!load_user_sources(path, error)) say(error + " (the built-in sources are used)");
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
  CliCommand command = *parsed.command;
  if (command.kind == CommandKind::collect) {
    load_source_file(command.collect.source_file);
    SourcePick pick = select_source_lists(command.collect.source_lists);
    if (!pick.error.empty()) return usage_error(pick.error);
    command.collect.sources = std::move(pick.sources);
    if (command.collect.proxies_file) {
      // A bad line is a usage error (the message names the file and the
      // line; nothing is asked); a file that cannot be read, as any.
      ProxyFile proxies = read_proxy_file(*command.collect.proxies_file);
      if (!proxies.error.empty()) {
        say(proxies.error);
        return proxies.unreadable ? 1 : usage_status;
      }
      command.collect.proxies = std::move(proxies.proxies);
    }
  } else if (command.kind == CommandKind::sources) {
    SourcesOptions& o = command.sources;
    load_source_file(o.source_file);
    if (!o.source_lists.empty() || o.check) {
      SourcePick pick = o.source_lists.empty() ? select_sources("everything") : select_source_lists(o.source_lists);
      if (!pick.error.empty()) return usage_error(pick.error);
      o.sources = std::move(pick.sources);
    }
  }
  switch (command.kind) {
    case CommandKind::help:
      return print(std::string(usage_text()) + "\n" + help_text(), 0);
    case CommandKind::version:
      return print("vennorick-cli " + std::string(current_version) + "\n", 0);
    case CommandKind::sources: {
      const SourcesOptions& o = command.sources;
      if (!o.check) return print(sources_listing(o.sources), 0);
      const std::vector<SourceCheck> checks = check_sources(o.sources, argument_text(o.keyword), o.timeout_ms);
      const bool any = std::any_of(checks.begin(), checks.end(), [](const SourceCheck& c) { return c.status == "ok"; });
      const int status = print(check_listing(checks), any ? 0 : 3);
      return status;
    }
    case CommandKind::collect:
      return run_collect(command.collect);
    case CommandKind::combine:
      return run_combine(command.combine);
  }
  return 0;
}
