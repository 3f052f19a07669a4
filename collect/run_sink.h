#pragma once
// RunSink: how a collection run reports to its front end. A run never
// waits on the front end's thread: the window's sink posts what it is told
// to the GUI thread, the command line's writes rows to its output.

#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vennorick {

struct SuggestionSource;

// One source's counts in a run so far, by catalogue place.
struct SourceStats {
  long long requests = 0;     // attempts sent
  long long answered = 0;     // attempts that brought an answer (any HTTP status)
  long long usable = 0;       // seeds whose last answer was usable (marker found, or JSON)
  long long suggestions = 0;  // suggestions cut and cleaned
  long long recorded = 0;     // new keywords recorded
  long long no_connection = 0;
  long long timed_out = 0;
  long long http_errors = 0;  // answers of HTTP status 400 or above, not blocked
  long long too_large = 0;
  long long blocked = 0;  // HTTP 403/429, a captcha page or a redirect to one
  long long other_failures = 0;
  long long pauses = 0;        // times its host was paused after a refusal
  long long skipped = 0;       // requests not sent because the source counts as blocked
  bool paused = false;         // its host is paused now
  bool given_up = false;       // blocked for the rest of the run
  long long milliseconds = 0;  // time spent asking, summed over the workers
  long last_status = 0;        // HTTP status of the last answer; 0 before any

  long long failed() const { return no_connection + timed_out + too_large + other_failures; }
};

// One proxy's counts in a run so far, in the order of the run's list
// (RequestLimits::proxies).
struct ProxyStats {
  std::string address;      // as listed, the password masked ("http://user:***@host:port")
  long long requests = 0;   // requests sent through it
  long long failures = 0;   // of them, failed at the proxy (not reached, login or handshake refused)
  long long set_aside = 0;  // times it was set aside after such a failure
  bool aside = false;       // set aside now
};

// The counts of a run so far. Requests are attempts: a source is asked a
// second time when its first answer is not usable.
struct RunTotals {
  int level = 1;           // the level being asked (1: the seeds and their modifiers)
  int seeds_all = 0;       // keywords to ask at this level so far
  int seeds_done = 0;      // of them, asked
  long long found = 0;     // new keywords recorded
  long long requests = 0;  // attempts sent
  long long answered = 0;  // attempts that brought an answer (any HTTP status)
  long long no_connection = 0;
  long long timed_out = 0;
  long long too_large = 0;
  long long other_failures = 0;  // cut off or any other transfer error
  long long filtered = 0;        // suggestions the filters dropped
  // Per source, indexed by catalogue place (source order - 1); as many as
  // the catalogue had when the run's control was made.
  std::vector<SourceStats> sources;
  // Per proxy of the run, in list order; empty for a run without proxies.
  // A request that failed at its proxy is made again through the next one
  // and counted here only, not in the counts above.
  std::vector<ProxyStats> proxies;
  // Requests not sent because every proxy was set aside; each is also
  // counted above as a request of its source that got no connection.
  long long no_proxy_left = 0;

  long long failed() const { return no_connection + timed_out + too_large + other_failures; }
};

// One source's new keywords for one asked keyword, in answer order.
struct RecordedRows {
  const std::vector<Text>& keywords;
  const SuggestionSource& source;
  const Text& source_label;  // GBK
  const Text& seed;          // the keyword that was asked
  int level = 1;             // the level it was asked at
};

class RunSink {
 public:
  virtual ~RunSink() = default;
  // Called with the result-list lock held, so batches arrive in the order
  // they were recorded and each stands together. Must not wait on another
  // thread.
  virtual void rows_recorded(const RecordedRows& rows) = 0;
  // On the thread that drives the run, a few times a second while the
  // counts change.
  virtual void progress(const RunTotals& totals) {}
  // On the driving thread, once, after the last task has ended. closing is
  // true when the run was ended because its front end is going away.
  virtual void run_ended(const RunTotals& totals, bool closing) {}
};

}  // namespace vennorick
