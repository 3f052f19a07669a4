/*
 * Runs trim_working_set_tick three times on a window that logs each set_timer_period call and
 * checks that every tick stops the timer with 0, then restarts it at 10000.
 */
#include "update/working_set_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/memory_window.h"

namespace vennorick {
namespace {

class TimerLog : public MemoryWindow {
 public:
  void set_timer_period(int ms) override {
    periods.push_back(ms);
    MemoryWindow::set_timer_period(ms);
  }
  std::vector<int> periods;
};

TEST(WorkingSetTimer, EachTickStopsTheTimerAndStartsItAgainWithTenSeconds) {
  TimerLog window;
  for (int tick = 0; tick < 3; ++tick) trim_working_set_tick(window);
  EXPECT_EQ(window.periods, (std::vector<int>{0, 10000, 0, 10000, 0, 10000}));
  EXPECT_EQ(window.timer_period(), 10000);
}

}  // namespace
}  // namespace vennorick
