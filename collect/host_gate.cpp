/*
 * Keeps one run's per-host request state and its parked keyword rests. The constructor merges
 * sources that share a request host into one Host record. Each request goes through enter(), or
 * again() for a retry under the same slot, then answered(), then leave(). A refusal raises the
 * host's round, so refusals from requests that began before a pause are not counted again, and it
 * sets a paused_until that RunControl learns for every source of that host. Waiters block on one
 * condition variable under the same mutex as the parked list, while the atomic next_due lets
 * take_due() return early without the lock.
 */
#include "collect/host_gate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <string>

#include "collect/run_control.h"

namespace vennorick {

namespace {

using Clock = HostGate::Clock;
using std::chrono::milliseconds;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Succeeds only when from_chars consumes the whole view; an empty view, trailing characters such
// as "12a", or a value beyond int give nothing.
std::optional<int> whole_number(std::string_view digits) {
  int n = 0;
  auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || at != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" or
// "Sun Nov  6 08:49:37 1994" (RFC 9110 section 5.6.7), as a time.
std::optional<std::chrono::system_clock::time_point> http_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  // Splits on spaces, tabs, commas and hyphens so all three forms yield one token stream; "Sunday,
  // 06-Nov-94 08:49:37 GMT" gives Sunday, 06, Nov, 94, 08:49:37, GMT.
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '-' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '-' && text[i] != '\t') ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  // An hour of -1 records that no time token was seen.
  int month = 0, hour = -1, minute = -1, second = -1;
  std::vector<int> numbers;  // the day, then the year, in every form
  for (std::string_view token : tokens) {
    if (token.find(':') != std::string_view::npos) {
      // A time token is accepted only in the exact hh:mm:ss shape of eight characters.
      if (token.size() != 8 || token[2] != ':' || token[5] != ':') return std::nullopt;
      auto h = whole_number(token.substr(0, 2)), m = whole_number(token.substr(3, 2)),
           s = whole_number(token.substr(6, 2));
      if (!h || !m || !s) return std::nullopt;
      hour = *h, minute = *m, second = *s;
    } else if (is_digit(token[0])) {
      auto n = whole_number(token);
      if (!n) return std::nullopt;
      numbers.push_back(*n);
    } else if (token.size() == 3 && month == 0) {
      std::string lower(token);
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      for (std::size_t m = 0; m < months.size(); ++m) {
        if (lower == months[m]) month = static_cast<int>(m) + 1;
      }
    }
  }
  // Needs a month, a time and exactly two numbers; a third number or a missing year gives nothing.
  if (month == 0 || hour < 0 || numbers.size() != 2) return std::nullopt;
  int year = numbers[1];
  // A two-digit year below 70 counts as 20xx and any other as 19xx: 94 gives 1994 and 25 gives
  // 2025.
  if (year < 100) year += year < 70 ? 2000 : 1900;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(numbers[0]))};
  // date.ok() refuses days such as 31 Feb, and a second of 60 is allowed for a leap second.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

}  // namespace

std::optional<milliseconds> parse_retry_after(std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  // Delay-seconds must be digits only, so "120" gives 120000 ms, while "+120" or "1.5" fall
  // through to the date parser and fail there.
  if (std::all_of(value.begin(), value.end(), is_digit)) {
    // Beyond a day it is a day: the pause is bounded by longest_pause_ms anyway.
    if (value.size() > 6) return std::chrono::duration_cast<milliseconds>(std::chrono::hours(24));
    // With at most six digits the value fits in int, so whole_number cannot fail here.
    return std::chrono::duration_cast<milliseconds>(std::chrono::seconds(*whole_number(value)));
  }
  const auto date = http_date(value);
  if (!date) return std::nullopt;
  // A date at or before now means no pause at all.
  if (*date <= now) return milliseconds(0);
  return std::chrono::duration_cast<milliseconds>(*date - now);
}

HostGate::HostGate(const RequestLimits& limits, std::span<const SuggestionSource> sources, RunControl& control)
    : limits_(limits), control_(control), random_(std::random_device{}()) {
  std::map<std::string, int, std::less<>> host_places;
  sources_.resize(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const SuggestionSource& source = sources[i];
    // Hosts are numbered in order of first appearance; sources on hosts a, b, a give host indices
    // 0, 1, 0, and host 0 lists sources 0 and 2.
    auto [at, added] = host_places.try_emplace(source.request_host, static_cast<int>(hosts_.size()));
    if (added) hosts_.emplace_back();
    SourceLimits& s = sources_[i];
    s.host = at->second;
    hosts_[static_cast<std::size_t>(s.host)].sources.push_back(static_cast<int>(i));
    // A source's own per_host counts when positive, and its interval and jitter when zero or more;
    // otherwise the run's limits apply. per_host is kept at least 1 and the durations at least 0.
    s.per_host = std::max(1, source.per_host > 0 ? source.per_host : limits.per_host);
    s.interval = milliseconds(std::max(0, source.interval_ms >= 0 ? source.interval_ms : limits.interval_ms));
    s.jitter = milliseconds(std::max(0, source.jitter_ms >= 0 ? source.jitter_ms : limits.jitter_ms));
  }
  // Max means nothing is parked, so take_due() returns at once until a park() lowers it.
  next_due_.store(Clock::time_point::max().time_since_epoch().count());
}

