/*
 * Turns the argument vector, without the program name, into a CliCommand or a one-line error.
 * parse_command_line picks the command by the first argument and passes the whole vector to
 * parse_collect, parse_combine or parse_sources. Each of these runs split_arguments over its own
 * OptionDef table from index 1. That yields OptionUse records keyed by the entry's short code,
 * plus positional strings. Each parser then applies the uses in command-line order and checks
 * cross-option rules last; a failure returns a ParsedCommandLine with an empty command, and
 * nothing prints or exits.
 */
#include "cli/cli_arguments.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>

namespace vennorick::cli {

namespace {

// A digit as short_name marks an option with a long name only.
struct OptionDef {
  // The key that OptionUse carries and the parsers switch on: a letter for options with a short
  // form, a digit or LongOnly code for options reachable only by their long name.
  char short_name;
  // Matched whole against the text after "--" up to any '='.
  std::string_view long_name;
  // When true the value comes from "=value", from the rest of a short argument, or from the next
  // argument.
  bool takes_value;
};

// Options with a long name only have a code below ' ' in place of a short one.
enum LongOnly : char {
  // Codes start at 1 and stay below ' ', which long_only tests, so none clashes with a letter or
  // with the digit codes such as '1'.
  depth_option = 1,
  max_keywords_option,
  modifiers_option,
  modifier_position_option,
  every_level_option,
  include_option,
  exclude_option,
  min_length_option,
  max_length_option,
  per_host_option,
  interval_option,
  jitter_option,
  pause_option,
};

// Upper bound for --per-host.
constexpr long long max_per_host = 1000;
// One hour in milliseconds, the bound for --interval, --jitter and --pause; 3,600,000 fits in int,
// so the casts in parse_limits_option keep the value.
constexpr long long max_milliseconds = 3600 * 1000;

// Digit codes are shared across tables: '1' is --sources here and in sources_options, so
// parse_collect and parse_sources read it alike. Within each table the codes and long names are
// unique, so the last-match lookup in split_arguments finds at most one entry.
constexpr OptionDef collect_options[] = {
    {'s', "select", true},
    {'i', "input", true},
    {'o', "output", true},
    {'f', "format", true},
    {'e', "encoding", true},
    {'w', "workers", true},
    {'q', "quiet", false},
    {'h', "help", false},
    {'1', "sources", true},
    {'2', "stats-json", true},
    {'3', "stats", false},
    {'6', "proxies", true},
    {depth_option, "depth", true},
    {max_keywords_option, "max-keywords", true},
    {modifiers_option, "modifiers", true},
    {modifier_position_option, "modifier-position", true},
    {every_level_option, "modifiers-every-level", false},
    {include_option, "include", true},
    {exclude_option, "exclude", true},
    {min_length_option, "min-length", true},
    {max_length_option, "max-length", true},
    {per_host_option, "per-host", true},
    {interval_option, "interval", true},
    {jitter_option, "jitter", true},
    {pause_option, "pause", true},
};
// '4' and '5' are digit codes, so --check and --timeout have no short form; -s, -k and -h do.
constexpr OptionDef sources_options[] = {
    {'4', "check", false},  {'k', "keyword", true}, {'s', "select", true},
    {'1', "sources", true}, {'5', "timeout", true}, {'h', "help", false},
};

// True for both long-only markers: LongOnly codes, which are at or below ' ', and the digits. Such
// entries are skipped when a short option is matched, so "-1" is an unknown option, and messages
// show them as "--name".
bool long_only(const OptionDef& def) {
  return def.short_name <= ' ' || (def.short_name >= '0' && def.short_name <= '9');
}
// Only letter codes: every combine option can be typed in both forms.
constexpr OptionDef combine_options[] = {{'p', "separator", true},
                                         {'o', "output", true},
                                         {'e', "encoding", true},
                                         {'q', "quiet", false},
                                         {'h', "help", false}};

// One option met on the command line.
struct OptionUse {
  // The short_name of the matched table entry, whichever form was typed.
  char name;
  // Empty for options without a value; also empty for "--output=" or an empty next argument, which
  // the command parsers test where it matters.
  std::string value;
};

// Splits args into options and positional arguments, by the command's table.
// Options and positional arguments may be mixed; "--" ends the options.
bool split_arguments(const std::vector<std::string>& args, std::size_t first, std::span<const OptionDef> option_defs,
                     std::vector<OptionUse>& options, std::vector<std::string>& positional, std::string& error) {
  bool options_ended = false;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or any argument not starting with '-' is positional, so "-" can be a seed or a
    // list name. After "--", even "-x" is positional.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const OptionDef* option_def = nullptr;
    std::optional<std::string> inline_value;
    // Long form: "--name=value" splits at the first '=', so "--include=a=b" has the value "a=b"; a
    // bare "--name" leaves inline_value empty.
    if (arg[1] == '-') {
      std::string_view name = std::string_view(arg).substr(2);
      if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
        inline_value = std::string(name.substr(eq + 1));
        name = name.substr(0, eq);
      }
      for (const OptionDef& s : option_defs) {
        if (s.long_name == name) option_def = &s;
      }
    } else {
      // Short form matches on the second character only, and options are not bundled. "-w8" gives
      // -w the value "8", while "-qh" fails below because -q takes no value.
      for (const OptionDef& s : option_defs) {
        if (s.short_name == arg[1] && !long_only(s)) option_def = &s;
      }
      if (option_def && arg.size() > 2) {
        if (!option_def->takes_value) {
          error = "option -" + std::string(1, arg[1]) + " takes no value";
          return false;
        }
        inline_value = arg.substr(2);
      }
    }
    if (!option_def) {
      error = "unknown option '" + arg + "'";
      return false;
    }
    // Messages name the option the way the table lets it be typed: "--depth" for long-only
    // entries, and "-o" for the others even when typed as "--output".
    const std::string shown = long_only(*option_def) ? "--" + std::string(option_def->long_name)
                                                     : "-" + std::string(1, option_def->short_name);
    if (!option_def->takes_value) {
      // Only the long form reaches this: "--quiet=x". The short "-qx" was already refused above
      // with the typed letter.
      if (inline_value) {
        error = "option " + shown + " takes no value";
        return false;
      }
      options.push_back({option_def->short_name, {}});
      continue;
    }
    // A value option without an inline value takes the next argument, whatever it looks like. So
    // "-i -" reads "-", and "--interval -5" passes "-5" on to the range check. At the end of args
    // this is an error.
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        error = "option " + shown + " needs a value";
        return false;
      }
      inline_value = args[++i];
    }
    options.push_back({option_def->short_name, *inline_value});
  }
  return true;
}

