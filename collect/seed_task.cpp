#include "collect/seed_task.h"

#include <chrono>
#include <memory>

#include "collect/suggestion_extraction.h"
#include "net/http_request.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {

bool aborted(const TaskContext& context) { return context.control.abort.load(std::memory_order_relaxed); }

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
                       const Text& seed) {
  std::vector<Text> fresh;
  for (const Text& s : batch) {
    // An empty text is never a keyword, also when a clean-up step emptied
    // it after the emptiness test ("\u0000" undone to nothing).
    if (s.empty()) continue;
    if (context.keywords.keyword_seen(s)) continue;
    context.keywords.record_keyword(s);
    fresh.push_back(s);
  }
  // Handed over in one step, still under the lock: the rows stand
  // together, in answer order and in the order of the recordings of all
  // tasks.
  if (!fresh.empty()) context.sink.rows_recorded(RecordedRows{fresh, source, source_label(source), seed});
  const int recorded = static_cast<int>(fresh.size());
  context.control.found.fetch_add(recorded, std::memory_order_relaxed);
  return recorded;
}

void collect_seed_keyword(const TaskContext& context, int row) {
  context.control.task_event();
  if (aborted(context)) return count_done(context);
  if (!worker_request) worker_request = std::make_unique<HttpRequest>();
  HttpRequest& request = *worker_request;
  struct AbortFlag {
    HttpRequest& request;
    AbortFlag(HttpRequest& r, const std::atomic<bool>* flag) : request(r) { request.set_abort_flag(flag); }
    ~AbortFlag() { request.set_abort_flag(nullptr); }
  } abort_flag(request, &context.control.abort);

  // The row as it is now: a list changed since the run began is read as
  // it stands when the task starts.
  const Text seed = context.seeds.seed(row);
  if (seed.empty()) return count_done(context);
  const Text kw_utf8 = url_encode(seed, true);
  const Text kw_gbk = url_encode(seed, false);

  std::vector<Text> candidates;
  std::vector<Text> batch;
  for (const SuggestionSource& source : all_sources()) {
    if (aborted(context)) return count_done(context);
    if (!context.sources.selected(source.order - 1)) continue;
    SourceVisit visit;
    const auto asked = std::chrono::steady_clock::now();
    const Text answer = fetch_source_answer(source, kw_utf8, kw_gbk, request, &context.control.abort, &visit.attempts);
    visit.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    context.control.add_attempts(visit.attempts);
    const int index = source.order - 1;
    if (aborted(context)) {
      context.control.add_source_visit(index, visit);
      return count_done(context);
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
      break;
    }
    visit.recorded = record_suggestions(context, batch, source, seed);
    context.control.add_source_visit(index, visit);
  }
  count_done(context);
}

}  // namespace vennorick
