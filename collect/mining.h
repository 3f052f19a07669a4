#pragma once
// Mining in depth: the shipped modifier lists, the modified forms of a
// seed ("手机 a", "手机怎么"), and the frontier of a deep run.

#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "session/mining_options.h"
#include "text/text.h"

namespace vennorick {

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
std::vector<Text> modified_seeds(const Text& seed, const std::vector<ModifierList>& lists, ModifierPosition position);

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

}  // namespace vennorick
