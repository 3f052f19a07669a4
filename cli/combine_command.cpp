/*
 * Reads each list file into segments, keeps the leading lists that make a chain, and streams every
 * combination into a sink: standard output, or an AtomicFileWriter, with Utf8Sink in front when
 * UTF-8 output is asked. The generator runs on its own thread while the main thread polls for
 * signals every 20 ms, sets the shared stop flag once, and shows the percent the generator stores,
 * at most every 200 ms. After the join the UTF-8 tail is flushed and the file committed; a stop or
 * any failure discards it instead.
 */
#include "cli/combine_command.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/interrupt_signals.h"
#include "cli/output_file.h"
#include "cli/status_line.h"
#include "files/atomic_file_writer.h"
#include "lists/combination_generator.h"
#include "lists/keyword_file.h"
#include "text/text_codec.h"

namespace vennorick::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Converts the generator's output text to UTF-8 on its way to the next sink.
// Chunks are cut behind their last line feed (never a byte inside a
// character), so no character is split between two conversions.
class Utf8Sink : public ByteSink {
 public:
  explicit Utf8Sink(ByteSink& next) : next_(next) {}

  // Example: with nothing pending, "a\nb" passes "a\n" converted and keeps "b"; a later "c\n"
  // makes "bc\n", converted in one call. A chunk with no line feed is only held, so true says
  // nothing about next_.
  bool write(std::string_view bytes) override {
    const std::size_t cut = bytes.rfind('\n');
    if (cut == std::string_view::npos) {
      pending_.append(bytes);
      return true;
    }
    bool ok;
    if (pending_.empty()) {
      ok = next_.write(utf8_from_gbk(bytes.substr(0, cut + 1)));
    } else {
      pending_.append(bytes.substr(0, cut + 1));
      ok = next_.write(utf8_from_gbk(pending_));
    }
    // The part after the last line feed (possibly empty) always waits here, even when the write
    // above failed.
    pending_.assign(bytes.substr(cut + 1));
    return ok;
  }

  // Called once the generator is done, for a last line without a line feed; clearing pending_
  // makes a second call write nothing.
  bool finish() {
    if (pending_.empty()) return true;
    const bool ok = next_.write(utf8_from_gbk(pending_));
    pending_.clear();
    return ok;
  }

 private:
  ByteSink& next_;
  std::string pending_;
};

// One-based for messages: i = 0 gives LIST1 and its path.
std::string list_name(const CombineOptions& options, std::size_t i) {
  return "LIST" + std::to_string(i + 1) + " '" + options.lists[i] + "'";
}

}  // namespace

// A lone '\n' gets a '\r' put before it so split_segments sees CR LF throughout; "a\nb\r\n"
// becomes "a\r\nb\r\n", and the existing "\r\n" is left alone.
SegmentList file_segments(std::string_view bytes) {
  const Text text = keyword_file_text(Bytes(bytes));
  Text lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  return split_segments(lines);
}