Clock::time_point HostGate::interval_end(const SourceLimits& s, const Host& h) const {
  // With neither an interval nor jitter, min lets any now pass.
  if (s.interval.count() == 0 && s.jitter.count() == 0) return Clock::time_point::min();
  const auto jitter = std::chrono::duration_cast<Clock::duration>(s.jitter * h.jitter_share);
  // The host's last start plus the interval plus the drawn share of the jitter: an interval of
  // 1000 ms, a jitter of 400 ms and a share of 0.25 give last_start + 1100 ms.
  return h.last_start + s.interval + jitter;
}

HostGate::Entry HostGate::enter(int source, Ticket& ticket, Clock::time_point& ready_at) {
  const Clock::time_point now = Clock::now();
  std::lock_guard hold(mutex_);
  const SourceLimits& s = sources_[static_cast<std::size_t>(source)];
  // The checks run in order: given up, paused, no free slot, interval not over. Only when all of
  // them pass is the slot taken and the start recorded.
  if (s.given_up) return Entry::given_up;
  Host& h = hosts_[static_cast<std::size_t>(s.host)];
  // No ready_at is set for a pause: the caller parks the keyword instead of waiting.
  if (now < h.paused_until) return Entry::paused;
  if (h.in_flight >= s.per_host) {
    // Max, because only a leave() can free a slot, not the passing of time.
    ready_at = Clock::time_point::max();
    return Entry::wait;
  }
  const Clock::time_point end = interval_end(s, h);
  if (now < end) {
    ready_at = end;
    return Entry::wait;
  }
  ++h.in_flight;
  h.last_start = now;
  // A new share is drawn only when this source has jitter, so the next request's wait varies from
  // start to start.
  if (s.jitter.count() > 0) h.jitter_share = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
  ticket.host = s.host;
  // The ticket keeps the round so that answered() and again() can tell whether a pause began after
  // this start.
  ticket.round = h.round;
  return Entry::go;
}

HostGate::Entry HostGate::again(int source, const Ticket& ticket, Clock::time_point& ready_at) {
  const Clock::time_point now = Clock::now();
  std::lock_guard hold(mutex_);
  const SourceLimits& s = sources_[static_cast<std::size_t>(source)];
  if (s.given_up) return Entry::given_up;
  Host& h = hosts_[static_cast<std::size_t>(ticket.host)];
  // No slot is checked or taken, since the ticket already holds one. A round other than the
  // ticket's means a pause began since, and that answers paused even when the pause is already
  // over.
  if (now < h.paused_until || h.round != ticket.round) return Entry::paused;
  const Clock::time_point end = interval_end(s, h);
  if (now < end) {
    ready_at = end;
    return Entry::wait;
  }
  h.last_start = now;
  if (s.jitter.count() > 0) h.jitter_share = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
  return Entry::go;
}

Clock::duration HostGate::pause_length(const Host& h, const HostAnswer& answer) const {
  const milliseconds longest(std::max(0, limits_.longest_pause_ms));
  // A Retry-After wins, clamped to 0..longest_pause_ms.
  if (answer.retry_after) return std::clamp(*answer.retry_after, milliseconds(0), longest);
  // first_pause_ms, doubled at each pause of the host before this one.
  long long ms = std::max(0, limits_.first_pause_ms);
  // answered() has already counted this pause, so the first pause doubles nothing. With a first
  // pause of 1000 ms and a longest of 60000 ms, the third pause gives 4000 ms, and the loop stops
  // once the value passes longest.
  for (int i = 1; i < h.pauses && ms < longest.count(); ++i) ms *= 2;
  return std::min(milliseconds(ms), longest);
}

HostGate::Verdict HostGate::answered(int source, const Ticket& ticket, const HostAnswer& answer) {
  // Returns go_on without taking the lock when nothing was refused or pauses are off
  // (pauses_until_blocked is 0 or less).
  if (!answer.refused || !pauses_on()) return Verdict::go_on;
  const Clock::time_point now = Clock::now();
  bool woke_rests = false;
  Verdict verdict = Verdict::ask_later;
  {
    std::lock_guard hold(mutex_);
    SourceLimits& s = sources_[static_cast<std::size_t>(source)];
    Host& h = hosts_[static_cast<std::size_t>(ticket.host)];
    // A pause begun since this request went covers its refusal too: the
    // requests under way when a host starts refusing count once.
    if (h.round == ticket.round) {
      // Raising the round makes every other ticket of this host stale, so their refusals skip this
      // block and their again() calls answer paused.
      ++h.round;
      ++h.pauses;
      // max keeps an earlier, longer pause from being shortened.
      h.paused_until = std::max(h.paused_until, now + pause_length(h, answer));
      for (int other : h.sources) control_.set_paused_until(other, h.paused_until);
      if (!s.given_up) {
        ++s.pauses;
        control_.count_pause(source);
        // With pauses_until_blocked 3, the third pause begun by this source's own refusals gives
        // it up.
        if (s.pauses >= limits_.pauses_until_blocked) {
          s.given_up = true;
          control_.set_given_up(source);
          woke_rests = true;
        }
      }
    }
    // Reports given_up even for a stale ticket when the source was given up before.
    if (s.given_up) verdict = Verdict::given_up;
  }
  // Rests waiting for the source are now due: their skips are counted
  // without waiting for the pause to end.
  if (woke_rests) pull_next_due(Clock::time_point::min());
  return verdict;
}

