// The run driver against the loopback services through the in-memory
// window: batches, the bound on waiting tasks, stopping, and how seed rows
// and source boxes are read.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "port/window_form.h"
#include "tests/collect/run_setup.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using test::RunSetup;
using test::ServiceMode;

std::set<std::string> seeds_asked(const test::SuggestionFixture& services, int row) {
  std::set<std::string> seeds;
  for (const auto& r : services.requests_for(row)) seeds.insert(r.seed);
  return seeds;
}

TEST(CollectionRun, QueuesBatchesOfTenInListOrder) {
  RunSetup s;
  test::add_seeds(s.window, test::numbered_seeds(25));
  RunControl control;
  std::vector<std::pair<int, int>> batches;
  control.on_batch = [&](int first, int count, int) { batches.emplace_back(first, count); };

  run_collection(s.context(), control);

  EXPECT_EQ(batches, (std::vector<std::pair<int, int>>{{0, 10}, {10, 10}, {20, 5}}));
  EXPECT_EQ(s.services.request_count(1), 25);
  EXPECT_EQ(seeds_asked(s.services, 1).size(), 25u);
  EXPECT_EQ(s.services.total_requests(), 25) << "only the ticked source is asked";
  EXPECT_EQ(s.window.list_row_count(ListId::超级列表框_长尾关键字), 25 * 4);
  EXPECT_TRUE(s.window.is_enabled(Control::按钮_开始搜索));
  EXPECT_EQ(s.window.text(Control::按钮_开始搜索), gbk("开始搜索"));
  EXPECT_EQ(control.seeds_done.load(), 25);
  EXPECT_EQ(control.found.load(), 100);
}

TEST(CollectionRun, NeverMoreThanFortyTasksWait) {
  RunSetup s;
  s.services.set_mode(1, ServiceMode::late);
  s.services.set_delay(120ms);
  test::add_seeds(s.window, test::numbered_seeds(100));
  RunControl control;
  int peak = 0;
  control.on_batch = [&](int, int, int pending) { peak = std::max(peak, pending); };

  run_collection(s.context(), control);

  EXPECT_LE(peak, 40);
  EXPECT_GT(peak, 30) << "the queue never filled up to the threshold";
  EXPECT_EQ(seeds_asked(s.services, 1).size(), 100u);
}

TEST(CollectionRun, StopWhileTheQueueIsFullDropsWaitingTasks) {
  RunSetup s;
  s.tick_only({1, 3});
  s.services.hold_answers(true);
  test::add_seeds(s.window, test::numbered_seeds(100));
  RunControl control;
  std::mutex m;
  std::condition_variable changed;
  int batches = 0;
  int pending = 0;
  bool draining = false;
  control.on_batch = [&](int, int, int waiting) {
    std::lock_guard hold(m);
    ++batches;
    pending = waiting;
  };
  control.on_draining = [&] {
    {
      std::lock_guard hold(m);
      draining = true;
    }
    changed.notify_all();
  };

  std::thread driver([&] { run_collection(s.context(), control); });
  // Every worker inside a request and the queue filled: 30 running, the
  // rest waiting.
  EXPECT_TRUE(s.services.wait_for_in_flight(30, 10s));
  auto full = [&] {
    std::lock_guard hold(m);
    return pending > 30;
  };
  for (int i = 0; i < 1000 && !full(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(full());
  int batches_at_stop;
  {
    std::lock_guard hold(m);
    batches_at_stop = batches;
  }
  control.request_stop();
  // The answers go out only once the pool drops the waiting tasks, so a
  // worker that finishes its seed cannot start another one.
  {
    std::unique_lock hold(m);
    changed.wait(hold, [&] { return draining; });
  }
  s.services.hold_answers(false);
  driver.join();

  EXPECT_EQ(batches, batches_at_stop) << "a batch was queued after the stop";
  const auto asked = seeds_asked(s.services, 1);
  EXPECT_EQ(asked.size(), 30u) << "waiting tasks must be dropped, only running ones finish";
  // Running tasks finish their seed at every ticked source.
  EXPECT_EQ(seeds_asked(s.services, 3), asked);
  EXPECT_EQ(s.window.list_row_count(ListId::超级列表框_长尾关键字),
            static_cast<int>(asked.size()) * 5);  // 3 shared + 1 per source
  EXPECT_TRUE(s.window.is_enabled(Control::按钮_开始搜索));
  const int total = s.services.total_requests();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(s.services.total_requests(), total) << "a task still ran after the driver returned";
}

TEST(CollectionRun, AStopWhileIdleIsClearedByTheNextRun) {
  RunSetup s;
  test::add_seeds(s.window, test::numbered_seeds(12));
  RunControl control;
  control.request_stop();
  run_collection(s.context(), control);
  EXPECT_EQ(s.services.request_count(1), 12);
  EXPECT_FALSE(control.stop_requested.load());
}

TEST(CollectionRun, SeedRowsAreTakenAsTheyStand) {
  RunSetup s;
  test::add_seeds(s.window, {"a", "", " b ", "c"});
  s.window.list_set_checked(ListId::超级列表框_关键字, 3, false);  // unchecked rows are collected too
  RunControl control;
  run_collection(s.context(), control);

  EXPECT_EQ(seeds_asked(s.services, 1), (std::set<std::string>{"a", " b ", "c"}));
  EXPECT_EQ(s.services.total_requests(), 3) << "an empty seed asks nothing";
  bool blank_seed_listed = false;
  // The seed keeps its blanks; a suggestion loses those at its ends.
  for (const auto& row : test::result_rows(s.window)) blank_seed_listed |= row[3] == " b " && row[1] == "b  价格";
  EXPECT_TRUE(blank_seed_listed);
}

TEST(CollectionRun, StartWithoutSeedsDoesNothing) {
  RunSetup s;
  CollectionRun run([&s]() -> std::optional<CollectionInput> { return s.context(); });
  EXPECT_FALSE(run.start());
  EXPECT_TRUE(s.window.is_enabled(Control::按钮_开始搜索));
  EXPECT_FALSE(run.progress().running);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(s.services.total_requests(), 0);
}

// A box is read when a task reaches its row: a change affects every task
// that reaches the row afterwards and none that has passed it.
TEST(CollectionRun, ABoxChangedDuringARun) {
  RunSetup s;
  s.tick_only({2, 3});
  test::add_seeds(s.window, {"first", "second"});
  std::atomic<bool> once{false};
  s.services.set_request_hook([&](const test::ServiceRequest& r) {
    if (r.row != 3 || r.seed != "first" || once.exchange(true)) return;
    s.window.set_checked(source_box(1), true);   // "first" has passed row 1
    s.window.set_checked(source_box(2), false);  // "first" has asked row 2 already
    s.window.set_checked(source_box(4), true);   // "first" has not reached row 4
  });
  RunLimits one_at_a_time;
  one_at_a_time.workers = 1;
  RunControl control;
  run_collection(s.context(), control, one_at_a_time);

  auto rows_asked = [&](const std::string& seed) {
    std::vector<int> rows;
    for (const auto& r : s.services.requests())
      if (r.seed == seed) rows.push_back(r.row);
    return rows;
  };
  EXPECT_EQ(rows_asked("first"), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(rows_asked("second"), (std::vector<int>{1, 3, 4}));
}

}  // namespace
}  // namespace vennorick
