#pragma once
// The command line: which command, with which options. Parsing never exits
// or prints; a usage error comes back as a one-line message.

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_text.h"
#include "cli/source_list.h"
#include "collect/mining.h"
#include "session/request_limits.h"

namespace vennorick::cli {

enum class OutputFormat { txt, csv, jsonl, xlsx };

// How deep a collect run mines, as given; the modifier names are resolved
// (and files read) when the run starts.
struct MiningArguments {
  int depth = 1;
  long long max_keywords = 0;          // 0: no cap
  std::vector<std::string> modifiers;  // az, 09, zh or a file name each
  ModifierPosition position = ModifierPosition::suffix;
  bool every_level = false;
  std::vector<std::string> include;  // as given
  std::vector<std::string> exclude;
  int min_length = 0;
  int max_length = 0;
};

struct CollectOptions {
  // The -s lists as given; sources is made from them by main() once the
  // catalogue (with any user source file) is loaded.
  std::vector<std::string> source_lists;
  SourceSet sources;
  std::optional<std::string> source_file;  // --sources
  std::optional<std::string> stats_json;   // --stats-json
  bool stats = false;                      // --stats: the per-source table also when stderr is no terminal
  std::optional<std::string> input;        // -i; "-" is standard input
  std::optional<std::string> output;       // -o; standard output when absent
  OutputFormat format = OutputFormat::txt;
  OutputEncoding encoding = OutputEncoding::utf8;
  int workers = 30;
  bool quiet = false;
  MiningArguments mining;
  // --per-host, --interval, --jitter, --pause; the rest as RequestLimits has it.
  RequestLimits limits;
  std::vector<std::string> seeds;  // as given, in the locale's encoding

  // --proxies FILE, and the proxies main() read from it (each as
  // HttpRequest::set_proxy takes it).
  std::optional<std::string> proxies_file;
  std::vector<std::string> proxies;
};

struct CombineOptions {
  std::string separator;  // as given
  std::optional<std::string> output;
  OutputEncoding encoding = OutputEncoding::utf8;
  bool quiet = false;
  std::vector<std::string> lists;  // 2 to 10 file names
};

struct SourcesOptions {
  bool check = false;                      // --check: ask each source once
  std::string keyword = "手机";            // -k, as given
  std::vector<std::string> source_lists;   // -s; none: the 22 rows when listing, everything when checking
  SourceSet sources;                       // made by main() from source_lists
  std::optional<std::string> source_file;  // --sources
  int timeout_ms = 0;                      // --timeout; 0: the usual time-outs
};

enum class CommandKind { help, version, collect, combine, sources };

struct CliCommand {
  CommandKind kind = CommandKind::help;
  CollectOptions collect;
  CombineOptions combine;
  SourcesOptions sources;
};

struct ParsedCommandLine {
  std::optional<CliCommand> command;
  std::string error;  // set when command is empty
};

constexpr int max_workers = 64;

// args without the program name.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// The synopsis of every command.
const char* usage_text();
// --help: the synopsis and what every option means.
const char* help_text();

}  // namespace vennorick::cli
