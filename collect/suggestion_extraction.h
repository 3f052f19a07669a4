#pragma once
// Cutting suggestions out of a service's answer, cleaning them, and
// recording the new ones; collect_seed_keyword, the unit of work of a
// collection run, which asks every ticked service for one seed keyword.
//
// Cutting and clean-up are pure and run on any thread without a lock.
// record_suggestion(s) runs with result_list_lock held, so that the repeat
// test, the insert into the keyword table and the new result row are one
// step for every other task.

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "port/window_port.h"
#include "collect/source_catalogue.h"
#include "concurrency/threads.h"
#include "store/keyword_table.h"
#include "text/text.h"

namespace vennorick {

// The most candidates taken from one answer. A service offers ten or so; a
// hostile or broken answer of many megabytes could otherwise hold a million
// short pieces, and every worker holds its answer's candidates at once.
inline constexpr std::size_t most_candidates_per_answer = 1000;

// Narrowing, then every piece between the item markers: fills candidates
// with the raw candidates in order of occurrence, the first
// most_candidates_per_answer of them, and returns their number.
int extract_suggestions(const ExtractionRule& rule, std::string_view answer, std::vector<Text>& candidates);

// Runs the rule's clean-up steps on candidate in order, then makes it one
// line: control characters (bytes below 0x20, 0x7F) become blanks and
// blanks at both ends are removed. False when the emptiness test dropped it
// or nothing is left.
bool clean_suggestion(const ExtractionRule& rule, Text& candidate);

// The path from an answer text to the texts a task would record, in order:
// extraction, clean-up, and no empty text.
std::vector<Text> suggestions_from_answer(const SuggestionSource& source, std::string_view answer);

// What a collection task reaches. The window, the keyword table and the
// lock outlive every task of the run.
struct CollectTarget {
  WindowPort& window;
  KeywordTable& keywords;
  LockHandle result_list_lock = 0;
  // Set when the run has to end at once (the window closes): a task then
  // stops at its next step, asks no further service and records nothing.
  const std::atomic<bool>* abort = nullptr;
  std::atomic<int>* seeds_done = nullptr;      // counted when a task ends
  std::atomic<long long>* found = nullptr;     // counted per recorded row
  // Called as a task begins and as it ends (the driver waits for either).
  std::function<void()> on_task_event;
};

// With result_list_lock held: records s unless it is empty or seen before,
// as a new result row (number, s, label, seed). True when recorded.
bool record_suggestion(const CollectTarget& target, const Text& s, const Text& label, const Text& seed);
// The same for one source's batch, in order: each suggestion's repeat test
// and insert, then the new rows in one step. Returns how many were recorded.
int record_suggestions(const CollectTarget& target, const std::vector<Text>& batch, const Text& label,
                       const Text& seed);

// Collects the suggestions of seed-list row `row` (0-based) from every
// ticked source. The calling thread keeps its request object (and so its
// open connections) for its next call, until release_worker_request().
void collect_seed_keyword(const CollectTarget& target, int row);

// Releases the calling thread's request object, closing its connections;
// a worker calls it before it counts itself ended, so that no libcurl
// clean-up is still under way once the pool has reported its end.
void release_worker_request();

}  // namespace vennorick
