#pragma once
// Which suggestion sources a collection asks, from the -s argument: a
// comma-separated list whose items name a source by its label ("苏宁易购"),
// its check box caption ("苏宁"), its catalogue number (13, rows 1 to 22
// only) or its short
// name ("suning", any letter case), or a group: "all" (the 22 check-box
// rows), "pack" (the built-in source pack), "user" (the sources a user file
// added) or "everything".

#include <string>
#include <string_view>
#include <vector>

namespace vennorick::cli {

// Index 0 is catalogue row 1; as long as the active catalogue
// (all_sources()), so it is made after any user source file was read.
using SourceSet = std::vector<bool>;

// What a fresh window ticks: only 百度.
SourceSet default_sources();

struct SourcePick {
  SourceSet sources{};
  std::string error;  // empty when every item named a source
};

// Adds the sources the items of list name to into (none when into is empty).
SourcePick select_sources(std::string_view list, const SourceSet& into = {});

// The sources -s lists name together, in order; default_sources() when
// there are none. error is set for the first list with an unknown item.
SourcePick select_source_lists(const std::vector<std::string>& lists);

// The caption of the row's check box (UTF-8); "" for a source without one.
std::string_view source_caption(int row);

}  // namespace vennorick::cli
