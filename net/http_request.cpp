#include "net/http_request.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include <curl/curl.h>

#include "text/text_cutter.h"

namespace vennorick {

namespace {

using Clock = std::chrono::steady_clock;

// Time-outs when set_timeouts() was not called: 10 s to resolve the name
// and connect, then 20 s without any data moving ends the transfer. A
// service that accepts and never answers holds a worker for 20 s at most.
constexpr long kDefaultConnectTimeoutMs = 10000;
constexpr long kDefaultIdleTimeoutMs = 20000;
// The whole exchange: a service trickling a byte now and then never stalls
// for long, so the idle limit alone would let it hold a worker for ever.
constexpr long kDefaultDeadlineMs = 15000;
// Larger answers are not kept: the transfer is cut off and the body is empty.
constexpr std::size_t kMaxBodyBytes = std::size_t{16} << 20;
constexpr long kMaxRedirects = 10;
// How often a transfer under way looks at the abort flags and its clocks.
constexpr long kPollMs = 50;

// Certificate error flags of option 4 and what each one lets pass.
constexpr long long kIgnoreUnknownCa = 0x0100;
constexpr long long kIgnoreWrongUsage = 0x0200;
constexpr long long kIgnoreCommonName = 0x1000;
constexpr long long kIgnoreDateInvalid = 0x2000;
constexpr long long kIgnoreAllCertificateErrors = 0x3300;

constexpr int kOptionCertificateFlags = 4;
constexpr int kOptionEnableRedirects = 6;

std::once_flag global_init_flag;

void ensure_global_init() {
  std::call_once(global_init_flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim_blanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A URL taken apart only as far as the redirect seam needs.
struct UrlParts {
  std::string scheme;     // "http", "https", ... (lower case)
  std::string authority;  // host[:port], without user information
  std::string rest;       // path and query, at least "/"; no fragment
};

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  std::size_t begin = 0;
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    for (char c : url.substr(0, sep)) parts.scheme += ascii_lower(c);
    begin = sep + 3;
  } else {
    parts.scheme = "http";
  }
  std::size_t end = url.find_first_of("/?#", begin);
  std::string_view authority = url.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  parts.authority = std::string(authority);
  std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  parts.rest.assign(rest);
  if (parts.rest.empty() || parts.rest.front() != '/') parts.rest.insert(parts.rest.begin(), '/');
  return parts;
}

// The base address of the test seam, or nothing when it is off. Read at
// every request, so a test can point the program at its own server.
std::optional<std::string> redirect_base() {
  const char* value = std::getenv("VENNORICK_REDIRECT");
  if (!value || !*value) return std::nullopt;
  std::string base(value);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

void http_global_init() { ensure_global_init(); }

struct HttpRequest::State {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;

  // Settings of the object; they hold for every later request.
  long connect_timeout_ms = kDefaultConnectTimeoutMs;
  long idle_timeout_ms = kDefaultIdleTimeoutMs;
  long deadline_ms = kDefaultDeadlineMs;
  bool follow_redirects = true;
  bool verify_peer = true;
  bool verify_host = true;
  std::string proxy;
  const std::atomic<bool>* abort = nullptr;
  const std::atomic<bool>* cut = nullptr;

  // The request between one open() and the next.
  bool opened = false;
  HttpMethod method = HttpMethod::get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;

  // The response of the last send().
  HttpOutcome outcome;
  std::string body;
  std::string header_text;

  // Bookkeeping of the transfer under way.
  bool too_large = false;
  Clock::time_point last_activity;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;

  ~State() {
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
  }

  bool aborted() const {
    return (abort && abort->load(std::memory_order_relaxed)) || (cut && cut->load(std::memory_order_relaxed));
  }

  void set_header(std::string name, std::string value) {
    // A line break would smuggle in further headers; such a header is not set.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
      return;
    for (auto& [n, v] : headers) {
      if (equal_ignoring_case(n, name)) {
        v = std::move(value);
        return;
      }
    }
    headers.emplace_back(std::move(name), std::move(value));
  }

  bool has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equal_ignoring_case(h.first, name); });
  }

  bool perform(const std::string& url, HttpMethod method, const Bytes& payload, bool follow,
               const std::string* host_header);
  HttpFailure failure_of(CURLcode result, bool finished, bool stalled) const;
  void judge_proxy(CURLcode result);
  long response_status() const {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user);
  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);
  static int on_connected(void* user, char*, char*, int, int);
};