// Lowercases ASCII letters only, so "UTF-8", "Utf8", "CP936" and "GB18030" are all accepted; the
// error quotes the value as typed.
bool parse_encoding(const std::string& value, OutputEncoding& encoding, std::string& error) {
  std::string lower;
  for (char c : value) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "utf-8" || lower == "utf8") {
    encoding = OutputEncoding::utf8;
  } else if (lower == "gbk" || lower == "cp936") {
    encoding = OutputEncoding::gbk;
  } else if (lower == "gb18030") {
    encoding = OutputEncoding::gb18030;
  } else {
    error = "unknown encoding '" + value + "' (utf-8, gb18030 or gbk)";
    return false;
  }
  return true;
}

// A result with an empty command and the message; the parsers return it unchanged.
ParsedCommandLine failure(std::string error) { return {std::nullopt, std::move(error)}; }

// A whole number from low to high, or nothing.
std::optional<long long> number_in(const std::string& value, long long low, long long high) {
  // from_chars takes an optional '-' but no '+', spaces or base prefix, and the whole string must
  // be consumed. "12x", "" and a value beyond long long all give nothing. Example:
  // number_in("101", 1, 100) parses 101 and fails the bound.
  long long n = 0;
  const char* end = value.data() + value.size();
  auto [at, ec] = std::from_chars(value.data(), end, n);
  if (ec != std::errc() || at != end || n < low || n > high) return std::nullopt;
  return n;
}

// "a,b,c" as its non-empty items.
std::vector<std::string> comma_items(const std::string& value) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // Loops while start <= size so the item after the last comma is taken. Example "a,,b": "a" is
  // taken at 0, the empty item at 2 is dropped, and "b" ends at size 4; "" yields no items.
  while (start <= value.size()) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    if (comma > start) items.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// Lets each switch case set the message and return false in one statement.
