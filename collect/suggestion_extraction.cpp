#include "collect/suggestion_extraction.h"

#include <memory>

#include "net/http_request.h"
#include "text/text_codec.h"
#include "text/text_cutter.h"

namespace vennorick {

namespace {

// Every occurrence of literal that starts on a character boundary, left to
// right, replaced by replacement. A byte of 0x81 or above begins a two-byte
// character, so a "\" that is the second byte of a Chinese character never
// starts a match.
void replace_on_boundaries(Text& text, std::string_view literal, std::string_view replacement) {
  if (literal.empty() || text.size() < literal.size()) return;
  if (text.find(literal) == Text::npos) return;
  Text out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, literal.size(), literal) == 0) {
      out.append(replacement);
      i += literal.size();
      continue;
    }
    const bool lead = static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size();
    const std::size_t width = lead ? 2 : 1;
    out.append(text, i, width);
    i += width;
  }
  text = std::move(out);
}

// A suggestion is one line of the result list: every control character
// (a byte below 0x20, and 0x7F) becomes a blank, and blanks at both ends go.
// No byte of a GBK character's second half is below 0x40 or 0x7F, so only
// real control characters are touched.
void make_single_line(Text& text) {
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == Text::npos) {
    text.clear();
    return;
  }
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, first);
}

bool aborted(const CollectTarget& target) {
  return target.abort && target.abort->load(std::memory_order_relaxed);
}

void count_done(const CollectTarget& target) {
  if (target.seeds_done) target.seeds_done->fetch_add(1, std::memory_order_relaxed);
  if (target.on_task_event) target.on_task_event();
}

// One request object per worker thread, serving every task the worker
// runs: its connections stay open from one seed to the next, as they do
// from one source to the next. It holds nothing else between requests.
thread_local std::unique_ptr<HttpRequest> worker_request;

}  // namespace

void release_worker_request() { worker_request.reset(); }

int extract_suggestions(const ExtractionRule& rule, std::string_view answer, std::vector<Text>& candidates) {
  if (rule.narrow_start.empty()) {
    return cut_all_between(answer, rule.item_start, rule.item_end, candidates, most_candidates_per_answer);
  }
  std::string_view start = rule.narrow_start;
  if (!rule.narrow_start_alt.empty() && !text_contains(answer, start)) start = rule.narrow_start_alt;
  // A view: an answer may be megabytes, and every worker holds its own.
  const std::string_view narrowed = view_between(answer, start, rule.narrow_end);
  return cut_all_between(narrowed, rule.item_start, rule.item_end, candidates, most_candidates_per_answer);
}

bool clean_suggestion(const ExtractionRule& rule, Text& candidate) {
  for (const CleanupStep& step : rule.cleanup) {
    switch (step.kind) {
      case CleanupKind::none:
        break;
      case CleanupKind::remove_all:
        replace_on_boundaries(candidate, step.literal, {});
        break;
      case CleanupKind::replace_all:
        replace_on_boundaries(candidate, step.literal, step.replacement);
        break;
      case CleanupKind::keep_before_first:
        if (text_contains(candidate, step.literal)) candidate = cut_before_first(candidate, step.literal);
        break;
      case CleanupKind::keep_after_last:
        candidate = cut_after_last(candidate, step.literal);
        break;
      case CleanupKind::unescape_unicode:
        unescape_unicode(candidate);
        break;
      case CleanupKind::skip_when_empty:
        if (candidate.empty()) return false;
        break;
    }
  }
  // After the source's own steps, whatever they undid ("\u000a").
  make_single_line(candidate);
  return !candidate.empty();
}

std::vector<Text> suggestions_from_answer(const SuggestionSource& source, std::string_view answer) {
  std::vector<Text> candidates;
  extract_suggestions(source.rule, answer, candidates);
  std::vector<Text> out;
  out.reserve(candidates.size());
  for (Text& candidate : candidates) {
    if (clean_suggestion(source.rule, candidate) && !candidate.empty()) out.push_back(std::move(candidate));
  }
  return out;
}

int record_suggestions(const CollectTarget& target, const std::vector<Text>& batch, const Text& label,
                       const Text& seed) {
  std::vector<std::vector<Text>> rows;
  for (const Text& s : batch) {
    // An empty text is never a keyword, also when a clean-up step emptied
    // it after the emptiness test ("\u0000" undone to nothing).
    if (s.empty()) continue;
    if (target.keywords.keyword_seen(s)) continue;
    target.keywords.record_keyword(s);
    rows.push_back({s, label, seed});
  }
  // The new rows are handed to the window in one step, still under the
  // lock: they stand together, in answer order and in the order of the
  // recordings of all tasks, numbered as they are added. The lock is not
  // held while the window's thread is busy elsewhere.
  const int recorded = static_cast<int>(rows.size());
  if (!rows.empty()) target.window.list_post_numbered_rows(ListId::超级列表框_长尾关键字, std::move(rows));
  if (target.found) target.found->fetch_add(recorded, std::memory_order_relaxed);
  return recorded;
}

bool record_suggestion(const CollectTarget& target, const Text& s, const Text& label, const Text& seed) {
  return record_suggestions(target, {s}, label, seed) == 1;
}

void collect_seed_keyword(const CollectTarget& target, int row) {
  if (target.on_task_event) target.on_task_event();
  if (aborted(target)) return count_done(target);
  if (!worker_request) worker_request = std::make_unique<HttpRequest>();
  HttpRequest& request = *worker_request;
  struct AbortFlag {
    HttpRequest& request;
    AbortFlag(HttpRequest& r, const std::atomic<bool>* flag) : request(r) { request.set_abort_flag(flag); }
    ~AbortFlag() { request.set_abort_flag(nullptr); }
  } abort_flag(request, target.abort);

  Text seed, kw_utf8, kw_gbk;
  {
    LockGuard hold(target.result_list_lock);
    seed = target.window.list_cell(ListId::超级列表框_关键字, row, 1);
    kw_utf8 = url_encode(seed, true);
    kw_gbk = url_encode(seed, false);
  }
  if (seed.empty()) return count_done(target);

  std::vector<Text> candidates;
  std::vector<Text> batch;
  for (const SuggestionSource& source : source_catalogue()) {
    if (aborted(target)) return count_done(target);
    if (!target.window.is_checked(source.check_box)) continue;
    const Text answer = fetch_source_answer(source, kw_utf8, kw_gbk, request, target.abort);
    if (aborted(target)) return count_done(target);
    if (extract_suggestions(source.rule, answer, candidates) == 0) continue;

    // The clean-up is pure, so it is done before the lock is taken; the
    // lock then covers only the repeat tests, inserts and new rows.
    batch.clear();
    for (Text& candidate : candidates) {
      if (clean_suggestion(source.rule, candidate)) batch.push_back(std::move(candidate));
    }
    if (batch.empty()) continue;

    const Text& label = source_label(source);
    LockGuard hold(target.result_list_lock);
    if (aborted(target)) break;
    record_suggestions(target, batch, label, seed);
  }
  count_done(target);
}

}  // namespace vennorick