size_t HttpRequest::State::on_body(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<State*>(user);
  const size_t n = size * count;
  if (s.body.size() + n > kMaxBodyBytes) {
    s.too_large = true;
    return 0;  // ends the transfer with an error
  }
  s.body.append(data, n);
  s.last_activity = Clock::now();
  return n;
}

// Keeps the header lines of the last response only ("Name: value\r\n"
// each); the status line and the blank line at the end are left out.
size_t HttpRequest::State::on_header(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<State*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  s.last_activity = Clock::now();
  if (line.substr(0, 5) == "HTTP/") {
    s.header_text.clear();
  } else if (line != "\r\n" && line != "\n") {
    s.header_text.append(line);
  }
  return n;
}

int HttpRequest::State::on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& s = *static_cast<State*>(user);
  if (down != s.last_down || up != s.last_up) {
    s.last_down = down;
    s.last_up = up;
    s.last_activity = Clock::now();
  }
  return s.aborted() ? 1 : 0;
}

// Called once the connection is up (new or reused): the idle clock starts
// from here, the connect phase having its own time-out.
int HttpRequest::State::on_connected(void* user, char*, char*, int, int) {
  static_cast<State*>(user)->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

bool HttpRequest::State::perform(const std::string& target, HttpMethod how, const Bytes& payload, bool follow,
                                 const std::string* host_header) {
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Removing a transfer (an abort, a time-out) does not wait for a name
  // lookup that hangs in its resolver thread; that thread is left to end.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // HTTP/1.1 keeps header names as the server writes them, which the
  // header and cookie helpers cut by.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verify_peer ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verify_host ? 2L : 0L);
  // Direct connections unless set_proxy() names a proxy; proxy variables of
  // the environment are not followed.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  // libcurl's own clock for the whole transfer; the poll loop below checks
  // the same deadline, so it holds even while libcurl is not called back.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, deadline_ms);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &State::on_connected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

  const bool with_body = how == HttpMethod::post || !payload.empty();
  if (with_body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.data());
    if (how == HttpMethod::get) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const auto& [name, value] : headers)
    add(value.empty() ? name + ";" : name + ": " + value);  // "Name;" sends an empty header
  if (host_header && !has_header("Host")) add("Host: " + *host_header);
  // libcurl would add these on its own to a request with a body: the
  // form type (only open() decides about it) and a 100-continue wait.
  if (with_body && !has_header("Content-Type")) add("Content-Type:");
  if (with_body && !has_header("Expect")) add("Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  too_large = false;
  bool stalled = false;
  body.clear();
  header_text.clear();
  outcome = HttpOutcome{};
  last_down = last_up = 0;
  last_activity = Clock::now();
  const Clock::time_point deadline = last_activity + std::chrono::milliseconds(deadline_ms);

  // The multi interface lets the wait look at the abort flags, the idle
  // clock and the deadline a few times a second; connections stay in the
  // multi handle's cache for the next request of this object. A request
  // already cut off starts no transfer.
  const bool added = !aborted() && curl_multi_add_handle(multi, easy) == CURLM_OK;
  bool ok = added;
  CURLcode result = CURLE_OK;
  bool done = false;
  while (ok) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      ok = false;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    const Clock::time_point now = Clock::now();
    if (aborted() || now - last_activity > std::chrono::milliseconds(idle_timeout_ms) || now >= deadline) {
      stalled = !aborted();
      ok = false;
      break;
    }
    const long to_deadline = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min({kPollMs, idle_timeout_ms, to_deadline})), nullptr);
  }
  if (added) curl_multi_remove_handle(multi, easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);

  outcome = HttpOutcome{failure_of(result, ok && done, stalled), response_status(), {}};
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  outcome.final_url = effective ? effective : target;
  judge_proxy(result);
  if (!ok || !done || result != CURLE_OK || too_large || outcome.proxy != ProxyFailure::none) {
    body.clear();
    header_text.clear();
    return false;
  }
  return true;
}

