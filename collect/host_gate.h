#pragma once
// HostGate: how politely one collection run asks each host. Made by the
// run's driver for the run and shared by its tasks, it keeps per host (the
// host of a source's address as the catalogue writes it, before any
// VENNORICK_REDIRECT):
//
// - how many requests are under way, at most per_host at once;
// - when the last one started, so that the next starts only after the
//   interval and a random part of the jitter;
// - pauses: an answer that counts as blocked, or of HTTP status 429 or 503,
//   pauses the host for its Retry-After, else first_pause_ms, doubled at
//   each further pause up to longest_pause_ms. A source whose refusals have
//   paused its host pauses_until_blocked times is given up for the rest of
//   the run: its requests are no longer sent but counted as skipped.
//
// A source's own per_host, interval_ms and jitter_ms (source file) stand
// before the run's RequestLimits. A task never waits for a paused host: it
// asks its other sources, and what is left of its keyword is parked here
// (SeedRest) until a pause has ended, when the driver queues it again. Only
// the short waits for a free slot or the end of an interval hold a worker,
// and they end at once on a cut or an abort (RunControl::cut, abort; the
// control wakes the gate).
//
// Threads: every member may be called from any thread of the run.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "collect/source_catalogue.h"
#include "session/request_limits.h"
#include "text/text.h"

namespace vennorick {

class RunControl;

// What an answer says to the gate.
struct HostAnswer {
  bool refused = false;  // blocked, or HTTP status 429 or 503: the host is to pause
  std::optional<std::chrono::milliseconds> retry_after;
};

// A Retry-After value: delay-seconds ("120") or an HTTP date (IMF-fixdate,
// RFC 850 or asctime form), as the time from now; a date in the past is 0.
// Nothing for anything else.
std::optional<std::chrono::milliseconds> parse_retry_after(std::string_view value,
                                                           std::chrono::system_clock::time_point now);

// What is left to ask for one keyword once only paused hosts remain.
struct SeedRest {
  Text keyword;
  int level = 1;
  std::vector<int> sources;  // catalogue places (0-based), in catalogue order
};

class HostGate {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Entry {
    go,        // the request may start now; the caller calls leave() after it
    wait,      // the host has no free slot, or its interval has not passed (see ready_at)
    paused,    // the host is paused
    given_up,  // the source counts as blocked for the run: its request is not sent
  };
  enum class Verdict {
    go_on,      // the answer refused nothing
    ask_later,  // refused: the host pauses and the keyword is asked again after the pause
    given_up,   // refused, and the source is now (or was already) given up
  };
  // A request under way: its host and the host's pause round when it began.
  struct Ticket {
    int host = -1;
    std::uint64_t round = 0;
  };

  // sources: the catalogue of the run (all_sources()); its places index
  // every call. control receives the pauses, the paused-until times and
  // the give-ups.
  HostGate(const RequestLimits& limits, std::span<const SuggestionSource> sources, RunControl& control);
  HostGate(const HostGate&) = delete;
  HostGate& operator=(const HostGate&) = delete;

  // Takes a slot of source's host for a request, without waiting. With
  // wait, ready_at is when the interval ends (Clock::time_point::max() when
  // only another request's end can free a slot).
  Entry enter(int source, Ticket& ticket, Clock::time_point& ready_at);
  // A second attempt under the slot the ticket holds: waits for no slot,
  // only for the interval and any pause begun since.
  Entry again(int source, const Ticket& ticket, Clock::time_point& ready_at);
  // An attempt under the ticket has been answered (or failed).
  Verdict answered(int source, const Ticket& ticket, const HostAnswer& answer);
  // Frees the ticket's slot.
  void leave(const Ticket& ticket);

  // Counts the leave()s of the hosts of these sources; a waiter reads it
  // before it looks at them, so that a slot freed between its look and its
  // wait is not lost.
  std::uint64_t changes(std::span<const int> sources) const;
  // Waits until a leave() of one of these sources' hosts has moved the
  // count on from seen, until `until`, or a cut or an abort. Only such a
  // leave wakes the waiter: a busy run's other hosts do not.
  void wait(Clock::time_point until, std::span<const int> sources, std::uint64_t seen);
  // Wakes every waiter to look at the run's flags (RunControl on a stop,
  // cut or abort).
  void wake();

  // Keeps a keyword's rest until one of its hosts' pauses has ended (or
  // one of its sources has been given up, so that its skip is counted).
  void park(SeedRest rest);
  bool has_parked() const { return parked_count_.load() > 0; }
  // The parked rests due at now, at most `most`, in the order they came.
  std::vector<SeedRest> take_due(Clock::time_point now, std::size_t most);
  // When the first parked rest may become due (max when none is parked).
  Clock::time_point next_due() const;

  bool pauses_on() const { return limits_.pauses_until_blocked > 0; }

 private:
  struct Host {
    int in_flight = 0;
    Clock::time_point last_start{};
    double jitter_share = 0;  // drawn at each start: the share of the jitter the next request waits
    Clock::time_point paused_until{};
    int pauses = 0;           // pauses so far, for the doubling
    std::uint64_t round = 0;  // goes up at each pause
    std::uint64_t leaves = 0;
    int waiting = 0;  // tasks waiting for a slot of it
    std::vector<int> sources;
  };
  struct SourceLimits {
    int host = 0;
    int per_host = 1;
    Clock::duration interval{};
    Clock::duration jitter{};
    int pauses = 0;  // pauses its refusals began
    bool given_up = false;
  };

  // With the lock held: when source may start a request at now (now itself
  // when it may start at once).
  Clock::time_point interval_end(const SourceLimits& s, const Host& h) const;
  Clock::duration pause_length(const Host& h, const HostAnswer& answer) const;
  // With the lock held: the leaves of the sources' hosts.
  std::uint64_t leaves_of(std::span<const int> sources) const;
  // With the lock held: when a rest is due.
  Clock::time_point due_of(const SeedRest& rest) const;
  void pull_next_due(Clock::time_point due);

  const RequestLimits limits_;
  RunControl& control_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Host> hosts_;
  std::vector<SourceLimits> sources_;
  std::mt19937 random_;
  std::list<SeedRest> parked_;
  std::atomic<int> parked_count_{0};
  std::atomic<Clock::rep> next_due_{0};
};

}  // namespace vennorick
