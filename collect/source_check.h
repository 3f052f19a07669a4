#pragma once
// Checking sources: each chosen source is asked once for one keyword, and
// the answer is judged. The command line's `sources --check` and the
// window's 检测来源 button both use it.
//
// The status of a check is "ok" (suggestions came), "empty" (a usable
// answer without any), "blocked" (HTTP 403/429 or a captcha page) or
// "failed:REASON" with REASON one of no-connection, timeout, too-large,
// error, http-NNN or unusable (an answer the source's rule cannot read).
//
// Threads: check_sources() asks from a few threads of its own and returns
// when all have ended; SourceCheckJob runs it on a thread of its own so
// that a window never waits for it. Both read the catalogue, which must
// not change meanwhile (source_catalogue.h).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "collect/source_catalogue.h"
#include "net/http_request.h"
#include "text/text.h"

namespace vennorick {

struct SourceCheck {
  int order = 0;       // catalogue place, from 1
  std::string status;  // "ok", "empty", "blocked", "failed:REASON"
  int suggestions = 0;
  long long milliseconds = 0;
};

// The status of one attempt: what counts says of it, how the exchange
// ended, and how many suggestions were cut from its answer.
std::string check_status(const AttemptCounts& counts, const HttpOutcome& outcome, int suggestions);

struct SourceCheckOptions {
  int timeout_ms = 0;  // > 0 bounds each request's waits
  int workers = 8;     // sources asked at once
  // When set, no further source is asked and requests under way are cut
  // off; the sources not checked are left out of the result.
  const std::atomic<bool>* abort = nullptr;
  // Called as each source's check ends, on the thread that made it.
  std::function<void(const SourceCheck&)> on_checked;
};

// Asks every source of orders (catalogue places, from 1) once for seed
// (GBK); results in the order of orders.
std::vector<SourceCheck> check_sources(const std::vector<int>& orders, const Text& seed,
                                       const SourceCheckOptions& options = {});

// A check on a thread of its own, for a front end that must not wait.
class SourceCheckJob {
 public:
  SourceCheckJob() = default;
  // Cuts off a check under way and waits for its thread.
  ~SourceCheckJob();
  SourceCheckJob(const SourceCheckJob&) = delete;
  SourceCheckJob& operator=(const SourceCheckJob&) = delete;

  // Starts checking unless a check is under way (then false). on_checked
  // is called for each source as its check ends, and on_done once after the
  // last, both on the job's threads (not when cancelled).
  bool start(std::vector<int> orders, Text seed, int timeout_ms, std::function<void(const SourceCheck&)> on_checked,
             std::function<void(const std::vector<SourceCheck>&)> on_done);
  bool running() const { return running_.load(); }
  // Cuts off a check under way and waits until its thread has ended.
  void cancel();

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> abort_{false};
};

}  // namespace vennorick
