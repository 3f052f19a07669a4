#pragma once
// The sources command: one line per suggestion source, in catalogue order,
// fields separated by tabs: number, short name, label, check box caption
// ("-" for a source without a box), method, scheme (UTF-8). Without a
// selection: the 22 check-box rows.
//
// sources --check asks each chosen source once for one keyword and prints
// a line per source: name, label, status, suggestions, milliseconds. The
// status is "ok" (suggestions came), "empty" (a usable answer without
// any), "blocked" (HTTP 403/429 or a captcha page) or "failed:REASON" with
// REASON one of no-connection, timeout, too-large, error, http-NNN or
// unusable (an answer the source's rule cannot read).

#include <string>
#include <vector>

#include "cli/source_list.h"
#include "text/text.h"

namespace vennorick::cli {

std::string sources_listing(const SourceSet& chosen = {});

struct SourceCheck {
  int order = 0;
  std::string status;
  int suggestions = 0;
  long long milliseconds = 0;
};

// Asks every chosen source once for seed (GBK), a few at a time; results
// in catalogue order. timeout_ms > 0 bounds each request's waits.
std::vector<SourceCheck> check_sources(const SourceSet& chosen, const Text& seed, int timeout_ms);
// The lines sources --check prints.
std::string check_listing(const std::vector<SourceCheck>& checks);

}  // namespace vennorick::cli
