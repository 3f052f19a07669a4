#include "collect/seed_task.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "collect/proxy_rotation.h"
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

// The counts of one attempt added to a visit's.
// What an attempt's answer says to the host gate: blocked, 429 and 503
// pause the host, for the answer's Retry-After when it gives one.
HostAnswer host_answer(const AttemptCounts& attempt, const HttpRequest& request) {
  HostAnswer answer;
  answer.refused =
      attempt.blocked > 0 || (attempt.answered > 0 && (attempt.last_status == 429 || attempt.last_status == 503));
  if (answer.refused) {
    const Text retry_after = request.response_header("Retry-After");
    if (!retry_after.empty()) answer.retry_after = parse_retry_after(retry_after, std::chrono::system_clock::now());
  }
  return answer;
}

// How asking one source for a keyword went.
enum class Visit {
  asked,    // asked (or skipped, or no longer selected): done with it
  not_yet,  // its host had no free slot or was resting: ask it later in this task
  paused,   // its host is paused: ask it once the pause has ended
  stop,     // the run is being aborted
};

// Asks sources for one keyword with the worker's request object.
class KeywordAsker {
 public:
  KeywordAsker(const TaskContext& context, HttpRequest& request, const Text& keyword, int level)
      : context_(context),
        request_(request),
        keyword_(keyword),
        level_(level),
        kw_utf8_(url_encode(keyword, true)),
        kw_gbk_(url_encode(keyword, false)) {}

  // The source at catalogue place index; with not_yet, ready_at is when
  // its host may take it (see HostGate::enter).
  Visit visit(int index, HostGate::Clock::time_point& ready_at);

 private:
  const TaskContext& context_;
  HttpRequest& request_;
  const Text& keyword_;
  int level_;
  const Text kw_utf8_;
  const Text kw_gbk_;
  std::vector<Text> candidates_;
  std::vector<Text> batch_;
};

Visit KeywordAsker::visit(int index, HostGate::Clock::time_point& ready_at) {
  HostGate& gate = context_.gate;
  RunControl& control = context_.control;
  HostGate::Ticket ticket;
  switch (gate.enter(index, ticket, ready_at)) {
    case HostGate::Entry::given_up:
      control.count_skipped(index);
      return Visit::asked;
    case HostGate::Entry::wait:
      return Visit::not_yet;
    case HostGate::Entry::paused:
      return Visit::paused;
    case HostGate::Entry::go:
      break;
  }
  const SuggestionSource& source = all_sources()[static_cast<std::size_t>(index)];
  SourceVisit visit;
  const auto asked = std::chrono::steady_clock::now();
  // At most two attempts, a second one only when the first answer is not
  // usable (as fetch_source_answer's own two). Each attempt goes through
  // the gate; a refusal pauses the host and the keyword is asked again
  // after the pause.
  Text answer;
  HostGate::Verdict verdict = HostGate::Verdict::go_on;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (attempt == 2) {
      // The slot is kept; the host's interval is kept too.
      HostGate::Entry entry = HostGate::Entry::wait;
      const int source_index[] = {index};
      while (!cut(context_)) {
        const std::uint64_t seen = gate.changes(source_index);
        HostGate::Clock::time_point until;
        entry = gate.again(index, ticket, until);
        if (entry != HostGate::Entry::wait) break;
        gate.wait(until, source_index, seen);
      }
      if (entry == HostGate::Entry::paused) verdict = HostGate::Verdict::ask_later;
      if (entry == HostGate::Entry::given_up) verdict = HostGate::Verdict::given_up;
      if (entry != HostGate::Entry::go) break;
    }
    // A cut attempt counts as cut off (a failure) and no second one starts:
    // the fetch's flag is the cut-off, which an abort sets too.
    AttemptCounts counts;
    // Through the run's proxies in turn, when it has any.
    answer = fetch_through_proxies(control.proxies, source, kw_utf8_, kw_gbk_, request_, &control.cut, &counts, 1);
    visit.attempts.add(counts);
    verdict = gate.answered(index, ticket, host_answer(counts, request_));
    if (verdict != HostGate::Verdict::go_on || cut(context_)) break;
    // No proxy to send a second attempt through either.
    if (counts.no_proxy_left > 0) break;
    if (counts.usable > 0 || (counts.blocked > 0 && answer_usable(source, answer))) break;
  }
  gate.leave(ticket);
  // Cut off: nothing of the visit is used.
  if (cut(context_)) answer.clear();
  visit.milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  control.add_attempts(visit.attempts);
  if (aborted(context_)) {
    control.add_source_visit(index, visit);
    return Visit::stop;
  }
  if (verdict != HostGate::Verdict::go_on) {
    control.add_source_visit(index, visit);
    if (verdict == HostGate::Verdict::ask_later) return Visit::paused;
    // Given up: the request it would have been asked again with is skipped.
    control.count_skipped(index);
    return Visit::asked;
  }
  if (extract_suggestions(source.rule, answer, candidates_) == 0) {
    control.add_source_visit(index, visit);
    return Visit::asked;
  }

  // The clean-up is pure, so it is done before the lock is taken; the
  // lock then covers only the repeat tests, inserts and the hand-over.
  batch_.clear();
  for (Text& candidate : candidates_) {
    if (clean_suggestion(source.rule, candidate)) batch_.push_back(std::move(candidate));
  }
  visit.suggestions = static_cast<int>(batch_.size());
  if (batch_.empty()) {
    control.add_source_visit(index, visit);
    return Visit::asked;
  }

  LockGuard hold(context_.result_list_lock);
  if (aborted(context_)) {
    control.add_source_visit(index, visit);
    return Visit::stop;
  }
  visit.recorded = record_suggestions(context_, batch_, source, keyword_, level_);
  control.add_source_visit(index, visit);
  return Visit::asked;
}

