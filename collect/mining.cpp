/*
 * Builds keyword variants for mining and tracks which keywords are taken. Modifier lists, built in
 * or made from the user's lines, are joined to a seed in front, behind or both. MiningFrontier
 * holds, under one mutex, the set of keywords already claimed and the queues of keywords for the
 * current and the next level.
 */
#include "collect/mining.h"

#include <string>
#include <utility>

#include "text/text_codec.h"

namespace vennorick {

ModifierList builtin_modifiers(std::string_view name) {
  ModifierList list;
  // "az" and "09" give single characters joined with a blank, "zh" gives words joined without one,
  // and any other name gives an empty list.
  if (name == "az") {
    for (char c = 'a'; c <= 'z'; ++c) list.modifiers.push_back(Text(1, c));
    list.blank = true;
  } else if (name == "09") {
    for (char c = '0'; c <= '9'; ++c) list.modifiers.push_back(Text(1, c));
    list.blank = true;
  } else if (name == "zh") {
    for (const char* word : {"怎么", "什么", "哪个", "哪里", "为什么", "如何", "多少钱", "价格", "图片", "推荐", "排行",
                             "品牌", "好吗", "哪个好", "怎么样", "大全"}) {
      list.modifiers.push_back(gbk(word));
    }
  }
  return list;
}

ModifierList custom_modifiers(const std::vector<Text>& lines) {
  ModifierList list;
  for (const Text& line : lines) {
    // Empty lines are dropped; duplicates are kept.
    if (!line.empty()) list.modifiers.push_back(line);
  }
  return list;
}

std::vector<Text> modified_seeds(const Text& seed, const std::vector<ModifierList>& lists, ModifierPosition position) {
  std::vector<Text> out;
  for (const ModifierList& list : lists) {
    const std::string_view join = list.blank ? " " : "";
    for (const Text& modifier : list.modifiers) {
      // The seed-first form comes unless the position is prefix, and the modifier-first form
      // unless it is suffix. Seed "tv" with "az" in both positions gives "tv a", "a tv", "tv b",
      // and so on.
      if (position != ModifierPosition::prefix) out.push_back(seed + Text(join) + modifier);
      if (position != ModifierPosition::suffix) out.push_back(modifier + Text(join) + seed);
    }
  }
  return out;
}

bool MiningFrontier::claim(const Text& keyword) {
  std::lock_guard hold(mutex_);
  // True only for the first claim of a keyword; a repeat returns false.
  return claimed_.insert(keyword).second;
}

void MiningFrontier::add_this_level(Text keyword) {
  std::lock_guard hold(mutex_);
  this_level_.push_back(std::move(keyword));
}

void MiningFrontier::add_next_level(Text keyword) {
  std::lock_guard hold(mutex_);
  next_level_.push_back(std::move(keyword));
}

std::vector<Text> MiningFrontier::take_this_level() {
  std::lock_guard hold(mutex_);
  // Hands over the whole queue and leaves it empty.
  return std::exchange(this_level_, {});
}

std::vector<Text> MiningFrontier::take_next_level() {
  std::lock_guard hold(mutex_);
  return std::exchange(next_level_, {});
}

}  // namespace vennorick
