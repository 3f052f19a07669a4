#include "cli/collect_command.h"

#include <unistd.h>

#include <fstream>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cli/interrupt_signals.h"
#include "cli/output_file.h"
#include "cli/result_sink.h"
#include "cli/result_writer.h"
#include "cli/seed_file.h"
#include "cli/source_stats.h"
#include "cli/status_line.h"
#include "cli/working_store.h"
#include "collect/collection_run.h"
#include "concurrency/threads.h"
#include "lists/keyword_file.h"
#include "session/seed_source.h"
#include "session/source_selection.h"

namespace vennorick::cli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds progress_period{200};

std::string counts_text(const RunProgress& p) {
  return "seeds " + std::to_string(p.done) + "/" + std::to_string(p.all) + ", keywords " + std::to_string(p.found);
}

// What the hosts refused, when they refused anything: ", blocked 3, pauses
// 2 (1 source paused now), given up 1, skipped 40".
std::string refusals_text(const RunTotals& t) {
  long long blocked = 0, pauses = 0, skipped = 0, paused = 0, given_up = 0;
  for (const SourceStats& s : t.sources) {
    blocked += s.blocked;
    pauses += s.pauses;
    skipped += s.skipped;
    paused += s.paused;
    given_up += s.given_up;
  }
  std::string text;
  if (blocked > 0) text += ", blocked " + std::to_string(blocked);
  if (pauses > 0) text += ", pauses " + std::to_string(pauses);
  if (paused > 0) text += " (" + std::to_string(paused) + (paused == 1 ? " source" : " sources") + " paused now)";
  if (given_up > 0) text += ", given up " + std::to_string(given_up);
  if (skipped > 0) text += ", skipped " + std::to_string(skipped);
  return text;
}

// A deeper run also names the level it is asking.
std::string counts_text(const RunTotals& t, bool deep) {
  const std::string counts = counts_text(RunProgress{false, t.seeds_done, t.seeds_all, t.found});
  if (!deep) return counts + refusals_text(t);
  std::string text = "level " + std::to_string(t.level) + ", " + counts;
  if (t.filtered > 0) text += ", filtered " + std::to_string(t.filtered);
  return text + refusals_text(t);
}

// The mining arguments as the run takes them; nothing, with the message
// shown, when a modifier file cannot be read or a list is unknown.
std::optional<MiningOptions> mining_options(const MiningArguments& a, StatusLine& status) {
  MiningOptions m;
  m.depth = a.depth;
  m.max_new_keywords = a.max_keywords;
  m.position = a.position;
  m.modifiers_every_level = a.every_level;
  for (const std::string& name : a.modifiers) {
    ModifierList list = builtin_modifiers(name);
    if (list.modifiers.empty()) {
      SeedInput file = read_seed_file(name);
      if (!file.error.empty()) {
        status.message(file.error + " (--modifiers takes az, 09, zh or a file)");
        return std::nullopt;
      }
      list = custom_modifiers(file.seeds);
    }
    m.modifiers.push_back(std::move(list));
  }
  for (const std::string& word : a.include) m.filter.include.push_back(argument_text(word));
  for (const std::string& word : a.exclude) m.filter.exclude.push_back(argument_text(word));
  m.filter.min_length = a.min_length;
  m.filter.max_length = a.max_length;
  return m;
}

// The seeds: the -i file's keywords, then the arguments. Nothing when the
// file cannot be read.
std::optional<std::vector<Text>> gather_seeds(const CollectOptions& options, StatusLine& status) {
  std::vector<Text> seeds;
  if (options.input) {
    SeedInput input = read_seed_file(*options.input);
    if (!input.error.empty()) {
      status.message(input.error);
      return std::nullopt;
    }
    if (input.skipped_long > 0) {
      status.message("skipped " + std::to_string(input.skipped_long) + " seeds longer than " +
                     std::to_string(longest_seed_bytes) + " bytes");
    }
    seeds = std::move(input.seeds);
  }
  for (const std::string& argument : options.seeds) {
    Text seed = argument_text(argument);
    if (!seed.empty()) seeds.push_back(std::move(seed));
  }
  return seeds;
}

// The seeds in their first order, each once (as the seed list keeps them).
std::vector<Text> drop_repeats(std::vector<Text> seeds) {
  std::vector<bool> first(seeds.size(), false);
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(seeds.size());
    for (std::size_t i = 0; i < seeds.size(); ++i) first[i] = seen.insert(seeds[i]).second;
  }
  std::vector<Text> out;
  out.reserve(seeds.size());
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    if (first[i]) out.push_back(std::move(seeds[i]));
  }
  return out;
}

std::string failure_counts(const RunTotals& t) {
  return "requests " + std::to_string(t.requests) + ", no connection " + std::to_string(t.no_connection) +
         ", timed out " + std::to_string(t.timed_out) + ", over the size cap " + std::to_string(t.too_large) +
         ", other failures " + std::to_string(t.other_failures);
}

