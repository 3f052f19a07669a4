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
// A run with proxies adds "proxies":[{"proxy":..,"requests":..,"failures":..,
// "set_aside":..,"aside":..}] (passwords masked) and "no_proxy_left":N.
std::string source_stats_json(const RunTotals& totals, const SourceSet& asked);

// The proxies of a run, a line each, under a header: requests, failures at
// the proxy, times set aside, whether it is set aside at the end. Empty
// without proxies.
std::string proxy_stats_table(const RunTotals& totals);

// A line for each proxy that was set aside, and one for the requests that
// found every proxy set aside; empty when there is none.
std::string proxy_notes(const RunTotals& totals);

}  // namespace vennorick::cli