enum class Asked {
  done,     // every source asked (or dropped by a stop)
  parked,   // the sources at paused hosts wait in the gate
  stopped,  // aborted, or cut off after a stop's grace
};

// Asks every selected source for keyword (only those of rest when given)
// and records what is new.
Asked ask_sources(const TaskContext& context, const Text& keyword, int level, const std::vector<int>* rest = nullptr) {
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

  KeywordAsker asker(context, request, keyword, level);
  std::vector<int> later;  // put off, in catalogue order
  HostGate::Clock::time_point ready_at;
  // False when the keyword ends here.
  auto ask = [&](int index) {
    if (aborted(context)) return false;
    // Cut off after a stop's grace: the keyword asks no further source.
    if (cut(context)) return false;
    if (!context.sources.selected(index)) return true;
    const Visit visit = asker.visit(index, ready_at);
    if (visit == Visit::stop) return false;
    if (visit != Visit::asked) later.push_back(index);
    return true;
  };
  if (rest) {
    for (int index : *rest) {
      if (!ask(index)) return Asked::stopped;
    }
  } else {
    const int sources = static_cast<int>(all_sources().size());
    for (int index = 0; index < sources; ++index) {
      if (!ask(index)) return Asked::stopped;
    }
  }
  // Then the sources put off, again and again, waiting for a slot or an
  // interval's end only when none could be asked, until only paused hosts
  // are left.
  std::vector<int> still;
  while (!later.empty()) {
    const std::uint64_t seen = context.gate.changes(later);
    auto until = HostGate::Clock::time_point::max();
    bool progress = false;
    bool only_paused = true;
    still.clear();
    for (int index : later) {
      if (aborted(context) || cut(context)) return Asked::stopped;
      if (!context.sources.selected(index)) {
        progress = true;
        continue;
      }
      const Visit visit = asker.visit(index, ready_at);
      if (visit == Visit::stop) return Asked::stopped;
      if (visit == Visit::asked) {
        progress = true;
        continue;
      }
      still.push_back(index);
      if (visit == Visit::not_yet) {
        only_paused = false;
        until = std::min(until, ready_at);
      }
    }
    if (still.empty() || only_paused) {
      later.swap(still);
      break;
    }
    // The count of the hosts looked at, before the look.
    if (!progress) context.gate.wait(until, later, seen);
    later.swap(still);
  }
  if (later.empty()) return Asked::done;
  // Only paused hosts are left. A stop drops them, as it drops the tasks
  // still waiting; otherwise they wait in the gate, holding no worker.
  if (context.control.stopping()) return Asked::done;
  context.gate.park(SeedRest{keyword, level, std::move(later)});
  return Asked::parked;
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
  const Asked asked = ask_sources(context, seed, 1);
  if (asked != Asked::stopped && context.mining.deep()) add_modified(context, seed, 1);
  if (asked == Asked::parked) return context.control.task_event();
  count_done(context);
}

void collect_keyword(const TaskContext& context, const Text& keyword, int level, bool modified) {
  context.control.task_event();
  if (aborted(context)) return count_done(context);
  const Asked asked = ask_sources(context, keyword, level);
  if (asked != Asked::stopped && !modified) add_modified(context, keyword, level);
  if (asked == Asked::parked) return context.control.task_event();
  count_done(context);
}

void collect_rest(const TaskContext& context, const SeedRest& rest) {
  context.control.task_event();
  if (aborted(context)) return count_done(context);
  if (ask_sources(context, rest.keyword, rest.level, &rest.sources) == Asked::parked)
    return context.control.task_event();
  count_done(context);
}

}  // namespace vennorick