// The per-source counts: the table on standard error (on a terminal, or
// with --stats; never with -q), the JSON into --stats-json. False when the
// JSON file cannot be written.
bool report_source_stats(const CollectOptions& options, const RunTotals& totals, StatusLine& status) {
  if (options.stats || ::isatty(2) == 1) {
    status.lines(source_stats_table(totals, options.sources));
    if (!totals.proxies.empty()) status.lines(proxy_stats_table(totals));
  }
  // Proxies set aside, and requests that found no proxy, are told always.
  if (const std::string notes = proxy_notes(totals); !notes.empty()) status.lines(notes);
  if (!options.stats_json) return true;
  std::ofstream json(*options.stats_json, std::ios::binary | std::ios::trunc);
  json << source_stats_json(totals, options.sources);
  json.close();
  if (!json) {
    status.message("cannot write '" + *options.stats_json + "'");
    return false;
  }
  return true;
}

// The sources -s picked, as the run reads them.
SourceSelection selection_of(const SourceSet& picked) {
  SourceSelection selection(static_cast<int>(picked.size()));
  for (std::size_t i = 0; i < picked.size(); ++i) selection.set(static_cast<int>(i), picked[i]);
  return selection;
}

}  // namespace

int run_collect(const CollectOptions& options) {
  StatusLine status(options.quiet);
  std::optional<std::vector<Text>> seeds = gather_seeds(options, status);
  if (!seeds) return 1;
  std::optional<MiningOptions> mining = mining_options(options.mining, status);
  if (!mining) return 1;
  const bool deep = mining->deep();

  InterruptSignals signals;  // before the first thread
  std::string error;
  std::unique_ptr<WorkingStore> store = WorkingStore::create(error);
  if (!store) {
    status.message(error);
    return 1;
  }

  // The output is touched only now that the run can start: a run that
  // fails before it writes leaves an earlier file as it was. A workbook is
  // made in the working folder and replaces the target only when complete.
  OutputFile out;
  ResultWriter writer(out, options.format, options.encoding);
  std::unique_ptr<OutputSink> sink;
  const std::string output_name = options.output ? *options.output : out.name();
  if (options.format == OutputFormat::xlsx) {
    auto workbook = std::make_unique<XlsxResultSink>(*options.output, store->folder(), mining->depth > 1);
    if (!workbook->ok()) {
      status.message("cannot write '" + output_name + "': " + workbook->error());
      return 1;
    }
    sink = std::move(workbook);
  } else {
    if (options.output && !out.open_for_run(*options.output)) {
      status.message("cannot write '" + out.name() + "': " + out.error());
      return 1;
    }
    writer.set_terminal(!options.output && ::isatty(1) == 1);
    writer.set_with_level(mining->depth > 1);
    if (!out.start_fresh() || !writer.begin()) {
      status.message("cannot write '" + out.name() + "': " + out.error());
      return 1;
    }
    sink = std::make_unique<ResultSink>(out, writer);
  }
  if (!options.output && ::isatty(1) == 1) status.hide_progress();

  const SeedVector seed_rows(drop_repeats(std::move(*seeds)));
  const SourceSelection sources = selection_of(options.sources);
  const LockHandle lock = create_lock();
  RunLimits limits;
  limits.workers = options.workers;
  RequestLimits request_limits = options.limits;
  request_limits.proxies = options.proxies;
  const Clock::time_point started = Clock::now();
  RunTotals last;
  {
    CollectionRun run(
        [&]() -> std::optional<CollectionInput> {
          return CollectionInput{seed_rows, sources, store->keywords(), lock, *sink, {}, *mining, request_limits};
        },
        limits);
    if (run.start()) {
      bool stopping = false;
      while (run.progress().running) {
        const int signal = signals.wait(progress_period);
        if (!sink->flush() && !stopping) {
          run.stop();
          stopping = true;
        }
        if (signal != 0 && signals.count() == 1) {
          run.stop();
          stopping = true;
          // The run cuts off what is still asked after its stop grace.
          status.note("stopping: the seeds under way are finished within " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.stop_grace).count()) +
                      " s (Ctrl-C again cuts them off)");
        } else if (signal != 0) {
          // Returns once no task can record anything any more.
          status.note("cutting off the requests under way");
          run.shutdown();
        }
        status.progress(counts_text(run.totals(), deep) + ", " + elapsed_text(Clock::now() - started));
      }
      run.wait();
    }
    last = run.totals();
  }
  const bool written = sink->finish();
  delete_lock(lock);
  store.reset();

  const std::string time = elapsed_text(Clock::now() - started);
  const std::string summary = counts_text(last, deep);
  const bool stats_written = report_source_stats(options, last, status);
  if (!written) {
    status.message("cannot write '" + output_name + "': " + sink->failure());
    return 1;
  }
  if (signals.first() != 0) {
    status.note("stopped: " + summary + ", time " + time);
    return interrupted_status(signals.first());
  }
  if (last.requests > 0 && last.answered == 0) {
    status.message("no source answered: " + failure_counts(last));
    return 3;
  }
  status.note(summary + ", time " + time);
  return stats_written ? 0 : 1;
}

}  // namespace vennorick::cli
