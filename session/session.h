#pragma once
// Session: the working state a front end shows and a collection run reads:
// the seed list and the source selection. The program owns one and hands
// it to the window, which views it; a run gets its parts passed in.

#include "session/seed_list.h"
#include "session/source_selection.h"

namespace vennorick {

struct Session {
  explicit Session(int sources) : sources(sources) {}

  SeedList seeds;
  SourceSelection sources;
};

}  // namespace vennorick
