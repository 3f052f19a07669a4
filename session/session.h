#pragma once
// Session: the working state a front end shows and a collection run reads:
// the seed list, the source selection and the result rows. The program
// owns one and hands it to the window, which views it; a run gets its
// parts passed in. The result rows belong to the window's thread (a run's
// sink hands new rows to that thread).

#include "session/result_rows.h"
#include "session/seed_list.h"
#include "session/source_selection.h"

namespace vennorick {

struct Session {
  explicit Session(int sources) : sources(sources) {}

  SeedList seeds;
  SourceSelection sources;
  ResultRows results;
};

}  // namespace vennorick
