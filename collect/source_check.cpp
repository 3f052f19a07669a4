/*
 * Checks catalogue sources by asking each one once for a single seed keyword, then turns how that
 * exchange ended into a status string. check_sources runs a pool of worker threads. Each worker
 * has its own HttpRequest and takes the next index from a shared atomic counter, then writes into
 * that index's slot of presized vectors, so the results need no lock. check_status ranks the
 * outcomes: blocked counts first, then transport failures, then HTTP status, then the suggestion
 * count. SourceCheckJob runs check_sources on one background thread and lends it its abort flag,
 * so cancel() stops the pool and cuts off requests under way.
 */
#include "collect/source_check.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "collect/suggestion_extraction.h"
#include "text/text_codec.h"

namespace vennorick {

// The order of the tests sets precedence: an attempt counted as blocked reads "blocked" even if
// its exchange also failed. For example, status 200 with 0 suggestions gives "failed:unusable"
// when counts.usable is 0 and "empty" when it is 1.
std::string check_status(const AttemptCounts& counts, const HttpOutcome& outcome, int suggestions) {
  if (counts.blocked > 0) return "blocked";
  switch (outcome.failure) {
    case HttpFailure::none:
      break;
    case HttpFailure::no_connection:
      return "failed:no-connection";
    case HttpFailure::timed_out:
      return "failed:timeout";
    case HttpFailure::too_large:
      return "failed:too-large";
    case HttpFailure::aborted:
    case HttpFailure::other:
      return "failed:error";
  }
  if (outcome.status >= 400) return "failed:http-" + std::to_string(outcome.status);
  if (suggestions > 0) return "ok";
  if (counts.usable == 0) return "failed:unusable";
  return "empty";
}

std::vector<SourceCheck> check_sources(const std::vector<int>& orders, const Text& seed,
                                       const SourceCheckOptions& options) {
  // Each slot is written only by the thread that drew its index. done records which slots were
  // filled, for the abort case.
  std::vector<SourceCheck> checks(orders.size());
  // The flags are char rather than bool, because std::vector<bool> packs bits and concurrent
  // writes to neighbouring indices would then touch the same byte.
  std::vector<char> done(orders.size(), 0);
  // Both keyword encodings are made once here and shared read-only by every worker, not rebuilt
  // per source.
  const Text kw_utf8 = url_encode(seed, true);
  const Text kw_gbk = url_encode(seed, false);
  const std::atomic<bool>* abort = options.abort;
  auto aborted = [abort] { return abort != nullptr && abort->load(); };
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    HttpRequest request;
    if (options.timeout_ms > 0) request.set_timeouts(options.timeout_ms);
    if (abort) request.set_abort_flag(abort);
    // next++ is atomic, so every index goes to exactly one worker. A worker stops when the indices
    // run out or the abort flag is set.
    for (std::size_t i = next++; i < orders.size() && !aborted(); i = next++) {
      const SuggestionSource& source = source_row(orders[i]);
      AttemptCounts counts;
      const auto asked = std::chrono::steady_clock::now();
      const Text answer = fetch_source_answer(source, kw_utf8, kw_gbk, request, abort, &counts, 1);
      const auto spent = std::chrono::steady_clock::now() - asked;
      // A check cut off by abort is dropped rather than recorded with a failure status it did not
      // earn, so its slot stays not done.
      if (aborted()) break;
      const int found = static_cast<int>(suggestions_from_answer(source, answer).size());
      checks[i] = {source.order, check_status(counts, request.last_outcome(), found), found,
                   std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()};
      done[i] = 1;
      if (options.on_checked) options.on_checked(checks[i]);
    }
  };
  std::vector<std::thread> workers;
  // At least one worker and no more than there are orders. With 8 workers and 3 orders, 3 threads
  // start; with no orders none start and an empty vector comes back.
  const int count = std::min<int>(std::max(options.workers, 1), static_cast<int>(orders.size()));
  for (int i = 0; i < count; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  // After an abort, only filled slots are returned, still in the order of orders, so skipped
  // sources leave no default entries.
  if (aborted()) {
    std::vector<SourceCheck> made;
    for (std::size_t i = 0; i < checks.size(); ++i) {
      if (done[i]) made.push_back(checks[i]);
    }
    return made;
  }
  return checks;
}

// Joining here matters because destroying a joinable std::thread calls std::terminate.
SourceCheckJob::~SourceCheckJob() { cancel(); }

bool SourceCheckJob::start(std::vector<int> orders, Text seed, int timeout_ms,
                           std::function<void(const SourceCheck&)> on_checked,
                           std::function<void(const std::vector<SourceCheck>&)> on_done) {
  // Once a check has ended its thread is still joinable. It must be joined before thread_ is
  // assigned again, since assigning over a joinable std::thread terminates.
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();  // a check that has ended
  // Reset before the new thread starts, so a cancel of the previous check does not stop this one
  // at once.
  abort_.store(false);
  running_.store(true);
  // Everything is moved into the lambda, so the thread owns its inputs and the caller's copies may
  // go.
  thread_ = std::thread([this, orders = std::move(orders), seed = std::move(seed), timeout_ms,
                         on_checked = std::move(on_checked), on_done = std::move(on_done)] {
    SourceCheckOptions options;
    options.timeout_ms = timeout_ms;
    options.abort = &abort_;
    options.on_checked = on_checked;
    const std::vector<SourceCheck> checks = check_sources(orders, seed, options);
    // Cleared before on_done, so that whoever on_done tells finds the job
    // ready for the next check.
    const bool cancelled = abort_.load();
    running_.store(false);
    // A cancelled run holds only partial results, so on_done is skipped and never sees them.
    if (!cancelled && on_done) on_done(checks);
  });
  return true;
}

void SourceCheckJob::cancel() {
  // The flag is raised before the join, so the workers stop and their requests are cut off instead
  // of the join waiting for every remaining source. running_ is cleared even when no thread ran.
  abort_.store(true);
  if (thread_.joinable()) thread_.join();
  running_.store(false);
}

}  // namespace vennorick
