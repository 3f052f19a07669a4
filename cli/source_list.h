#pragma once
// Which suggestion sources a collection asks, from the -s argument: a
// comma-separated list whose items name a source by its label ("苏宁易购"),
// its check box caption ("苏宁"), its catalogue number (13) or its short
// name ("suning", any letter case), or "all".

#include <array>
#include <string>
#include <string_view>

#include "port/window_port.h"

namespace vennorick::cli {

// Index 0 is catalogue row 1.
using SourceSet = std::array<bool, source_count>;

// What a fresh window ticks: only 百度.
SourceSet default_sources();

struct SourcePick {
  SourceSet sources{};
  std::string error;  // empty when every item named a source
};

// Adds the sources the items of list name to into.
SourcePick select_sources(std::string_view list, const SourceSet& into = {});

// The caption of the row's check box (UTF-8).
std::string_view source_caption(int row);

}  // namespace vennorick::cli
