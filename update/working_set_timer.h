#pragma once
// The tick of the window's timer 时钟1: hands memory the program has freed
// back to the system, then waits another ten seconds. Runs on the window's
// thread.

#include "port/window_port.h"

namespace vennorick {

inline constexpr int working_set_timer_period_ms = 10000;

void trim_working_set_tick(WindowPort& window);

}  // namespace vennorick
