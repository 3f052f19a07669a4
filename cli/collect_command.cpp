#include "cli/collect_command.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/interrupt_signals.h"
#include "cli/output_file.h"
#include "cli/result_writer.h"
#include "cli/seed_file.h"
#include "cli/status_line.h"
#include "cli/working_store.h"
#include "tests/support/memory_window.h"
#include "collect/collection_run.h"
#include "concurrency/threads.h"
#include "lists/keyword_file.h"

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

}  // namespace

int run_collect(const CollectOptions& options) {
  StatusLine status(options.quiet);
  std::optional<std::vector<Text>> seeds = gather_seeds(options, status);
  if (!seeds) return 1;

  OutputFile out;
  if (options.output && !out.open(*options.output)) {
    status.message("cannot write '" + out.name() + "': " + out.error());
    return 1;
  }
  if (!options.output && ::isatty(1) == 1) status.hide_progress();
  ResultWriter writer(out, options.format, options.encoding);
  writer.set_terminal(!options.output && ::isatty(1) == 1);
  if (!writer.begin()) {
    status.message("cannot write '" + out.name() + "': " + out.error());
    return 1;
  }

  InterruptSignals signals;  // before the first thread
  std::string error;
  std::unique_ptr<WorkingStore> store = WorkingStore::create(error);
  if (!store) {
    status.message(error);
    return 1;
  }

  MemoryWindow window;
  for (int row = 1; row <= source_count; ++row) window.set_checked(source_box(row), options.sources[row - 1]);
  window.list_append_unique(ListId::超级列表框_关键字, *seeds);
  // Rows come here in list order, under the list's lock, as they are
  // recorded: the output follows the list exactly.
  std::atomic<bool> output_failed{false};
  window.set_row_observer([&](ListId list, int, const std::vector<Text>& cells) {
    if (list != ListId::超级列表框_长尾关键字 || output_failed.load()) return;
    if (!writer.write_row(cells)) output_failed.store(true);
  });

  const LockHandle lock = create_lock();
  RunLimits limits;
  limits.workers = options.workers;
  const Clock::time_point started = Clock::now();
  RunProgress last;
  {
    CollectionRun run([&]() -> std::optional<CollectionContext> {
      return CollectionContext{window, store->keywords(), lock};
    }, limits);
    if (run.start()) {
      bool stopping = false;
      while (run.progress().running) {
        const int signal = signals.wait(progress_period);
        if (signal != 0 && signals.count() == 1) {
          run.stop();
          stopping = true;
          status.note("stopping: the seeds under way are finished (Ctrl-C again cuts them off)");
        } else if (signal != 0) {
          // Returns once no task can record anything any more.
          status.note("cutting off the requests under way");
          run.shutdown({});
        }
        if (output_failed.load() && !stopping) {
          run.stop();
          stopping = true;
        }
        const RunProgress p = run.progress();
        status.progress(counts_text(p) + ", " + elapsed_text(Clock::now() - started));
      }
      run.wait();
    }
    last = run.progress();
  }
  window.set_row_observer({});
  delete_lock(lock);
  store.reset();

  const std::string time = elapsed_text(Clock::now() - started);
  if (output_failed.load()) {
    status.message("cannot write '" + out.name() + "': " + out.error());
    return 1;
  }
  if (signals.first() != 0) {
    status.note("stopped: " + counts_text(last) + ", time " + time);
    return interrupted_status(signals.first());
  }
  status.note(counts_text(last) + ", time " + time);
  return 0;
}

}  // namespace vennorick::cli
