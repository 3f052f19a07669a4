#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

// Debian's cpp-httplib is a shared library built without ThreadSanitizer:
// its function-local statics are initialised by one connection thread and
// read by the next through an atomic guard TSan cannot see, which it
// reports as a race inside the library. Reports from calls the library
// makes are not about this program.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }

namespace vennorick::test {

namespace {

// ASCII letters compare without case and other bytes compare as they are; the lengths are checked
// first, so std::equal never reads past the end of b.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// One thread per connection, so that any number of clients can wait for a
// slow handler at once (httplib's own pool has a fixed size).
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  // Finished threads are reaped on every new connection, so the list holds only running handlers
  // plus the ones that ended since the last call.
  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reap_finished();
    // The flag is shared by the thread, which sets it as its last step, and the list entry that
    // reap_finished reads.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([fn = std::move(fn), done] {
                          fn();
                          done->store(true);
                        }),
                        done});
  }

  // The list is taken out under the lock and joined outside it, so enqueue is not blocked while
  // this waits for running handlers.
  void shutdown() override {
    std::list<Worker> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // Only threads whose flag is set are joined, and each of those has already finished its work, so
  // reaping does not wait on a running handler.
  void reap_finished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::list<Worker> workers_;
};

// Headers httplib adds to a request on its own; a client never sent them.
bool added_by_server(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Non-IPv4 addresses give -1, which never equals the server's port, so cut_connections skips them.
int port_of(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET) return -1;
  return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// A certificate for 127.0.0.1 that no one has signed but itself: clients
// that check certificates refuse it.
void make_self_signed(X509*& certificate, EVP_PKEY*& key) {
  // Version value 2 means X.509 v3, which carries the subject-alt-name extension added below.
  key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  certificate = X509_new();
  if (!key || !certificate) throw std::runtime_error("loopback server: cannot make a key");
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from one hour before now until 24 hours after.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, so the certificate names itself as signer.
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  if (X509_EXTENSION* alt = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(certificate, alt, -1);
    X509_EXTENSION_free(alt);
  }
  if (X509_sign(certificate, key, EVP_sha256()) == 0) throw std::runtime_error("loopback server: cannot sign");
}

}  // namespace

// The first header whose name matches wins; an absent header and an empty value both give an empty
// string, and has_header tells the two apart.
std::string LoopbackRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return {};
}

bool LoopbackRequest::has_header(std::string_view name) const { return header_count(name) > 0; }

std::size_t LoopbackRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

// mutex guards handler, requests, departures, stop_begun and released, and changed is notified
// after each change, so every waiter re-checks its own condition.
struct LoopbackServer::Impl {
  std::unique_ptr<httplib::Server> server;
  bool tls = false;
  std::thread listener;
  int port = 0;
  // Set from the socket-options callback during binding; the constructor uses it to listen again
  // with a larger backlog.
  std::atomic<int> listen_socket{-1};

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  LoopbackHandler handler;
  std::vector<LoopbackRequest> requests;
  std::size_t departures = 0;  // trickled answers the client left before their end
  bool stop_begun = false;
  bool released = false;  // connections are cut; waiting handlers may return

  void serve(const httplib::Request& req, httplib::Response& res);
  bool wait_released(std::optional<std::chrono::milliseconds> limit) const;
  void cut_connections() const;
};