bool refuse(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// The mining options of collect; false with error set on a bad value.
bool parse_mining_option(const OptionUse& use, MiningArguments& m, std::string& error) {
  // Codes that are not mining options fall to default and return true. This is why parse_collect
  // can pass every leftover use to this function and to parse_limits_option in turn.
  switch (use.name) {
    case depth_option: {
      auto n = number_in(use.value, 1, 100);
      if (!n) return refuse(error, "option --depth needs a depth from 1 to 100");
      m.depth = static_cast<int>(*n);
      return true;
    }
    case max_keywords_option: {
      // Capped at 10^12; 0, which MiningArguments uses for no cap, cannot be typed.
      auto n = number_in(use.value, 1, 1'000'000'000'000LL);
      if (!n) return refuse(error, "option --max-keywords needs a positive number");
      m.max_keywords = *n;
      return true;
    }
    case modifiers_option:
      // A later --modifiers replaces the earlier list instead of adding to it; a value of ","
      // yields no item and is refused.
      m.modifiers = comma_items(use.value);
      if (m.modifiers.empty()) return refuse(error, "option --modifiers needs az, 09, zh or a file name");
      return true;
    case modifier_position_option:
      if (use.value == "suffix") {
        m.position = ModifierPosition::suffix;
      } else if (use.value == "prefix") {
        m.position = ModifierPosition::prefix;
      } else if (use.value == "both") {
        m.position = ModifierPosition::both;
      } else {
        return refuse(error, "unknown modifier position '" + use.value + "' (suffix, prefix or both)");
      }
      return true;
    case every_level_option:
      m.every_level = true;
      return true;
    case include_option:
      // Unlike --modifiers, an empty list is accepted here and clears any earlier --include;
      // --exclude behaves the same.
      m.include = comma_items(use.value);
      return true;
    case exclude_option:
      m.exclude = comma_items(use.value);
      return true;
    case min_length_option:
    case max_length_option: {
      // Both lengths share one range. Whether min exceeds max is checked only after all options
      // are read, in parse_collect.
      auto n = number_in(use.value, 1, 1000);
      if (!n) {
        return refuse(error, std::string("option --") + (use.name == min_length_option ? "min" : "max") +
                                 "-length needs a number of characters from 1 to 1000");
      }
      (use.name == min_length_option ? m.min_length : m.max_length) = static_cast<int>(*n);
      return true;
    }
    default:
      return true;
  }
}

// The politeness options of collect; false with error set on a bad value.
// Other options leave limits as they are.
bool parse_limits_option(const OptionUse& use, RequestLimits& limits, std::string& error) {
  switch (use.name) {
    case per_host_option: {
      auto n = number_in(use.value, 1, max_per_host);
      if (!n) {
        return refuse(error, "option --per-host needs a number of requests from 1 to " + std::to_string(max_per_host) +
                                 ", not '" + use.value + "'");
      }
      limits.per_host = static_cast<int>(*n);
      return true;
    }
    case interval_option:
    case jitter_option:
    case pause_option: {
      // The three share one range check; name only shapes the message.
      const char* name = use.name == interval_option ? "interval" : use.name == jitter_option ? "jitter" : "pause";
      auto n = number_in(use.value, 0, max_milliseconds);
      if (!n) {
        return refuse(error, std::string("option --") + name + " needs milliseconds from 0 to " +
                                 std::to_string(max_milliseconds) + ", not '" + use.value + "'");
      }
      const int ms = static_cast<int>(*n);
      if (use.name == interval_option) {
        limits.interval_ms = ms;
      } else if (use.name == jitter_option) {
        limits.jitter_ms = ms;
      } else {
        // --pause sets the first pause and lifts longest_pause_ms to at least that much, so the
        // longest never falls below the first. With longest at 10000, --pause 60000 makes both
        // 60000, while --pause 5000 leaves the longest at 10000.
        limits.first_pause_ms = ms;
        limits.longest_pause_ms = std::max(limits.longest_pause_ms, ms);
      }
      return true;
    }
    default:
      return true;
  }
}

ParsedCommandLine parse_collect(const std::vector<std::string>& args) {
  std::vector<OptionUse> options;
  CliCommand command;
  command.kind = CommandKind::collect;
  CollectOptions& o = command.collect;
  std::string error;
  // Positional arguments go straight into seeds, in the order given.
  if (!split_arguments(args, 1, collect_options, options, o.seeds, error)) return failure(error);

  // Uses apply in command-line order, so the last value of a repeated option wins; -s is the
  // exception and collects every list.
  for (const OptionUse& use : options) {
    switch (use.name) {
      case 's':
        o.source_lists.push_back(use.value);
        break;
      case '1':
        // Unlike -s, an empty file name is refused; the same test guards --stats-json, --proxies,
        // -i and -o.
        if (use.value.empty()) return failure("option --sources needs a file name");
        o.source_file = use.value;
        break;
      case '2':
        if (use.value.empty()) return failure("option --stats-json needs a file name");
        o.stats_json = use.value;
        break;
      case '3':
        o.stats = true;
        break;
      case '6':
        if (use.value.empty()) return failure("option --proxies needs a file name");
        o.proxies_file = use.value;
        break;
      case 'i':
        if (use.value.empty()) return failure("option -i needs a file name");
        o.input = use.value;
        break;
      case 'o':
        if (use.value.empty()) return failure("option -o needs a file name");
        o.output = use.value;
        break;
      case 'f':
        // Format names must match exactly, unlike encodings, which are lowercased first.
        if (use.value == "txt") {
          o.format = OutputFormat::txt;
        } else if (use.value == "csv") {
          o.format = OutputFormat::csv;
        } else if (use.value == "jsonl") {
          o.format = OutputFormat::jsonl;
        } else if (use.value == "xlsx") {
          o.format = OutputFormat::xlsx;
        } else {
          return failure("unknown format '" + use.value + "' (txt, csv, jsonl or xlsx)");
        }
        break;
      case 'e':
        if (!parse_encoding(use.value, o.encoding, error)) return failure(error);
        break;
      case 'w': {
        // Parsed straight into int and bounded by max_workers (64); "0", "65", "8x" and "" all
        // fail.
        int n = 0;
        const char* end = use.value.data() + use.value.size();
        auto [at, ec] = std::from_chars(use.value.data(), end, n);
        if (ec != std::errc() || at != end || n < 1 || n > max_workers) {
          return failure("option -w needs a number of workers from 1 to " + std::to_string(max_workers));
        }
        o.workers = n;
        break;
      }
      case 'q':
        o.quiet = true;
        break;
      case 'h':
        // -h returns a help command at once, skipping later options and the checks below. An
        // earlier bad value still fails first.
        return {CliCommand{CommandKind::help, {}, {}, {}}, {}};
      default:
        // Any remaining code is a long-only collect option; each helper leaves its target
        // untouched for codes it does not handle.
        if (!parse_mining_option(use, o.mining, error)) return failure(error);
        if (!parse_limits_option(use, o.limits, error)) return failure(error);
        break;
    }
  }
  // These rules run after every option is applied, so option order does not matter: "-e gbk -f
  // jsonl" fails just like "-f jsonl -e gbk".
  if (o.seeds.empty() && !o.input) return failure("no seed keywords: give them as arguments or with -i FILE");
  if (o.format == OutputFormat::xlsx && !o.output) return failure("-f xlsx needs -o FILE");
  if (o.format == OutputFormat::jsonl && o.encoding != OutputEncoding::utf8) {
    return failure("-f jsonl is always UTF-8; -e gbk and -e gb18030 do not apply to it");
  }
  // Both are 0 unless given, so the comparison applies only when both options appear.
  if (o.mining.min_length > 0 && o.mining.max_length > 0 && o.mining.min_length > o.mining.max_length) {
    return failure("--min-length is above --max-length");
  }
  return {command, {}};
}

ParsedCommandLine parse_sources(const std::vector<std::string>& args) {
  std::vector<OptionUse> options;
  std::vector<std::string> positional;
  CliCommand command;
  command.kind = CommandKind::sources;
  SourcesOptions& o = command.sources;
  std::string error;
  // Positional arguments are gathered only so they can be refused below.
  if (!split_arguments(args, 1, sources_options, options, positional, error)) return failure(error);
  for (const OptionUse& use : options) {
    switch (use.name) {
      case '4':
        o.check = true;
        break;
      case 'k':
        if (use.value.empty()) return failure("option -k needs a keyword");
        o.keyword = use.value;
        break;
      case 's':
        o.source_lists.push_back(use.value);
        break;
      case '1':
        if (use.value.empty()) return failure("option --sources needs a file name");
        o.source_file = use.value;
        break;
      case '5': {
        int n = 0;
        const char* end = use.value.data() + use.value.size();
        auto [at, ec] = std::from_chars(use.value.data(), end, n);
        // 1 to 600000 ms; the field's default of 0 cannot be typed.
        if (ec != std::errc() || at != end || n < 1 || n > 600000) {
          return failure("option --timeout needs milliseconds from 1 to 600000");
        }
        o.timeout_ms = n;
        break;
      }
      case 'h':
        return {CliCommand{CommandKind::help, {}, {}, {}}, {}};
    }
  }
  if (!positional.empty()) return failure("sources takes no arguments");
  // Compares against the default keyword instead of recording whether -k appeared. So -k without
  // --check is refused only when its value differs from "手机".
  if (!o.check && o.keyword != "手机") return failure("option -k belongs to sources --check");
  return {command, {}};
}

ParsedCommandLine parse_combine(const std::vector<std::string>& args) {
  std::vector<OptionUse> options;
  CliCommand command;
  command.kind = CommandKind::combine;
  CombineOptions& o = command.combine;
  std::string error;
  // Positional arguments are the list files; their count is checked after the options.
  if (!split_arguments(args, 1, combine_options, options, o.lists, error)) return failure(error);
  for (const OptionUse& use : options) {
    switch (use.name) {
      case 'p':
        // Taken as given, including an empty value.
        o.separator = use.value;
        break;
      case 'o':
        if (use.value.empty()) return failure("option -o needs a file name");
        o.output = use.value;
        break;
      case 'e':
        if (!parse_encoding(use.value, o.encoding, error)) return failure(error);
        break;
      case 'q':
        o.quiet = true;
        break;
      case 'h':
        return {CliCommand{CommandKind::help, {}, {}, {}}, {}};
    }
  }
  if (o.lists.size() < 2) return failure("combine needs at least two lists");
  if (o.lists.size() > 10) return failure("combine takes at most ten lists");
  return {command, {}};
}

}  // namespace

