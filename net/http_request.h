#pragma once
// HttpRequest: one synchronous HTTP request object over a libcurl easy
// handle, owned and used by exactly one thread. The handle is created at the
// first open() and reused by every later request of the object, so
// connections are kept alive between the requests of one collection task.
// Failures are silent: response_body() is then empty.
//
// Time-outs unless set_timeouts() and set_deadline() say otherwise: 10 s to
// resolve and connect, then 20 s without any data moving, and 15 s for the
// whole exchange, so that a service sending a byte now and then cannot hold
// a request for longer. Answers over 16 MiB are cut off and give an empty
// body. Compressed answers are asked for and come
// back inflated. Only http and https URLs are followed.
//
// Testing aid: when the environment variable VENNORICK_REDIRECT holds a base
// address such as http://127.0.0.1:8080, every request is sent there instead,
// with its method, path, query, headers and body unchanged and a Host header
// naming the original host (and port). Redirects are followed behind the
// seam too. The variable is read at every send(). Through a proxy the
// request goes to that base address too; a proxy that sets the Host header
// from the address it is asked for (tinyproxy does) loses the mapping, so
// tests of proxies ask 127.0.0.1 addresses of their own instead.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "text/text.h"

namespace vennorick {

enum class HttpMethod { get, post };

using Cookie = std::pair<Text, Text>;  // name, value

// How the last exchange of a request object ended.
enum class HttpFailure {
  none,           // an answer came (of any HTTP status)
  no_connection,  // the name lookup or the connection failed
  timed_out,      // no data for too long, past the deadline, or a time-out of libcurl's
  too_large,      // the body went over the size cap
  aborted,        // cut off by the abort or the cut-off flag
  other,          // any other transfer error
};

// Whose fault a failed exchange through a proxy was. Set only with a proxy
// (set_proxy), and then always with HttpFailure::no_connection: nothing
// reached the service. A failure of the service behind a working proxy (the
// proxy could not reach it, it timed out, it answered 500) leaves it none.
enum class ProxyFailure {
  none,
  unreachable,  // the proxy's name did not resolve, or its port refused or never took the connection
  handshake,    // the proxy was reached but its part failed: login refused (HTTP 407, or 4xx to
                // CONNECT), SOCKS negotiation refused or broken, or the proxy closed it
};

struct HttpOutcome {
  HttpFailure failure = HttpFailure::none;
  long status = 0;  // the HTTP status of the answer; 0 without one
  Text final_url;   // the address last asked, after any redirects (as meant, also behind the testing aid)
  ProxyFailure proxy = ProxyFailure::none;
};

class HttpRequest {
 public:
  HttpRequest();
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  void open(HttpMethod method, const Text& url, bool add_form_header = true);
  void set_referer(const Text& value);
  void set_user_agent(const Text& value);
  // ms > 0 bounds the name lookup and connect, and then every stall without
  // data (not the whole exchange); ms <= 0 brings back the defaults.
  void set_timeouts(int ms);
  // ms > 0 bounds every later exchange as a whole, from the start of the
  // connect to the last byte (each hop of a redirect on its own); ms <= 0
  // brings back the default of 15 s. Past it the transfer ends as
  // HttpFailure::timed_out with an empty body.
  void set_deadline(int ms);
  // Every later request goes through this proxy: "http://host:port",
  // "socks5://host:port" or "socks5h://host:port" (the proxy resolves the
  // service's name), with "user:password@" before the host when it asks for
  // a login (percent-encoded as in a URL: "%40" for "@"). Empty: direct
  // connections. Proxy variables of the environment (http_proxy, no_proxy)
  // are never followed. last_outcome().proxy tells a proxy's failure.
  void set_proxy(const Text& address);
  void send(const Bytes& body = Bytes());
  Bytes response_body() const;
  // Hands the body over without a copy; the object keeps none.
  Bytes take_response_body();
  HttpOutcome last_outcome() const;

  // Further operations no path of the program calls.
  void forbid_redirects(bool forbid);
  void set_option(int index, long long value);
  void ignore_certificate_errors(bool enable);
  void set_header(const Text& name, const Text& value);
  void set_cookie_header(const Text& value);
  Text all_response_headers() const;
  Text response_header(const Text& name) const;
  Text redirect_location() const;
  Text response_cookies() const;

  // When set (by another thread), a transfer under way is cut off at its
  // next progress callback and gives an empty body. Used to end a collection
  // run promptly when the window closes.
  void set_abort_flag(const std::atomic<bool>* abort);
  // A second flag with the same effect, for a cut-off that is not a close
  // (a stopped run's grace has passed). While either flag is set, send()
  // starts no transfer; the outcome is HttpFailure::aborted.
  void set_cut_flag(const std::atomic<bool>* cut);

 private:
  struct State;
  State* state_ = nullptr;
};

void parse_set_cookies(const Text& header_block, std::vector<Cookie>& cookies);
Text join_cookies(const std::vector<Cookie>& cookies);
Text merge_cookies(const Text& old_cookies, const Text& new_cookies);

// Initialises libcurl for the process; call once from main() before any
// thread makes a request. Later calls do nothing. The first HttpRequest
// made calls it too, so that tests and tools need not.
void http_global_init();

}  // namespace vennorick