LoopbackServer::LoopbackServer(LoopbackHandler handler, LoopbackTls tls) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.handler = std::move(handler);
  impl.tls = tls == LoopbackTls::self_signed;
  if (impl.tls) {
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    make_self_signed(certificate, key);
    impl.server = std::make_unique<httplib::SSLServer>(certificate, key);  // takes its own references
    // Only the local references are freed here; the server keeps its own.
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!impl.server->is_valid()) throw std::runtime_error("loopback server: TLS set-up failed");
  } else {
    impl.server = std::make_unique<httplib::Server>();
  }
  // Each connection gets a thread of its own instead of a slot in a fixed pool.
  impl.server->new_task_queue = [] { return new ThreadPerConnection; };
  impl.server->set_socket_options([&impl](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl.listen_socket = sock;
  });
  // A kept-alive connection may serve up to a million requests, far more than any test sends over
  // one connection.
  impl.server->set_keep_alive_max_count(1000000);
  // Headers and body go out in separate writes; without this a kept-alive
  // connection waits for the delayed acknowledgement at every answer.
  impl.server->set_tcp_nodelay(true);
  auto serve = [&impl](const httplib::Request& req, httplib::Response& res) { impl.serve(req, res); };
  const std::string any = "[\\s\\S]*";  // every path, line breaks (%0A) included
  impl.server->Get(any, serve);
  // These routes also have overloads that take content readers, so the lambda is wrapped in
  // Handler to pick the plain one.
  impl.server->Post(any, httplib::Server::Handler(serve));
  impl.server->Put(any, httplib::Server::Handler(serve));
  impl.server->Patch(any, httplib::Server::Handler(serve));
  impl.server->Delete(any, httplib::Server::Handler(serve));
  impl.server->Options(any, serve);

  // A port of zero or below means binding failed.
  impl.port = impl.server->bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
  // httplib listens with a backlog of 5; many clients connecting at once
  // would see dropped connection attempts.
  if (impl.listen_socket >= 0) ::listen(impl.listen_socket, 1024);
  // The listener thread runs the accept loop until stop(); it captures impl by reference, which
  // stays at one address inside the unique_ptr.
  impl.listener = std::thread([&impl] { impl.server->listen_after_bind(); });
  // stop() only works once the accept loop runs.
  while (!impl.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() checks stop_begun, so an earlier explicit stop makes this one return at once.
LoopbackServer::~LoopbackServer() { stop(); }

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::base_url() const { return (impl_->tls ? "https://" : "http://") + host_port(); }

std::string LoopbackServer::host_port() const { return "127.0.0.1:" + std::to_string(impl_->port); }

// serve copies the handler under the lock, so a request already running keeps the old one and
// later requests use this one.
void LoopbackServer::set_handler(LoopbackHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

std::size_t LoopbackServer::request_count() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests.size();
}

void LoopbackServer::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
}

// Returns false if fewer than count requests arrived before the timeout.
bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

std::size_t LoopbackServer::departures() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->departures;
}

bool LoopbackServer::wait_for_departures(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->departures >= count; });
}

// True when the whole duration passed without stop(); false as soon as stop() releases waiters.
bool LoopbackServer::wait_unless_stopped(std::chrono::milliseconds d) const { return !impl_->wait_released(d); }

// stop_begun lets only the first caller run the sequence; any later call returns at once, even
// while the first is still running.
void LoopbackServer::stop() {
  Impl& impl = *impl_;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    if (impl.stop_begun) return;
    impl.stop_begun = true;
  }
  impl.server->stop();
  // Cut before releasing the handlers, so that a client still waiting gets
  // no answer at all rather than one that was meant never to come.
  impl.cut_connections();
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.released = true;
  }
  impl.changed.notify_all();
  // The listener is joined last, after blocked handlers were released.
  if (impl.listener.joinable()) impl.listener.join();
}

// Without a limit, waits until released; with one, returns whether release came within it.
bool LoopbackServer::Impl::wait_released(std::optional<std::chrono::milliseconds> limit) const {
  std::unique_lock<std::mutex> lock(mutex);
  if (!limit) {
    changed.wait(lock, [&] { return released; });
    return true;
  }
  return changed.wait_for(lock, *limit, [&] { return released; });
}

// httplib offers no way to close the connections it serves, so find the
// server ends among the process's descriptors: sockets bound to our port
// that have a peer.
void LoopbackServer::Impl::cut_connections() const {
  // Reads the process's descriptor list under /proc; if it cannot be opened, no connection is cut.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  std::vector<int> fds;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Only all-digit names count, which skips "." and ".."; the descriptor used to read the folder
    // is left out.
    if (end != entry->d_name && *end == '\0' && fd != dirfd(dir)) fds.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  for (int fd : fds) {
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (port_of(local) != port) continue;
    // The listening socket shares the port but has no peer, so getpeername fails and it is left
    // alone. Shutdown rather than close leaves each descriptor to httplib, which closes it itself.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    ::shutdown(fd, SHUT_RDWR);
  }
}