// args[0] must be the command. The help forms ignore whatever follows, --version refuses extra
// arguments, and each command parser skips index 0 itself.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return failure("no command given");
  const std::string& name = args[0];
  if (name == "--help" || name == "-h" || name == "help") return {CliCommand{CommandKind::help, {}, {}, {}}, {}};
  if (name == "--version" || name == "-V") {
    if (args.size() > 1) return failure("--version takes no arguments");
    return {CliCommand{CommandKind::version, {}, {}, {}}, {}};
  }
  if (name == "collect") return parse_collect(args);
  if (name == "combine") return parse_combine(args);
  if (name == "sources") return parse_sources(args);
  return failure("unknown command '" + name + "'");
}

// Returns a string literal, so the pointer stays valid for the whole run.
const char* usage_text() {
  return "usage: vennorick-cli collect [-s SOURCES] [-i FILE] [-o FILE] [-f txt|csv|jsonl|xlsx] [-e utf-8|gbk] [-w N] "
         "[-q]\n"
         "                            [--sources FILE] [--stats] [--stats-json FILE] [--proxies FILE]\n"
         "                            [--depth N] [--max-keywords N] [--modifiers LISTS] [--modifier-position P]\n"
         "                            [--modifiers-every-level] [--include WORDS] [--exclude WORDS]\n"
         "                            [--min-length N] [--max-length N]\n"
         "                            [--per-host N] [--interval MS] [--jitter MS] [--pause MS] [SEED ...]\n"
         "       vennorick-cli combine [-p SEPARATOR] [-o FILE] [-e utf-8|gbk] [-q] LIST1 LIST2 [LIST3 ... LIST10]\n"
         "       vennorick-cli sources [-s SOURCES] [--sources FILE]\n"
         "       vennorick-cli sources --check [-k KEYWORD] [-s SOURCES] [--timeout MS] [--sources FILE]\n"
         "       vennorick-cli --help | --version\n";
}

