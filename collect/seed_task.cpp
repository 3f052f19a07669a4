#include "collect/seed_task.h"

#include <chrono>
#include <memory>

#include "collect/suggestion_extraction.h"
#include "net/http_request.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {

bool aborted(const TaskContext& context) { return context.control.abort.load(std::memory_order_relaxed); }
// A stop's grace has passed: the seed ends with what it has.
bool cut(const TaskContext& context) { return context.control.cut.load(std::memory_order_relaxed); }

void count_done(const TaskContext& context) {
  context.control.seeds_done.fetch_add(1, std::memory_order_relaxed);
  context.control.task_event();
}

// One request object per worker thread, serving every task the worker
// runs: its connections stay open from one seed to the next, as they do
// from one source to the next. It holds nothing else between requests.
thread_local std::unique_ptr<HttpRequest> worker_request;

}  // namespace

void release_worker_request() { worker_request.reset(); }

int record_suggestions(const TaskContext& context, const std::vector<Text>& batch, const SuggestionSource& source,
                       const Text& seed, int level) {
  std::vector<Text> fresh;
  const KeywordFilter& filter = context.mining.filter;
  for (const Text& s : batch) {
    // An empty text is never a keyword, also when a clean-up step emptied
    // it after the emptiness test ("\u0000" undone to nothing).
    if (s.empty()) continue;
    if (context.keywords.keyword_seen(s)) continue;
    if (!filter.accepts(s)) {
      context.control.filtered.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    context.keywords.record_keyword(s);
    fresh.push_back(s);
  }
  // Handed over in one step, still under the lock: the rows stand
  // together, in answer order and in the order of the recordings of all
  // tasks.
  if (!fresh.empty()) context.sink.rows_recorded(RecordedRows{fresh, source, source_label(source), seed, level});
  if (context.mining.deep() && level < context.mining.depth) {
    for (const Text& keyword : fresh) context.frontier.add_next_level(keyword);
  }
  const int recorded = static_cast<int>(fresh.size());
  context.control.found.fetch_add(recorded, std::memory_order_relaxed);
  return recorded;
}

namespace {

// Asks every selected source for seed and records what is new. False when
// the run is being aborted.
bool ask_sources(const TaskContext& context, const Text& seed, int level) {
  if (!worker_request) worker_request = std::make_unique<HttpRequest>();
  HttpRequest& request = *worker_request;
  struct AbortFlags {
    HttpRequest& request;
    AbortFlags(HttpRequest& r, const RunControl& control) : request(r) {
      request.set_abort_flag(&control.abort);
      request.set_cut_flag(&control.cut);
    }
    ~AbortFlags() {
      request.set_abort_flag(nullptr);
      request.set_cut_flag(nullptr);
    }
  } abort_flags(request, context.control);
  request.set_deadline(context.attempt_deadline_ms);

  const Text kw_utf8 = url_encode(seed, true);
  const Text kw_gbk = url_encode(seed, false);
  std::vector<Text> candidates;
  std::vector<Text> batch;
  for (const SuggestionSource& source : all_sources()) {
    if (aborted(context)) return false;
    // Cut off after a stop's grace: the seed asks no further source.
    if (cut(context)) return false;
    if (!context.sources.selected(source.order - 1)) continue;
    SourceVisit visit;
    const auto asked = std::chrono::steady_clock::now();
    // A cut attempt counts as cut off (a failure) and no second one starts:
    // the fetch's flag is the cut-off, which an abort sets too.
    // Through the run's proxies in turn, when it has any.
    const Text answer = fetch_through_proxies(context.control.proxies, source, kw_utf8, kw_gbk, request,
                                              &context.control.cut, &visit.attempts);
    visit.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    context.control.add_attempts(visit.attempts);
    const int index = source.order - 1;
    if (aborted(context)) {
      context.control.add_source_visit(index, visit);
      return false;
    }
    if (extract_suggestions(source.rule, answer, candidates) == 0) {
      context.control.add_source_visit(index, visit);
      continue;
    }

    // The clean-up is pure, so it is done before the lock is taken; the
    // lock then covers only the repeat tests, inserts and the hand-over.
    batch.clear();
    for (Text& candidate : candidates) {
      if (clean_suggestion(source.rule, candidate)) batch.push_back(std::move(candidate));
    }
    visit.suggestions = static_cast<int>(batch.size());
    if (batch.empty()) {
      context.control.add_source_visit(index, visit);
      continue;
    }

    LockGuard hold(context.result_list_lock);
    if (aborted(context)) {
      context.control.add_source_visit(index, visit);
      return false;
    }
    visit.recorded = record_suggestions(context, batch, source, seed, level);
    context.control.add_source_visit(index, visit);
  }
  return true;
}

// The modified forms of a keyword asked at level, queued to be asked at
// the same level, each once and only when it passes the filters.
void add_modified(const TaskContext& context, const Text& keyword, int level) {
  const MiningOptions& mining = context.mining;
  if (mining.modifiers.empty() || (level > 1 && !mining.modifiers_every_level)) return;
  for (Text& modified : modified_seeds(keyword, mining.modifiers, mining.position)) {
    if (!mining.filter.accepts(modified)) {
      context.control.filtered.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    if (context.frontier.claim(modified)) context.frontier.add_this_level(std::move(modified));
  }
}

}  // namespace

void collect_seed_keyword(const TaskContext& context, int row) {
  context.control.task_event();
  if (aborted(context)) return count_done(context);
  // The row as it is now: a list changed since the run began is read as
  // it stands when the task starts.
  const Text seed = context.seeds.seed(row);
  if (seed.empty()) return count_done(context);
  // A deeper run asks every keyword once, also one listed twice or found
  // again as a modified form.
  if (context.mining.deep() && !context.frontier.claim(seed)) return count_done(context);
  if (ask_sources(context, seed, 1) && context.mining.deep()) add_modified(context, seed, 1);
  count_done(context);
}

void collect_keyword(const TaskContext& context, const Text& keyword, int level, bool modified) {
  context.control.task_event();
  if (aborted(context)) return count_done(context);
  if (ask_sources(context, keyword, level) && !modified) add_modified(context, keyword, level);
  count_done(context);
}

}  // namespace vennorick
