#pragma once
// LoopbackServer: a small HTTP/1.1 server inside the test process, listening
// on 127.0.0.1 at an ephemeral port from the moment it is made. Every request
// goes to one handler, which sees the method, the target (path and query as
// sent), all request headers (Host included) and the body, and returns the
// status, headers and body bytes to send. The server sends exactly those
// bytes: it never compresses on its own (gzip_bytes() and a
// "Content-Encoding: gzip" header do that on purpose).
//
// A reply can also come late, never, trickle in, or break off halfway. stop() (also run
// by the destructor) returns promptly in every case: it cuts every
// connection still open, so a client waiting for an answer sees the
// connection close without one, and handlers blocked in a delay or a
// never-answer are released.
//
// Handlers run on the server's threads, one per connection, so any number
// of clients can wait at once; a handler must be safe to call concurrently.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vennorick::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct LoopbackRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as sent: "/su?wd=%E4%B8%AD"
  std::string path;    // target in front of the first '?'
  std::string query;   // target behind the first '?'; empty when none
  HeaderList headers;  // every request header, names as sent
  std::string body;
  int client_port = 0;  // the client's end of the connection: equal on a reused connection

  // Value of the first header of that name (any letter case); empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // Number of headers of that name (any letter case).
  std::size_t header_count(std::string_view name) const;
};

struct LoopbackReply {
  LoopbackReply() = default;
  LoopbackReply(int status_code, std::string body_bytes, HeaderList reply_headers = {})
      : status(status_code), headers(std::move(reply_headers)), body(std::move(body_bytes)) {}

  int status = 200;
  HeaderList headers;
  std::string body;
  // Answer only after this long. stop() cuts the wait short and closes the
  // connection without an answer.
  std::chrono::milliseconds delay{0};
  // Hold the connection without sending a byte until stop().
  bool never_answer = false;
  // Announce the whole body (Content-Length), send only this many bytes of
  // it, then close the connection.
  std::optional<std::size_t> break_off_after;
  // When above 0: send the body as it comes (chunked), trickle_piece bytes
  // at a time, each after a pause this long, so that the transfer stalls
  // again and again. With trickle_endless the body goes out again and again
  // until the client leaves or stop().
  std::chrono::milliseconds trickle_pause{0};
  std::size_t trickle_piece = 1;
  bool trickle_endless = false;
};

using LoopbackHandler = std::function<LoopbackReply(const LoopbackRequest&)>;

enum class LoopbackTls {
  none,         // plain HTTP
  self_signed,  // HTTPS with a fresh certificate for 127.0.0.1 that no authority signed
};

class LoopbackServer {
 public:
  explicit LoopbackServer(LoopbackHandler handler, LoopbackTls tls = LoopbackTls::none);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const;
  std::string base_url() const;   // "http://127.0.0.1:<port>" (https with TLS), no trailing '/'
  std::string host_port() const;  // "127.0.0.1:<port>"

  // Replaces the handler for requests that arrive from now on.
  void set_handler(LoopbackHandler handler);

  // Every request received so far, in order of arrival.
  std::vector<LoopbackRequest> requests() const;
  std::size_t request_count() const;
  void clear_requests();
  // Waits until at least count requests have arrived; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  // Trickled answers whose client closed the connection before their end
  // (a write failed), and a wait until at least count of them.
  std::size_t departures() const;
  bool wait_for_departures(std::size_t count, std::chrono::milliseconds timeout) const;

  // For handlers that pace themselves: sleeps up to d and returns true, or
  // returns false as soon as stop() begins.
  bool wait_unless_stopped(std::chrono::milliseconds d) const;

  // Stops listening, cuts every open connection and waits for the server's
  // threads. A second call does nothing.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A small handler for a fixed answer.
LoopbackHandler reply_with(int status, std::string body, HeaderList headers = {});

// A port where nobody listens: one a server had a moment ago.
int closed_port();

// body compressed in the gzip format.
std::string gzip_bytes(std::string_view body);

// Sets VENNORICK_REDIRECT to base_url for the life of the object and restores
// the earlier value (or its absence) afterwards. Make it before the threads
// that send requests start, and let it end after they have finished.
class ScopedRedirect {
 public:
  explicit ScopedRedirect(const std::string& base_url);
  ~ScopedRedirect();
  ScopedRedirect(const ScopedRedirect&) = delete;
  ScopedRedirect& operator=(const ScopedRedirect&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace vennorick::test