void LoopbackServer::Impl::serve(const httplib::Request& req, httplib::Response& res) {
  LoopbackRequest request;
  request.method = req.method;
  request.target = req.target;
  // The path is the target up to the first '?' and the query is everything after it; with no '?'
  // the path is the whole target and the query stays empty.
  auto question = req.target.find('?');
  request.path = req.target.substr(0, question);
  if (question != std::string::npos) request.query = req.target.substr(question + 1);
  for (const auto& [name, value] : req.headers)
    if (!added_by_server(name)) request.headers.emplace_back(name, value);
  request.body = req.body;
  request.client_port = req.remote_port;

  // httplib compresses a reply on its own when the client accepts it; the
  // handler alone decides what bytes go out.
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");

  // Copied under the lock, so set_handler may replace it while this call runs.
  LoopbackHandler current;
  {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request);
    current = handler;
  }
  changed.notify_all();

  LoopbackReply reply;
  // A throwing handler becomes a 500 reply with its message; the request has already been
  // recorded.
  try {
    if (current) reply = current(request);
  } catch (const std::exception& e) {
    reply = LoopbackReply(500, std::string("handler threw: ") + e.what());
  }

  // Blocks until stop(); by then the connection has been cut, so the client gets no answer.
  if (reply.never_answer) {
    wait_released(std::nullopt);
    return;
  }
  // When stop() comes during the delay, wait_released returns true and no reply is written.
  if (reply.delay.count() > 0 && wait_released(reply.delay)) return;

  res.status = reply.status;
  // Trickling needs all three: a pause, a non-empty body and a piece size above zero.
  const bool trickling = reply.trickle_pause.count() > 0 && !reply.body.empty() && reply.trickle_piece > 0;
  // A content provider names the type itself.
  std::string content_type = "application/octet-stream";
  for (const auto& [name, value] : reply.headers) {
    // A content provider passes the type as its own argument, so a Content-Type header is taken
    // from the reply list instead of set twice.
    if ((reply.break_off_after || trickling) && same_name(name, "Content-Type")) {
      content_type = value;
      continue;
    }
    res.set_header(name, value);
  }
  if (trickling) {
    auto body = std::make_shared<std::string>(std::move(reply.body));
    res.set_chunked_content_provider(content_type,
                                     [this, body, pause = reply.trickle_pause, piece = reply.trickle_piece,
                                      endless = reply.trickle_endless](std::size_t offset, httplib::DataSink& sink) {
                                       // offset is the number of bytes sent so far; a finite
                                       // trickle ends once the whole body is out.
                                       if (!endless && offset >= body->size()) {
                                         sink.done();
                                         return true;
                                       }
                                       // Each piece waits for the pause first; a stop() during the
                                       // wait ends the stream.
                                       if (wait_released(pause)) return false;  // stop(): the connection goes
                                       // A piece never crosses the body's end: with 10 bytes and
                                       // pieces of 4, offsets 0, 4 and 8 send 4, 4 and 2 bytes,
                                       // and an endless trickle at offset 10 starts again at 0.
                                       const std::size_t at = offset % body->size();
                                       // A failed write means the client went away, which is
                                       // counted as a departure.
                                       if (sink.write(body->data() + at, std::min(piece, body->size() - at)))
                                         return true;
                                       {  // the client left
                                         std::lock_guard<std::mutex> lock(mutex);
                                         ++departures;
                                       }
                                       changed.notify_all();
                                       return false;
                                     });
    return;
  }
  if (!reply.break_off_after) {
    res.body = std::move(reply.body);
    return;
  }
  auto body = std::make_shared<std::string>(std::move(reply.body));
  // The advertised length is the full body but sending stops at cut: a 100-byte body with
  // break_off_after 40 sends 40 bytes and then closes.
  std::size_t cut = std::min(*reply.break_off_after, body->size());
  res.set_content_provider(body->size(), content_type,
                           [body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             if (offset >= cut) return false;  // closes the connection
                             sink.write(body->data() + offset, std::min(length, cut - offset));
                             return true;
                           });
}

// Every request gets the same status, body and headers, whatever it asks for.
LoopbackHandler reply_with(int status, std::string body, HeaderList headers) {
  return [status, body = std::move(body), headers = std::move(headers)](const LoopbackRequest&) {
    return LoopbackReply(status, body, headers);
  };
}

// windowBits 15 + 16 asks zlib for a gzip wrapper. The buffer is deflateBound plus slack, so one
// Z_FINISH call must end the stream; if it does not, the function throws.
std::string gzip_bytes(std::string_view body) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip_bytes: deflateInit2 failed");
  std::string out(deflateBound(&stream, body.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip_bytes: deflate failed");
  return out;
}

// Remembers the earlier value so that the destructor restores it, or removes the variable if there
// was none.
ScopedRedirect::ScopedRedirect(const std::string& base_url) {
  if (const char* old = std::getenv("VENNORICK_REDIRECT")) previous_ = old;
  setenv("VENNORICK_REDIRECT", base_url.c_str(), 1);
}

ScopedRedirect::~ScopedRedirect() {
  if (previous_)
    setenv("VENNORICK_REDIRECT", previous_->c_str(), 1);
  else
    unsetenv("VENNORICK_REDIRECT");
}

// The port had a server moments ago; once stop() returns, nothing listens on it any more.
int closed_port() {
  LoopbackServer server(reply_with(200, ""));
  const int port = server.port();
  server.stop();
  return port;
}

}  // namespace vennorick::test
