#pragma once
// Mining in depth, the pure parts: the modifier lists a seed is also asked
// with ("手机 a", "手机怎么"), and the filters a keyword must pass before it
// is recorded or asked.

#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/text.h"

namespace vennorick {

// One list of modifiers and how it joins a seed.
struct ModifierList {
  std::vector<Text> modifiers;  // GBK
  bool blank = false;           // joined with a blank ("手机 a") or without ("手机怎么")
};

enum class ModifierPosition { suffix, prefix, both };

// The shipped lists by name: "az" (a to z, with a blank), "09" (0 to 9,
// with a blank), "zh" (question words and common suffixes, without). Empty
// for any other name.
ModifierList builtin_modifiers(std::string_view name);
// A custom list: one modifier per line, appended as written (no blank);
// empty lines are skipped.
ModifierList custom_modifiers(const std::vector<Text>& lines);

// Every variant of seed the lists give, in list order, suffixes before
// prefixes for each modifier when both are asked for. The seed itself is not
// among them.
std::vector<Text> modified_seeds(const Text& seed, const std::vector<ModifierList>& lists,
                                 ModifierPosition position);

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

// The keywords a deep run has still to ask, and every keyword it has asked
// or queued, so that none is asked twice. Any thread.
class MiningFrontier {
 public:
  // True when keyword has not been asked or queued in this run; it counts
  // as such from now on.
  bool claim(const Text& keyword);
  // Modified seeds of the level being asked.
  void add_this_level(Text keyword);
  // Keywords found at the level being asked.
  void add_next_level(Text keyword);
  std::vector<Text> take_this_level();
  std::vector<Text> take_next_level();

 private:
  std::mutex mutex_;
  std::unordered_set<Text> claimed_;
  std::vector<Text> this_level_;
  std::vector<Text> next_level_;
};

// The number of characters of a GBK text (a byte of 0x81 or above begins a
// two-byte character).
int character_count(std::string_view text);

}  // namespace vennorick
