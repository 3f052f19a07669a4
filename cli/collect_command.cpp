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
  if (options.stats || ::isatty(2) == 1) status.lines(source_stats_table(totals, options.sources));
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

  InterruptSignals signals;  // before the first thread
  std::string error;
  std::unique_ptr<WorkingStore> store = WorkingStore::create(error);
  if (!store) {
    status.message(error);
    return 1;
  }

  // The output is touched only now that the run can start: a run that
  // fails before it writes leaves an earlier file as it was.
  OutputFile out;
  if (options.output && !out.open_for_run(*options.output)) {
    status.message("cannot write '" + out.name() + "': " + out.error());
    return 1;
  }
  if (!options.output && ::isatty(1) == 1) status.hide_progress();
  ResultWriter writer(out, options.format, options.encoding);
  writer.set_terminal(!options.output && ::isatty(1) == 1);
  if (!out.start_fresh() || !writer.begin()) {
    status.message("cannot write '" + out.name() + "': " + out.error());
    return 1;
  }

  const SeedVector seed_rows(drop_repeats(std::move(*seeds)));
  const SourceSelection sources = selection_of(options.sources);
  ResultSink sink(out, writer);
  const LockHandle lock = create_lock();
  RunLimits limits;
  limits.workers = options.workers;
  const Clock::time_point started = Clock::now();
  RunTotals last;
  {
    CollectionRun run([&]() -> std::optional<CollectionInput> {
      return CollectionInput{seed_rows, sources, store->keywords(), lock, sink, {}};
    }, limits);
    if (run.start()) {
      bool stopping = false;
      while (run.progress().running) {
        const int signal = signals.wait(progress_period);
        if (!sink.flush() && !stopping) {
          run.stop();
          stopping = true;
        }
        if (signal != 0 && signals.count() == 1) {
          run.stop();
          stopping = true;
          status.note("stopping: the seeds under way are finished (Ctrl-C again cuts them off)");
        } else if (signal != 0) {
          // Returns once no task can record anything any more.
          status.note("cutting off the requests under way");
          run.shutdown();
        }
        status.progress(counts_text(run.progress()) + ", " + elapsed_text(Clock::now() - started));
      }
      run.wait();
    }
    last = run.totals();
  }
  sink.flush();
  delete_lock(lock);
  store.reset();

  const std::string time = elapsed_text(Clock::now() - started);
  const RunProgress summary{false, last.seeds_done, last.seeds_all, last.found};
  const bool stats_written = report_source_stats(options, last, status);
  if (sink.failed()) {
    status.message("cannot write '" + out.name() + "': " + out.error());
    return 1;
  }
  if (signals.first() != 0) {
    status.note("stopped: " + counts_text(summary) + ", time " + time);
    return interrupted_status(signals.first());
  }
  if (last.requests > 0 && last.answered == 0) {
    status.message("no source answered: " + failure_counts(last));
    return 3;
  }
  status.note(counts_text(summary) + ", time " + time);
  return stats_written ? 0 : 1;
}

}  // namespace vennorick::cli
