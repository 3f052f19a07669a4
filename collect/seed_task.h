#pragma once
// The unit of work of a collection run: one seed asked of every selected
// source, and the recording of the new suggestions.
//
// record_suggestions runs with the result-list lock held, so that the
// repeat test, the insert into the keyword table and the hand-over of the
// new row are one step for every other task.

#include <vector>

#include "collect/host_gate.h"
#include "collect/mining.h"
#include "collect/run_control.h"
#include "collect/run_sink.h"
#include "collect/source_catalogue.h"
#include "concurrency/threads.h"
#include "session/seed_source.h"
#include "session/source_selection.h"
#include "store/keyword_table.h"

namespace vennorick {

// What a task reaches; all of it outlives every task of the run.
struct TaskContext {
  const SeedSource& seeds;
  const SourceSelection& sources;
  KeywordTable& keywords;
  LockHandle result_list_lock;
  RunSink& sink;
  RunControl& control;
  // How deep the run mines; the frontier is used only when it mines deeper
  // than one round (options.deep()).
  const MiningOptions& mining;
  MiningFrontier& frontier;
  int attempt_deadline_ms;  // each attempt's deadline (HttpRequest::set_deadline)
  // Every request goes through it: slots and intervals per host, pauses
  // after refusals; a keyword's sources at paused hosts are parked there.
  HostGate& gate;
};

// With the result-list lock held: records every text of batch that is not
// empty, passes the filters and was not seen before, in order, and hands
// the new ones to the sink as one batch. Keywords found below the run's
// depth become keywords of the next level. Returns how many were recorded.
int record_suggestions(const TaskContext& context, const std::vector<Text>& batch, const SuggestionSource& source,
                       const Text& seed, int level = 1);

// Collects the suggestions of seed row `row` (0-based) from every selected
// source. The calling thread keeps its request object (and so its open
// connections) for its next call, until release_worker_request().
//
// Sources are asked in catalogue order, except that a source whose host
// has no free slot or is resting between requests is put off until the
// others have been asked. Sources whose host is paused are parked in the
// gate as the keyword's rest (SeedRest): the task ends without waiting for
// them, and the keyword counts as done once its rest has been asked
// (collect_rest). A stop drops a rest not yet asked.
void collect_seed_keyword(const TaskContext& context, int row);
// The same for a keyword of a deeper run: a keyword found at the level
// before, or (modified) a modified form, which is not modified again.
void collect_keyword(const TaskContext& context, const Text& keyword, int level, bool modified);
// A parked rest, queued again once one of its hosts' pauses has ended.
void collect_rest(const TaskContext& context, const SeedRest& rest);

// Releases the calling thread's request object, closing its connections;
// a worker calls it before it counts itself ended, so that no libcurl
// clean-up is still under way once the pool has reported its end.
void release_worker_request();

}  // namespace vennorick
