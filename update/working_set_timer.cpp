/*
 * Each tick stops the timer, trims freed heap memory, then restarts it.
 */
#include "update/working_set_timer.h"

#include <malloc.h>

namespace vennorick {

void trim_working_set_tick(WindowPort& window) {
  window.set_timer_period(0);
  ::malloc_trim(0);
  window.set_timer_period(working_set_timer_period_ms);
}

}  // namespace vennorick
