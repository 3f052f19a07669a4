#pragma once
// The sources command: one line per suggestion source, in catalogue order,
// fields separated by tabs: number, short name, label, check box caption
// ("-" for a source without a box), method, scheme (UTF-8). Without a
// selection: the 22 check-box rows.
//
// sources --check asks each chosen source once for one keyword and prints
// a line per source: name, label, status, suggestions, milliseconds. The
// check and its statuses are the core's (collect/source_check.h), shared
// with the window's 检测来源 button.

#include <string>
#include <vector>

#include "cli/source_list.h"
#include "collect/source_check.h"
#include "text/text.h"

namespace vennorick::cli {

std::string sources_listing(const SourceSet& chosen = {});

using vennorick::SourceCheck;

// Asks every chosen source once for seed (GBK), a few at a time
// (collect/source_check.h); results in catalogue order. timeout_ms > 0
// bounds each request's waits.
std::vector<SourceCheck> check_sources(const SourceSet& chosen, const Text& seed, int timeout_ms);
// The lines sources --check prints.
std::string check_listing(const std::vector<SourceCheck>& checks);

}  // namespace vennorick::cli