// A literal with static lifetime, like usage_text; nothing ties its option list to the OptionDef
// tables, so both must be edited together.
const char* help_text() {
  return "Vennorick collects long-tail keywords from suggestion services and combines keyword lists.\n"
         "\n"
         "collect   asks the chosen services for the suggestions of every seed keyword and writes\n"
         "          each new suggestion as soon as it is found.\n"
         "  -s SOURCES  comma-separated sources, each by label (苏宁易购), check box caption (苏宁),\n"
         "              number (13) or short name (suning), or a group: all (the 22 rows of the window),\n"
         "              pack (the newer endpoints), user (added by a source file), everything;\n"
         "              default: baidu (long form --select)\n"
         "  -i FILE     seed keywords, one per line (GBK or UTF-8, blank lines and repeats skipped);\n"
         "              - reads standard input; SEED arguments are added after them\n"
         "  -o FILE     write to FILE instead of standard output, each row as it is found\n"
         "  -f FORMAT   txt: one keyword per line; csv: number,keyword,source,seed (RFC 4180);\n"
         "              jsonl: one JSON object per row (UTF-8); xlsx: a workbook, written at the end (needs -o)\n"
         "  -e ENCODING utf-8 (default), gb18030, or gbk (GBK's bytes, the rest as gb18030)\n"
         "  -w N        worker threads, 1 to 64 (default 30)\n"
         "  -q          no progress, no summary and no table on standard error\n"
         "  --stats     the table of requests per source at the end also when standard error is no\n"
         "              terminal (on a terminal it is always shown)\n"
         "  --stats-json FILE  the same counts per source as JSON\n"
         "  --sources FILE     read this source file instead of $XDG_CONFIG_HOME/vennorick/sources.toml\n"
         "  --proxies FILE     send every request through the proxies of FILE in turn, one a line:\n"
         "              http://[USER:PASSWORD@]HOST:PORT, socks5://... or socks5h://... (# starts a comment);\n"
         "              one that cannot be reached is set aside for 60 s and the request goes through the next\n"
         "  --depth N   ask the keywords found again, N levels deep, breadth first (default 1);\n"
         "              csv output gains a level column after seed when N > 1\n"
         "  --max-keywords N  queue no new seeds once N keywords are found (default: no cap)\n"
         "  --modifiers LISTS  also ask each seed with every modifier of the lists: az (\"手机 a\"),\n"
         "              09 (\"手机 0\"), zh (\"手机怎么\", \"手机价格\" ...) or a file, one modifier a line\n"
         "  --modifier-position suffix|prefix|both  where modifiers go (default suffix)\n"
         "  --modifiers-every-level  modify the keywords of every level, not only the seeds\n"
         "  --include W1,W2   keep only keywords that hold one of the words\n"
         "  --exclude W1,W2   drop keywords that hold any of the words\n"
         "  --min-length N, --max-length N  keep keywords of N characters or more, or at most\n"
         "  --per-host N  requests under way to one host at most, 1 to 1000 (default 6)\n"
         "  --interval MS  least time between two requests to one host (default 0: none)\n"
         "  --jitter MS   up to this much added at random to each interval (default 0)\n"
         "  --pause MS    how long a host rests after it refused (blocked, HTTP 429 or 503) when its\n"
         "              answer has no Retry-After (default 60000), doubled at each further refusal up\n"
         "              to 15 minutes; after three pauses the source is given up for the run and its\n"
         "              remaining requests are skipped. A source file may set per_host, interval_ms\n"
         "              and jitter_ms for one source\n"
         "combine   writes every combination of the lists' lines: a line of LIST1, the separator,\n"
         "          then a line of each further list; an empty LIST3 ... LIST10 ends the chain.\n"
         "  -p SEPARATOR  placed between the first and the second part (default: none)\n"
         "  -o FILE       replaced only once the combination is complete\n"
         "  -e, -q        as for collect\n"
         "sources   lists the sources: number, short name, label, caption (- without a box), method,\n"
         "          scheme; the 22 rows, or those -s names.\n"
         "  --check     asks each source (default: everything) once for -k KEYWORD (default 手机) and\n"
         "              prints name, label, ok|empty|failed:REASON|blocked, suggestions, milliseconds;\n"
         "              exit status 0 when any source gave suggestions, else 3\n"
         "  --timeout MS  bounds the connect and every wait for data (default 10 s / 20 s)\n"
         "\n"
         "Exit status: 0 done, 1 a file could not be read or written, 2 usage error, 3 no source answered,\n"
         "130 interrupted by Ctrl-C (143 by SIGTERM, 129 by a closed terminal); a second one also cuts off\n"
         "the requests under way.\n";
}

}  // namespace vennorick::cli
