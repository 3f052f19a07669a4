// The modifier lists and positions, and the keyword filters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/collection_run.h"
#include "collect/mining.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

std::vector<std::string> utf8_all(const std::vector<Text>& texts) {
  std::vector<std::string> out;
  for (const Text& t : texts) out.push_back(utf8_from_gbk(t));
  return out;
}

TEST(Modifiers, ShippedListsJoinAsTheirLanguageDoes) {
  const Text seed = gbk("手机");
  EXPECT_EQ(utf8_all(modified_seeds(seed, {builtin_modifiers("az")}, ModifierPosition::suffix)).front(), "手机 a");
  EXPECT_EQ(utf8_all(modified_seeds(seed, {builtin_modifiers("az")}, ModifierPosition::suffix)).back(), "手机 z");
  EXPECT_EQ(modified_seeds(seed, {builtin_modifiers("az")}, ModifierPosition::suffix).size(), 26u);
  EXPECT_EQ(utf8_all(modified_seeds(seed, {builtin_modifiers("09")}, ModifierPosition::prefix)).front(), "0 手机");
  const auto zh = utf8_all(modified_seeds(seed, {builtin_modifiers("zh")}, ModifierPosition::suffix));
  ASSERT_EQ(zh.size(), 16u);
  EXPECT_EQ(zh.front(), "手机怎么");
  EXPECT_EQ(zh.back(), "手机大全");
  EXPECT_TRUE(builtin_modifiers("nope").modifiers.empty());
}

TEST(Modifiers, PositionsAndCustomLists) {
  const Text seed = gbk("耳机");
  const ModifierList custom = custom_modifiers({gbk("降噪"), Text(), gbk(" pro")});
  struct Case {
    ModifierPosition position;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {ModifierPosition::suffix, {"耳机降噪", "耳机 pro"}},
      {ModifierPosition::prefix, {"降噪耳机", " pro耳机"}},
      {ModifierPosition::both, {"耳机降噪", "降噪耳机", "耳机 pro", " pro耳机"}},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_all(modified_seeds(seed, {custom}, c.position)), c.want);
  // Lists in the order given.
  const auto both = utf8_all(modified_seeds(seed, {custom, builtin_modifiers("09")}, ModifierPosition::suffix));
  ASSERT_EQ(both.size(), 12u);
  EXPECT_EQ(both[2], "耳机 0");
}

TEST(KeywordFilters, IncludeExcludeAndLengthInCharacters) {
  KeywordFilter filter;
  filter.include = {gbk("手机"), gbk("phone")};
  filter.exclude = {gbk("二手")};
  filter.min_length = 3;
  filter.max_length = 6;
  struct Case {
    const char* keyword;
    bool accepted;
  };
  const Case cases[] = {
      {"手机壳", true}, {"phone", true},      {"耳机壳", false},         {"二手手机", false},
      {"手机", false},  {"手机壳推荐", true}, {"华为手机壳推荐", false}, {"iphone", true},
  };
  for (const Case& c : cases) EXPECT_EQ(filter.accepts(gbk(c.keyword)), c.accepted) << c.keyword;
  EXPECT_TRUE(KeywordFilter{}.accepts(gbk("任何")));
  EXPECT_TRUE(KeywordFilter{}.empty());
}

// A match never straddles two characters: "机" must not be found in the
// bytes of "手" and "机" rearranged across a boundary.
TEST(KeywordFilters, MatchesOnCharacterBoundariesOnly) {
  const Text two = gbk("曰曰");  // GBK D4 BB D4 BB
  KeywordFilter filter;
  filter.include = {Text("\xBB\xD4")};  // the second byte of one and the first of the next
  EXPECT_FALSE(filter.accepts(two));
  EXPECT_EQ(character_count(gbk("手机 a")), 4);
}

TEST(ProgressCaption, NamesTheLevelOfADeeperRun) {
  struct Case {
    RunTotals totals;
    bool deep;
    const char* caption;
  };
  auto totals = [](int level, int done, int all, long long found) {
    RunTotals t;
    t.level = level;
    t.seeds_done = done;
    t.seeds_all = all;
    t.found = found;
    return t;
  };
  const Case cases[] = {
      {totals(1, 12, 100, 345), false, "搜索中 12/100 · 345"},
      {totals(2, 120, 860, 5432), true, "搜索中 第2层 120/860 · 5,432"},
      {totals(3, 0, 7, 1234567), true, "搜索中 第3层 0/7 · 1,234,567"},
      {totals(1, 1, 1, 999), true, "搜索中 第1层 1/1 · 999"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_from_gbk(progress_caption(c.totals, c.deep)), c.caption);
}

}  // namespace
}  // namespace vennorick
