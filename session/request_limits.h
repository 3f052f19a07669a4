#pragma once
// How politely a run asks: how many requests one host gets at once, how
// long it rests between them, how a host that refuses is paused, and which
// proxies carry the requests. Plain values: the window keeps them in its
// session, the command line builds them from its options, and a run reads
// them. A source file may set its own per-host figures for a source; these
// are the run's defaults.

#include <string>
#include <vector>

namespace vennorick {

struct RequestLimits {
  int per_host = 6;                // requests under way to one host at most
  int interval_ms = 0;             // least time between two requests to one host; 0: none
  int jitter_ms = 0;               // up to this much is added at random to each interval
  int pauses_until_blocked = 3;    // after this many pauses a source counts as blocked for the run
  int first_pause_ms = 60 * 1000;  // a pause without Retry-After; doubles each time
  int longest_pause_ms = 15 * 60 * 1000;
  std::vector<std::string> proxies;  // "http://user:pw@host:port", "socks5://host:port"; used in turn
};

}  // namespace vennorick