HttpFailure HttpRequest::State::failure_of(CURLcode result, bool finished, bool stalled) const {
  if (too_large) return HttpFailure::too_large;
  if (aborted()) return HttpFailure::aborted;
  if (stalled) return HttpFailure::timed_out;
  if (!finished) return HttpFailure::other;
  switch (result) {
    case CURLE_OK:
      return HttpFailure::none;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:  // a SOCKS proxy's refusal, or its word that it could not reach the service
      return HttpFailure::no_connection;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::timed_out;
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR:
      return too_large ? HttpFailure::too_large : HttpFailure::other;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpFailure::aborted;
    default:
      return HttpFailure::other;
  }
}

// Through a proxy: a failure that is the proxy's becomes no_connection with
// outcome.proxy saying how (see ProxyFailure); a CONNECT the proxy answered
// with 5xx is no_connection too (it could not reach the service).
void HttpRequest::State::judge_proxy(CURLcode result) {
  if (proxy.empty() || outcome.failure == HttpFailure::aborted || outcome.failure == HttpFailure::too_large) return;
  long tunnel = 0;  // the proxy's answer to CONNECT (https through an http proxy); 0 without one
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  ProxyFailure fault = ProxyFailure::none;
  if (result == CURLE_COULDNT_RESOLVE_PROXY || result == CURLE_COULDNT_CONNECT) {
    fault = ProxyFailure::unreachable;  // with a proxy libcurl connects to nothing else
  } else if (result == CURLE_PROXY) {
    long code = CURLPX_OK;
    curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &code);
    switch (code) {
      // The SOCKS proxy did its part and could not reach the service.
      case CURLPX_REPLY_CONNECTION_REFUSED:
      case CURLPX_REPLY_HOST_UNREACHABLE:
      case CURLPX_REPLY_NETWORK_UNREACHABLE:
      case CURLPX_REPLY_TTL_EXPIRED:
      case CURLPX_RESOLVE_HOST:  // the service's name, resolved here for socks5://
        break;
      default:
        fault = ProxyFailure::handshake;
    }
  } else if ((tunnel >= 400 && tunnel < 500) || (outcome.failure == HttpFailure::none && outcome.status == 407)) {
    fault = ProxyFailure::handshake;
  } else if (outcome.failure == HttpFailure::timed_out) {
    // Timed out before any connection was up: the proxy never took it.
    char* ip = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
    if (!ip || !*ip) fault = ProxyFailure::unreachable;
  } else if (tunnel >= 500) {
    outcome.failure = HttpFailure::no_connection;
  }
  if (fault == ProxyFailure::none) return;
  outcome.failure = HttpFailure::no_connection;
  outcome.status = 0;
  outcome.proxy = fault;
}

HttpRequest::HttpRequest() { ensure_global_init(); }

HttpRequest::~HttpRequest() { delete state_; }

void HttpRequest::open(HttpMethod method, const Text& url, bool add_form_header) {
  if (!state_) state_ = new State;
  State& s = *state_;
  // Each handle on its own: one that failed is tried again at the next
  // open, and the other is not made twice.
  if (!s.easy) s.easy = curl_easy_init();
  if (!s.multi) s.multi = curl_multi_init();
  s.opened = true;
  s.method = method;
  s.url = url;
  s.headers.clear();
  s.body.clear();
  s.header_text.clear();
  if (method == HttpMethod::post && add_form_header) s.set_header("Content-Type", "application/x-www-form-urlencoded");
}

void HttpRequest::set_referer(const Text& value) { set_header("Referer", value); }

void HttpRequest::set_user_agent(const Text& value) { set_header("User-Agent", value); }

void HttpRequest::set_timeouts(int ms) {
  if (!state_) state_ = new State;
  // Zero and less set no time-out of their own: the bounded defaults hold
  // (libcurl would read 0 as "no limit").
  if (ms <= 0) {
    state_->connect_timeout_ms = kDefaultConnectTimeoutMs;
    state_->idle_timeout_ms = kDefaultIdleTimeoutMs;
    return;
  }
  state_->connect_timeout_ms = ms;
  state_->idle_timeout_ms = ms;
}

void HttpRequest::set_deadline(int ms) {
  if (!state_) state_ = new State;
  state_->deadline_ms = ms > 0 ? ms : kDefaultDeadlineMs;
}

