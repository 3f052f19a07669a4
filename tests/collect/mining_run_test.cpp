// Mining in depth through the real run against the loopback services: a
// known suggestion graph asked at depths 1 to 3, each keyword asked once,
// the cap on new keywords, a stop during level 2, the requests each
// modifier list and position makes, and the filters.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collect/collection_run.h"
#include "tests/collect/run_setup.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;

// Records what a run hands over: keyword -> (level, asked keyword).
class RecordingSink final : public RunSink {
 public:
  void rows_recorded(const RecordedRows& rows) override {
    std::lock_guard hold(mutex_);
    for (const Text& k : rows.keywords) found[utf8_from_gbk(k)] = {rows.level, utf8_from_gbk(rows.seed)};
  }
  std::map<std::string, std::pair<int, std::string>> found;

 private:
  std::mutex mutex_;
};

// The graph: every keyword's suggestions; a keyword not listed has none.
const std::map<std::string, std::vector<std::string>> graph = {
    {"a", {"a1", "a2"}},   {"a1", {"a11", "a"}},  // "a" is the seed: listed (seeds are not keywords), never asked again
    {"a2", {"a21", "a1"}},                        // "a1" is known by then
    {"a11", {"a111"}},     {"a21", {"a211", "a111"}},
};

struct MiningSetup : test::RunSetup {
  RecordingSink recorder;
  MiningSetup() {
    tick_only({1});
    services.set_suggester([](int, const std::string& seed, int) {
      auto it = graph.find(seed);
      return it == graph.end() ? std::vector<std::string>{} : it->second;
    });
  }
  CollectionInput input(const MiningOptions& mining) {
    CollectionInput in = context();
    in.mining = mining;
    return CollectionInput{in.seeds, in.sources, in.keywords, in.result_list_lock, recorder, {}, mining};
  }
  std::multiset<std::string> asked() const {
    std::multiset<std::string> seeds;
    for (const auto& r : services.requests_for(1)) seeds.insert(r.seed);
    return seeds;
  }
};

TEST(MiningRun, KeywordsAndTheirLevelsAtDepthsOneToThree) {
  struct Case {
    int depth;
    std::map<std::string, int> levels;
  };
  const Case cases[] = {
      {1, {{"a1", 1}, {"a2", 1}}},
      {2, {{"a1", 1}, {"a2", 1}, {"a11", 2}, {"a", 2}, {"a21", 2}}},
      {3, {{"a1", 1}, {"a2", 1}, {"a11", 2}, {"a", 2}, {"a21", 2}, {"a111", 3}, {"a211", 3}}},
  };
  for (const Case& c : cases) {
    MiningSetup s;
    test::add_seeds(s.window, {"a"});
    MiningOptions mining;
    mining.depth = c.depth;
    RunControl control;
    run_collection(s.input(mining), control);

    std::map<std::string, int> levels;
    for (const auto& [keyword, where] : s.recorder.found) levels[keyword] = where.first;
    EXPECT_EQ(levels, c.levels) << "depth " << c.depth;
    // Each keyword asked once; the seed column names the keyword asked.
    const std::multiset<std::string> asked = s.asked();
    for (const std::string& k : asked) EXPECT_EQ(asked.count(k), 1u) << k << " at depth " << c.depth;
    if (c.depth == 3) {
      EXPECT_EQ(asked, (std::multiset<std::string>{"a", "a1", "a2", "a11", "a21"}));
      EXPECT_EQ(s.recorder.found.at("a211").second, "a21");
    }
  }
}

TEST(MiningRun, TheCapStopsQueueingNewKeywords) {
  MiningSetup s;
  test::add_seeds(s.window, {"a"});
  MiningOptions mining;
  mining.depth = 3;
  mining.max_new_keywords = 2;  // reached by level 1 alone
  RunControl control;
  run_collection(s.input(mining), control);
  EXPECT_EQ(s.asked(), std::multiset<std::string>{"a"});
  EXPECT_EQ(s.recorder.found.size(), 2u);
}

TEST(MiningRun, StopDuringLevelTwoEndsTheRun) {
  MiningSetup s;
  test::add_seeds(s.window, {"a"});
  MiningOptions mining;
  mining.depth = 3;
  RunControl control;
  std::atomic<bool> stopped{false};
  s.services.set_request_hook([&](const test::ServiceRequest& r) {
    if (r.seed == "a1" && !stopped.exchange(true)) control.request_stop();
  });
  run_collection(s.input(mining), control);
  const std::multiset<std::string> asked = s.asked();
  EXPECT_EQ(asked.count("a11"), 0u) << "level 3 was asked after the stop";
  EXPECT_EQ(asked.count("a21"), 0u);
  EXPECT_TRUE(stopped.load());
}

TEST(MiningRun, EachModifierListAndPositionMakesItsRequests) {
  struct Case {
    const char* name;
    ModifierPosition position;
    bool every_level;
    int depth;
    std::multiset<std::string> asked;
  };
  const Case cases[] = {
      {"suffix", ModifierPosition::suffix, false, 1, {"b", "b x", "b y"}},
      {"prefix", ModifierPosition::prefix, false, 1, {"b", "x b", "y b"}},
      {"both", ModifierPosition::both, false, 1, {"b", "b x", "x b", "b y", "y b"}},
      // Found keywords are modified only when asked for at every level.
      {"level 1 only", ModifierPosition::suffix, false, 2, {"b", "b x", "b y", "b1"}},
      {"every level", ModifierPosition::suffix, true, 2, {"b", "b x", "b y", "b1", "b1 x", "b1 y"}},
  };
  for (const Case& c : cases) {
    MiningSetup s;
    s.services.set_suggester([](int, const std::string& seed, int) {
      return seed == "b" ? std::vector<std::string>{"b1"} : std::vector<std::string>{};
    });
    test::add_seeds(s.window, {"b"});
    MiningOptions mining;
    mining.depth = c.depth;
    ModifierList list;
    list.modifiers = {"x", "y"};
    list.blank = true;
    mining.modifiers = {list};
    mining.position = c.position;
    mining.modifiers_every_level = c.every_level;
    RunControl control;
    run_collection(s.input(mining), control);
    EXPECT_EQ(s.asked(), c.asked) << c.name;
  }
}

TEST(MiningRun, FiltersDropKeywordsBeforeTheyAreRecordedOrAsked) {
  MiningSetup s;
  test::add_seeds(s.window, {"a"});
  MiningOptions mining;
  mining.depth = 3;
  mining.filter.exclude = {"2"};
  RunControl control;
  run_collection(s.input(mining), control);
  std::set<std::string> found;
  for (const auto& [keyword, where] : s.recorder.found) found.insert(keyword);
  EXPECT_EQ(found, (std::set<std::string>{"a1", "a11", "a", "a111"}));
  EXPECT_EQ(s.asked(), (std::multiset<std::string>{"a", "a1", "a11"}));
  EXPECT_EQ(control.totals().filtered, 1) << "a2 is dropped once; a21 and a211 are never offered";
}

}  // namespace
}  // namespace vennorick
