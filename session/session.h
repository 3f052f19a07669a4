#pragma once
// Session: the working state a front end shows and a collection run reads:
// the seed list, the source selection and the result rows. The program
// owns one and hands it to the window, which views it; a run gets its
// parts passed in. The result rows belong to the window's thread (a run's
// sink hands new rows to that thread).

#include "session/mining_options.h"
#include "session/request_limits.h"
#include "session/result_rows.h"
#include "session/seed_list.h"
#include "session/source_selection.h"

namespace vennorick {

inline MiningOptions window_mining_defaults() {
  MiningOptions options;
  options.max_new_keywords = 10000;
  return options;
}

struct Session {
  explicit Session(int sources) : sources(sources) {}

  SeedList seeds;
  SourceSelection sources;
  ResultRows results;
  // The window's mining settings; a window stops queueing new seeds after
  // 10,000 new keywords unless told otherwise.
  MiningOptions mining = window_mining_defaults();
  // How politely a run asks: per-host limits, pauses, proxies.
  RequestLimits limits;
};

}  // namespace vennorick