void HttpRequest::send(const Bytes& body) {
  if (!state_ || !state_->opened || !state_->easy || !state_->multi) return;
  State& s = *state_;

  const std::optional<std::string> base = redirect_base();
  if (!base) {
    s.perform(s.url, s.method, body, s.follow_redirects, nullptr);
    return;
  }

  // Test seam: every hop goes to the base address with a Host header
  // naming the host it was meant for, so redirects are followed here
  // rather than by libcurl, which would leave the seam.
  UrlParts logical = split_url(s.url);
  const UrlParts base_parts = split_url(*base);
  HttpMethod method = s.method;
  Bytes payload = body;
  for (long hop = 0;; ++hop) {
    const bool performed = s.perform(*base + logical.rest, method, payload, false, &logical.authority);
    s.outcome.final_url = logical.scheme + "://" + logical.authority + logical.rest;
    if (!performed) return;
    const long status = s.response_status();
    char* location = nullptr;
    curl_easy_getinfo(s.easy, CURLINFO_REDIRECT_URL, &location);
    if (!s.follow_redirects || !is_followed_redirect(status) || !location) return;
    if (hop == kMaxRedirects) {
      s.body.clear();
      s.header_text.clear();
      return;
    }
    UrlParts next = split_url(location);
    // A relative Location was resolved against the base address: it stays
    // on the host the request was meant for.
    if (next.authority == base_parts.authority && next.scheme == base_parts.scheme) {
      next.scheme = logical.scheme;
      next.authority = logical.authority;
    }
    logical = std::move(next);
    if (status == 303 || ((status == 301 || status == 302) && method == HttpMethod::post)) {
      method = HttpMethod::get;
      payload.clear();
    }
  }
}

Bytes HttpRequest::response_body() const { return state_ ? state_->body : Bytes(); }

Bytes HttpRequest::take_response_body() { return state_ ? std::exchange(state_->body, Bytes()) : Bytes(); }

HttpOutcome HttpRequest::last_outcome() const { return state_ ? state_->outcome : HttpOutcome{}; }

void HttpRequest::forbid_redirects(bool forbid) { set_option(kOptionEnableRedirects, forbid ? 0 : 1); }

void HttpRequest::set_option(int index, long long value) {
  if (!state_) state_ = new State;
  if (index == kOptionEnableRedirects) {
    state_->follow_redirects = value != 0;
  } else if (index == kOptionCertificateFlags) {
    // libcurl cannot let single kinds of certificate error pass: any of the
    // chain errors turns off the chain check, a name error the name check.
    state_->verify_peer = (value & (kIgnoreUnknownCa | kIgnoreWrongUsage | kIgnoreDateInvalid)) == 0;
    state_->verify_host = (value & kIgnoreCommonName) == 0;
  }
}

void HttpRequest::ignore_certificate_errors(bool enable) {
  if (enable) set_option(kOptionCertificateFlags, kIgnoreAllCertificateErrors);
}

void HttpRequest::set_header(const Text& name, const Text& value) {
  if (state_ && state_->opened) state_->set_header(name, value);
}

void HttpRequest::set_cookie_header(const Text& value) { set_header("Cookie", value); }

void HttpRequest::set_proxy(const Text& server) {
  if (!state_) state_ = new State;
  state_->proxy = server;
}

Text HttpRequest::all_response_headers() const { return state_ ? state_->header_text : Text(); }

Text HttpRequest::response_header(const Text& name) const {
  if (!state_) return {};
  std::string_view rest = state_->header_text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (equal_ignoring_case(trim_blanks(line.substr(0, colon)), name)) return Text(trim_blanks(line.substr(colon + 1)));
  }
  return {};
}

Text HttpRequest::redirect_location() const { return cut_between(all_response_headers(), "Location: ", "\r\n"); }

Text HttpRequest::response_cookies() const {
  Text headers = all_response_headers();
  const std::string_view spaced = "Set-Cookie: ";
  for (std::size_t at = headers.find(spaced); at != Text::npos; at = headers.find(spaced, at))
    headers.erase(at + spaced.size() - 1, 1);
  std::vector<Cookie> cookies;
  parse_set_cookies(headers, cookies);
  return join_cookies(cookies);
}

void HttpRequest::set_abort_flag(const std::atomic<bool>* abort) {
  if (!state_) state_ = new State;
  state_->abort = abort;
}

void HttpRequest::set_cut_flag(const std::atomic<bool>* cut) {
  if (!state_) state_ = new State;
  state_->cut = cut;
}

}  // namespace vennorick