void HostGate::leave(const Ticket& ticket) {
  bool wake_waiters = false;
  {
    std::lock_guard hold(mutex_);
    Host& h = hosts_[static_cast<std::size_t>(ticket.host)];
    // The leaves counter only grows, so a waiter that read changes() before deciding to wait sees
    // that it moved. The notify happens outside the lock and only when some task waits on this
    // host.
    --h.in_flight;
    ++h.leaves;
    wake_waiters = h.waiting > 0;
  }
  if (wake_waiters) changed_.notify_all();
}

std::uint64_t HostGate::leaves_of(std::span<const int> sources) const {
  std::uint64_t sum = 0;
  // A host shared by several of the sources is summed once per source; the sum is only compared
  // with an earlier sum over the same sources.
  for (int source : sources)
    sum += hosts_[static_cast<std::size_t>(sources_[static_cast<std::size_t>(source)].host)].leaves;
  return sum;
}

std::uint64_t HostGate::changes(std::span<const int> sources) const {
  std::lock_guard hold(mutex_);
  return leaves_of(sources);
}

void HostGate::wait(Clock::time_point until, std::span<const int> sources, std::uint64_t seen) {
  std::unique_lock hold(mutex_);
  auto done = [&] { return leaves_of(sources) != seen || control_.cut.load() || control_.abort.load(); };
  // Returns at once if the count has moved or a cut or an abort is set.
  if (done()) return;
  // Marking each source's host as waited on is what makes leave() notify. The counts are undone
  // after the wait by the same loop, so a host listed twice goes up and down by two.
  for (int source : sources)
    ++hosts_[static_cast<std::size_t>(sources_[static_cast<std::size_t>(source)].host)].waiting;
  if (until == Clock::time_point::max()) {
    changed_.wait(hold, done);
  } else {
    changed_.wait_until(hold, until, done);
  }
  for (int source : sources)
    --hosts_[static_cast<std::size_t>(sources_[static_cast<std::size_t>(source)].host)].waiting;
}

void HostGate::wake() {
  { std::lock_guard hold(mutex_); }
  changed_.notify_all();
}

Clock::time_point HostGate::due_of(const SeedRest& rest) const {
  Clock::time_point due = Clock::time_point::max();
  for (int source : rest.sources) {
    const SourceLimits& s = sources_[static_cast<std::size_t>(source)];
    // A given-up source makes the rest due at once, so its skip is counted without waiting.
    if (s.given_up) return Clock::time_point::min();
    // Otherwise the rest is due at the earliest paused_until among its sources' hosts.
    due = std::min(due, hosts_[static_cast<std::size_t>(s.host)].paused_until);
  }
  return due;
}

void HostGate::pull_next_due(Clock::time_point due) {
  const Clock::rep wanted = due.time_since_epoch().count();
  Clock::rep now_due = next_due_.load();
  // Only ever lowers next_due. A failed exchange reloads now_due, and the loop ends once the
  // stored value is at or below the wanted one.
  while (wanted < now_due && !next_due_.compare_exchange_weak(now_due, wanted)) {
  }
}

void HostGate::park(SeedRest rest) {
  Clock::time_point due;
  {
    std::lock_guard hold(mutex_);
    // The due time is read under the lock; next_due is lowered after the lock is released.
    due = due_of(rest);
    parked_.push_back(std::move(rest));
    parked_count_.fetch_add(1);
  }
  pull_next_due(due);
}

Clock::time_point HostGate::next_due() const { return Clock::time_point(Clock::duration(next_due_.load())); }

std::vector<SeedRest> HostGate::take_due(Clock::time_point now, std::size_t most) {
  std::vector<SeedRest> due;
  // Fast exit without the lock when nothing is parked, nothing can be due yet, or nothing is
  // wanted.
  if (!has_parked() || now < next_due() || most == 0) return due;
  std::lock_guard hold(mutex_);
  Clock::time_point next = Clock::time_point::max();
  // Walks the list in arrival order and takes due rests up to most. A due rest beyond that limit
  // stays parked and counts toward next, so it is found on the next call.
  for (auto at = parked_.begin(); at != parked_.end();) {
    const Clock::time_point when = due_of(*at);
    if (when <= now && due.size() < most) {
      due.push_back(std::move(*at));
      at = parked_.erase(at);
      parked_count_.fetch_sub(1);
    } else {
      next = std::min(next, when);
      ++at;
    }
  }
  // Under the lock, so that a park() meanwhile cannot be lost; the store may
  // only lower it below what a concurrent give-up asked.
  next_due_.store(next.time_since_epoch().count());
  return due;
}

}  // namespace vennorick
