#pragma once
// SuggestionFixture: the 22 suggestion services, and the 20 of the source
// pack (rows 23 to 42, in catalogue order), on one loopback server.
// It points VENNORICK_REDIRECT at itself for its lifetime, tells the
// services apart by the Host header and the request target, and answers
// each one in that service's own format: JSONP, JSON or HTML, GBK for
// Baidu, Sogou and Dangdang, UTF-8 with "\u" escapes where the service
// escapes. Its table of services is its own, written from what the
// services expect, so a wrong host, path or keyword form in the program
// shows up as an unanswered request.
//
// Per service it can answer normally, late, without the validity marker
// (always or only the first time for a seed), empty, or never. It counts
// and keeps the requests it served.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/loopback_server.h"

namespace vennorick::test {

enum class ServiceMode {
  normal,
  late,            // answers after the fixture's delay
  no_marker,       // answers without the validity marker
  no_marker_once,  // the first answer for a seed lacks the marker, later ones have it
  empty,           // a 200 answer with no body
  never,           // holds the connection and never answers
  server_error,    // HTTP 500 with an HTML page
  captcha,         // the service's anti-robot wall: a redirect to its captcha page, its captcha answer, or 429
};

// One request as a service saw it.
struct ServiceRequest {
  int row = 0;  // 1 to 42; 0 when it matched no service
  std::string method;
  std::string host;
  std::string target;
  std::string referer;  // percent escapes undone (the server's HTTP library decodes header values)
  std::string user_agent;
  std::string content_type;
  std::string body;
  std::string keyword;  // the seed as sent (percent-encoded form)
  std::string seed;     // the seed decoded, UTF-8
  int attempt = 0;      // this seed's request number at this service, from 1
};

class SuggestionFixture {
 public:
  // The suggestions (UTF-8) a service offers for a seed on an attempt.
  using Suggester = std::function<std::vector<std::string>(int row, const std::string& seed, int attempt)>;
  // Called on the server's thread when a request has been identified,
  // before it is answered.
  using RequestHook = std::function<void(const ServiceRequest&)>;

  // Rows 1 to 22 are the check-box services, 23 to 42 the source pack.
  static constexpr int service_rows = 42;

  SuggestionFixture();
  ~SuggestionFixture();
  SuggestionFixture(const SuggestionFixture&) = delete;
  SuggestionFixture& operator=(const SuggestionFixture&) = delete;

  std::string base_url() const;

  void set_suggester(Suggester suggester);
  void set_request_hook(RequestHook hook);
  // row 0: every service.
  void set_mode(int row, ServiceMode mode);
  void set_delay(std::chrono::milliseconds delay);
  // Off: requests are counted but not kept (long benchmark runs).
  void set_keep_requests(bool keep);
  // While held, every answer waits (counted in flight) until released.
  void hold_answers(bool hold);

  int request_count(int row) const;
  int total_requests() const;
  int unmatched_requests() const;
  // Requests being handled right now (a late answer counts while it waits).
  int in_flight() const;
  std::vector<ServiceRequest> requests() const;
  std::vector<ServiceRequest> requests_for(int row) const;
  void clear();
  bool wait_for_requests(int count, std::chrono::milliseconds timeout) const;
  bool wait_for_in_flight(int count, std::chrono::milliseconds timeout) const;

  // Cuts every connection and releases waiting answers.
  void stop();

  // The default offer: three suggestions that every service makes for the
  // seed and one of the service's own.
  static std::vector<std::string> default_suggestions(int row, const std::string& seed);
  // The bytes service row sends for these suggestions (UTF-8 texts in).
  static std::string answer_for(int row, const std::string& seed, const std::vector<std::string>& suggestions);
  // The service's own short name ("baidu" ... "chinaz", "baidu-pc" ... "yandex").
  static std::string service_name(int row);
  // The service's validity marker.
  static std::string marker_of(int row);
  // Every "%" and two hexadecimal digits as the byte they stand for.
  static std::string percent_decode(std::string_view text);

 private:
  LoopbackReply serve(const LoopbackRequest& request);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Suggester suggester_;
  RequestHook hook_;
  ServiceMode modes_[service_rows + 1] = {};
  std::chrono::milliseconds delay_{200};
  bool keep_ = true;
  bool held_ = false;
  bool stopping_ = false;
  std::vector<ServiceRequest> requests_;
  std::map<std::pair<int, std::string>, int> attempts_;
  int counts_[service_rows + 1] = {};
  int total_ = 0;
  int in_flight_ = 0;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<ScopedRedirect> redirect_;
};

}  // namespace vennorick::test
