#pragma once
// What a user sets for mining in depth: how deep, how many new keywords at
// most, the modifier lists a seed is also asked with, and the filters a
// keyword must pass. Plain values: the window keeps them in its session,
// the command line builds them from its options, and a run reads them.

#include <string_view>
#include <vector>

#include "text/text.h"

namespace vennorick {

// One list of modifiers and how it joins a seed.
struct ModifierList {
  std::vector<Text> modifiers;  // GBK
  bool blank = false;           // joined with a blank ("手机 a") or without ("手机怎么")
};

enum class ModifierPosition { suffix, prefix, both };

// What a keyword must be to be recorded or asked.
struct KeywordFilter {
  std::vector<Text> include;  // holds at least one of them (when any)
  std::vector<Text> exclude;  // holds none of them
  int min_length = 0;         // in characters; 0: no bound
  int max_length = 0;         // in characters; 0: no bound

  bool empty() const { return include.empty() && exclude.empty() && min_length <= 0 && max_length <= 0; }
  bool accepts(std::string_view keyword) const;
};

// How deep a run mines. The defaults ask each seed once, as a plain run.
struct MiningOptions {
  int depth = 1;                   // keywords found at level k are asked at level k + 1 while k < depth
  long long max_new_keywords = 0;  // no new seeds are queued once this many keywords are found; 0: no cap
  std::vector<ModifierList> modifiers;
  ModifierPosition position = ModifierPosition::suffix;
  bool modifiers_every_level = false;  // otherwise only the seeds of level 1 are modified
  KeywordFilter filter;

  // Anything beyond asking each seed once.
  bool deep() const { return depth > 1 || !modifiers.empty(); }
};

// The number of characters of a text, walked as text/text.h says (a
// GB18030 four-byte character, an emoji say, counts one).
int character_count(std::string_view text);

}  // namespace vennorick