int run_combine(const CombineOptions& options) {
  StatusLine status(options.quiet);

  // One slot per segment box; slots past the given lists stay empty, and options.lists must not
  // hold more than segment_box_count paths.
  std::array<SegmentList, segment_box_count> lists;
  for (std::size_t i = 0; i < options.lists.size(); ++i) {
    const std::optional<Bytes> bytes = read_file_bytes(options.lists[i]);
    if (!bytes) {
      status.message("cannot read '" + options.lists[i] + "'");
      return 1;
    }
    lists[i] = file_segments(*bytes);
  }
  std::vector<SegmentList> chain = combination_chain(lists);
  if (chain.empty()) {
    // An empty chain with a non-empty first list is reported as the second list being empty.
    status.note(list_name(options, lists[0].empty() ? 0 : 1) + " is empty: there is nothing to combine");
  } else if (chain.size() < options.lists.size()) {
    // The chain's size is taken as the index of the first list left out: three lists with the
    // third empty give two and name LIST3.
    status.note(list_name(options, chain.size()) + " is empty: it and the lists after it are left out");
  }

  OutputFile out;
  std::unique_ptr<AtomicFileWriter> file;
  ByteSink* sink = &out;
  if (options.output) {
    file = std::make_unique<AtomicFileWriter>(AtomicFileWriter::FileSystemPath{*options.output});
    // Leftovers are reported even when the open then fails.
    for (const std::string& leftover : file->removed_leftovers()) {
      status.message("removed '" + leftover + "', left behind by an earlier run that was killed");
    }
    if (!file->is_open()) {
      status.message("cannot write '" + *options.output + "': " + file->error());
      return 1;
    }
    sink = file.get();
  }
  // From here on an interrupt ends the command through its own steps (the
  // temporary file removed). Not earlier: opening a named pipe waits for its
  // reader, and Ctrl-C must still end that wait. A kill before this line
  // leaves a temporary file that the next run removes.
  InterruptSignals signals;
  if (!options.output && ::isatty(1) == 1) status.hide_progress();
  std::optional<Utf8Sink> utf8;
  // The converter lives in this optional for the whole command, so it outlives the generator
  // thread that writes through it.
  if (options.encoding == OutputEncoding::utf8) sink = &utf8.emplace(*sink);
  const std::string output_name = options.output ? *options.output : out.name();

  // stop is written by the main thread and read by the generator; percent and finished go the
  // other way. outcome is plain because it is read only after the join.
  std::atomic<bool> stop{false};
  std::atomic<int> percent{0};
  std::atomic<bool> finished{false};
  CombinationOutcome outcome = CombinationOutcome::done;
  const Clock::time_point started = Clock::now();
  Text separator = argument_text(options.separator);
  if (options.encoding == OutputEncoding::gbk) {
    // Every piece in GBK's form; the lines made of them are too.
    separator = cp936_from_text(separator);
    for (SegmentList& list : chain) {
      for (Text& segment : list) segment = cp936_from_text(segment);
    }
  }
  std::thread generator([&] {
    CombinationOptions generation;
    generation.stop = &stop;
    generation.progress = [&](int p) { percent.store(p); };
    outcome = generate_combinations(chain, separator, *sink, generation);
    finished.store(true);
  });
  // Starting at the clock's epoch makes the first progress line appear at once.
  Clock::time_point shown{};
  while (!finished.load()) {
    // Only the first signal sets stop and notes it; later ones find stop already set.
    if (signals.wait(std::chrono::milliseconds(20)) != 0 && !stop.load()) {
      stop.store(true);
      status.note("stopping");
    }
    if (Clock::now() - shown >= std::chrono::milliseconds(200)) {
      shown = Clock::now();
      status.progress("combining " + std::to_string(percent.load()) + "%");
    }
  }
  generator.join();

  // Each step runs only when the ones before succeeded; a stopped outcome is not done, so its file
  // is discarded too.
  bool written = outcome == CombinationOutcome::done;
  if (written && utf8) written = utf8->finish();
  if (written && file) written = file->commit();
  if (!written && file) file->discard();
  // A stop alone is not a write error: it falls through to the signal check below.
  if (outcome == CombinationOutcome::write_failed || (outcome == CombinationOutcome::done && !written)) {
    const std::string& reason = file ? file->error() : out.error();
    status.message("cannot write '" + output_name + "'" + (reason.empty() ? std::string() : ": " + reason));
    return 1;
  }
  const std::string time = elapsed_text(Clock::now() - started);
  if (signals.first() != 0) {
    status.note("stopped, time " + time);
    return interrupted_status(signals.first());
  }
  char lines[64];
  // The count comes as a floating value; "%.0f" prints it as a whole number with no exponent.
  std::snprintf(lines, sizeof lines, "%.0f", combination_count(chain));
  status.note(std::string("lines ") + lines + ", time " + time);
  return 0;
}

}  // namespace vennorick::cli
