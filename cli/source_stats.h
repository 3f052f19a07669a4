#pragma once
// The counts of a run per source, as the command line shows them at its
// end: a table for people (standard error) and JSON for programs
// (--stats-json). Only the sources the run asked are listed, in catalogue
// order.

#include <string>

#include "cli/source_list.h"
#include "collect/run_sink.h"

namespace vennorick::cli {

// Aligned columns, a header line first; UTF-8.
std::string source_stats_table(const RunTotals& totals, const SourceSet& asked);

// {"seeds_done":..,"seeds_all":..,"found":..,"requests":..,"sources":[{"name":..,"label":..,...}]}
// with one object per source: requests, answers, usable, suggestions,
// recorded, no_connection, timed_out, http_errors, too_large, blocked,
// pauses, skipped, other_failures, milliseconds, last_status, paused (its
// host rests after a refusal at the end), given_up (blocked for the rest of
// the run).
std::string source_stats_json(const RunTotals& totals, const SourceSet& asked);

}  // namespace vennorick::cli
