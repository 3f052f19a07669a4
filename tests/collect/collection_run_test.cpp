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

  // One host may take every worker here: the test is about the queue.
  CollectionInput input = s.context();
  input.limits.per_host = 30;
  std::thread driver([&] { run_collection(input, control); });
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

// A sink that keeps the end of the run and lets a test wait for it.
class EndSink final : public RunSink {
 public:
  void rows_recorded(const RecordedRows&) override {}
  void run_ended(const RunTotals& totals, bool closing) override {
    {
      std::lock_guard hold(mutex_);
      ends_.push_back({totals, closing});
    }
    changed_.notify_all();
  }
  bool wait_for_end(std::chrono::milliseconds timeout) {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, timeout, [&] { return !ends_.empty(); });
  }
  std::vector<std::pair<RunTotals, bool>> ends() {
    std::lock_guard hold(mutex_);
    return ends_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<RunTotals, bool>> ends_;
};

// Services that never answer hold every worker in a request. A stop gives
// the running seeds the grace (short here), then cuts their requests off:
// the run ends as a stop, each running seed counted done with its one cut
// attempt as a failure, and no further source or attempt is asked.
TEST(CollectionRun, AStopEndsARunWhoseServicesNeverAnswer) {
  RunSetup s;
  s.tick_only({1, 3});
  s.services.set_mode(0, ServiceMode::never);
  test::add_seeds(s.window, test::numbered_seeds(60));
  EndSink sink;
  CollectionInput input = s.context();
  CollectionInput mine{input.seeds, input.sources, input.keywords, input.result_list_lock, sink, {}};
  mine.limits.per_host = 30;  // every worker inside a request to one host
  RunControl control;
  RunLimits limits;
  limits.stop_grace = 200ms;

  std::thread driver([&] { run_collection(mine, control, limits); });
  EXPECT_TRUE(s.services.wait_for_requests(30, 30s));  // every worker is inside a request
  control.request_stop();
  // Far beyond the grace; without the cut-off the run would wait for the
  // services until the safety stop below.
  const bool ended = sink.wait_for_end(60s);
  if (!ended) s.services.stop();
  driver.join();
  ASSERT_TRUE(ended) << "the stopped run did not end";

  const auto ends = sink.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_FALSE(ends[0].second) << "a stop is not a close";
  const RunTotals& totals = ends[0].first;
  EXPECT_EQ(totals.seeds_done, 30);
  EXPECT_EQ(totals.requests, 30);
  EXPECT_EQ(totals.answered, 0);
  EXPECT_EQ(totals.other_failures, 30) << "each cut attempt counts as cut off";
  EXPECT_EQ(s.services.request_count(1), 30);
  EXPECT_EQ(s.services.request_count(3), 0) << "a cut seed asked a further source";
  EXPECT_TRUE(control.cut.load());
  EXPECT_FALSE(control.abort.load());

  // The next run is not cut off: its requests go out and are answered.
  s.services.set_mode(0, ServiceMode::normal);
  EndSink next_sink;
  CollectionInput next{input.seeds, input.sources, input.keywords, input.result_list_lock, next_sink, {}};
  next.limits.per_host = 30;
  run_collection(next, control, limits);
  ASSERT_TRUE(next_sink.wait_for_end(60s));
  EXPECT_EQ(next_sink.ends()[0].first.answered, 2 * 60);
}

// Each attempt of a task has a deadline (short here): a service that
// trickles its answer for ever costs one deadline per attempt, and the run
// ends by itself.
TEST(CollectionRun, AnAttemptEndsAtItsDeadlineWhileTheServiceTricklesOn) {
  test::LoopbackServer trickle([](const test::LoopbackRequest&) {
    test::LoopbackReply reply(200, "window.baidu.sug({q:\"x\",p:false,s:[\"x1\"]});");
    reply.trickle_pause = 50ms;
    reply.trickle_piece = 1;
    reply.trickle_endless = true;
    return reply;
  });
  RunSetup s;
  // After the services' own, which it overrides for its lifetime.
  test::ScopedRedirect redirect(trickle.base_url());
  s.tick_only({1});
  test::add_seeds(s.window, {"seed"});
  EndSink sink;
  CollectionInput input = s.context();
  CollectionInput mine{input.seeds, input.sources, input.keywords, input.result_list_lock, sink, {}};
  RunControl control;
  RunLimits limits;
  limits.attempt_deadline = 300ms;

  std::thread driver([&] { run_collection(mine, control, limits); });
  const bool ended = sink.wait_for_end(60s);
  if (!ended) trickle.stop();
  driver.join();
  ASSERT_TRUE(ended) << "the run waited for the trickle until the server was stopped";
  const RunTotals totals = sink.ends()[0].first;
  EXPECT_EQ(totals.seeds_done, 1);
  EXPECT_EQ(totals.requests, 2);
  EXPECT_EQ(totals.timed_out, 2);
  EXPECT_TRUE(trickle.wait_for_departures(2, 30s));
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
