/*
 * Runs a SOCKS5 proxy on a loopback port for tests. The constructor binds a kernel-chosen port and
 * starts an acceptor thread, which starts one thread per client running serve(). serve() walks
 * through the greeting, an optional RFC 1929 login and a CONNECT request, records the target and
 * any refused login under mutex_, and then relays bytes. Client and target descriptors are kept in
 * open_fds_, so stop() can shut them all down to wake blocked threads, join those threads, and
 * only then close the descriptors. Setting stopping_ under the mutex stops any new descriptor from
 * being tracked once stop() has begun.
 */
#include "tests/net/socks5_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vennorick::test {

namespace {

// recv may return fewer bytes than asked for, so this loops until n reaches zero. End of stream or
// an error returns false, and only EINTR is retried.
bool read_exactly(int fd, void* into, std::size_t n) {
  auto* at = static_cast<unsigned char*>(into);
  while (n > 0) {
    const ssize_t got = ::recv(fd, at, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, const void* from, std::size_t n) {
  const auto* at = static_cast<const unsigned char*>(from);
  while (n > 0) {
    // With MSG_NOSIGNAL, writing to a peer that has closed gives an error return instead of a
    // SIGPIPE that would kill the test process.
    const ssize_t put = ::send(fd, at, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// A reply to CONNECT with an empty bound address.
bool reply(int fd, unsigned char code) {
  // The layout is version 5, the reply code, a reserved 0, address type 1 (IPv4), four zero
  // address bytes and two zero port bytes.
  const unsigned char bytes[] = {5, code, 0, 1, 0, 0, 0, 0, 0, 0};
  return write_all(fd, bytes, sizeof bytes);
}

// Connects to host:port over IPv4; -1 when the name is unknown (*resolved
// false) or the target does not take the connection. Names are never looked
// up: "localhost" is 127.0.0.1 and any other name is unknown, so that no
// test sends a query to a name server.
int connect_target(const std::string& host, int port, bool* resolved) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  *resolved = ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &address.sin_addr) == 1;
  if (!*resolved) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // If socket() fails, fd stays -1 while *resolved is true, so the caller reports the connection
  // as refused.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// Bytes both ways until either side closes.
void relay(int a, int b) {
  char buffer[16384];
  for (;;) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // The timeout is infinite. The loop ends only when a side closes or errors, or when stop()
    // shuts a descriptor down and recv then returns 0.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also set revents, so recv runs, returns 0 or -1, and the relay ends.
      if (fds[i].revents == 0) continue;
      const int from = i == 0 ? a : b;
      const int to = i == 0 ? b : a;
      const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
      if (got <= 0 || !write_all(to, buffer, static_cast<std::size_t>(got))) return;
    }
  }
}

}  // namespace

Socks5Server::Socks5Server(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The bound port is 0, so the kernel picks a free one, and getsockname reads it back into
  // address for port_.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("socks5 server: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

Socks5Server::~Socks5Server() { stop(); }

std::vector<std::string> Socks5Server::targets() const {
  std::lock_guard hold(mutex_);
  return targets_;
}

std::size_t Socks5Server::refused_logins() const {
  std::lock_guard hold(mutex_);
  return refused_logins_;
}

void Socks5Server::accept_loop() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // ECONNABORTED means a client left before it was accepted, so the loop skips it and keeps
      // the listener alive.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut down
    }
    std::lock_guard hold(mutex_);
    // stopping_ is checked under the lock that stop() holds while shutting down open_fds_. Without
    // this check, a client accepted after that point would never be shut down, and its thread
    // could block forever.
    if (stopping_) {
      ::close(client);
      return;
    }
    open_fds_.push_back(client);
    threads_.emplace_back([this, client] { serve(client); });
  }
}

void Socks5Server::serve(int client) {
  int target = -1;
  // Returns false once stop() has begun, because a descriptor added then would miss the shutdown
  // pass.
  auto track = [&](int fd) {
    std::lock_guard hold(mutex_);
    if (stopping_) return false;
    open_fds_.push_back(fd);
    return true;
  };
  // Greeting: version 5 and the methods the client offers.
  unsigned char head[2];
  std::string methods;
  bool ok = read_exactly(client, head, 2) && head[0] == 5;
  if (ok) {
    methods.resize(head[1]);
    ok = read_exactly(client, methods.data(), methods.size());
  }
  // Method 0x00 means no authentication and 0x02 means user and password. With an empty user_,
  // only 0x00 is accepted.
  const unsigned char wanted = user_.empty() ? 0x00 : 0x02;
  if (ok) {
    const bool offered = methods.find(static_cast<char>(wanted)) != std::string::npos;
    // 0xFF tells the client that none of its offered methods is acceptable, and the session then
    // ends.
    const unsigned char choice[] = {5, offered ? wanted : static_cast<unsigned char>(0xFF)};
    ok = write_all(client, choice, 2) && offered;
  }
  // The login of RFC 1929: version 1, user, password.
  if (ok && wanted == 0x02) {
    unsigned char version_and_length[2];
    std::string user, password;
    unsigned char length = 0;
    ok = read_exactly(client, version_and_length, 2) && version_and_length[0] == 1;
    if (ok) {
      user.resize(version_and_length[1]);
      ok = read_exactly(client, user.data(), user.size()) && read_exactly(client, &length, 1);
    }
    if (ok) {
      password.resize(length);
      ok = read_exactly(client, password.data(), password.size());
    }
    if (ok) {
      // For example, a wrong password increments refused_logins_, sends status 1 and ends the
      // session.
      const bool accepted = user == user_ && password == password_;
      if (!accepted) {
        std::lock_guard hold(mutex_);
        ++refused_logins_;
      }
      const unsigned char status[] = {1, accepted ? static_cast<unsigned char>(0) : static_cast<unsigned char>(1)};
      ok = write_all(client, status, 2) && accepted;
    }
  }
  // The request: CONNECT to an IPv4 address or a name.
  std::string host;
  int port = 0;
  if (ok) {
    unsigned char request[4];
    // The four bytes are version, command, reserved, and address type (1 for IPv4, 3 for a name).
    ok = read_exactly(client, request, 4) && request[0] == 5;
    if (ok && request[1] != 1) {
      reply(client, 7);  // command not supported
      ok = false;
    } else if (ok && request[3] == 1) {
      unsigned char ip[4];
      ok = read_exactly(client, ip, 4);
      char text[INET_ADDRSTRLEN] = {};
      if (ok) host = ::inet_ntop(AF_INET, ip, text, sizeof text);
    } else if (ok && request[3] == 3) {
      unsigned char length = 0;
      ok = read_exactly(client, &length, 1);
      host.resize(length);
      ok = ok && read_exactly(client, host.data(), host.size());
    } else if (ok) {
      reply(client, 8);  // address type not supported
      ok = false;
    }
    unsigned char port_bytes[2];
    ok = ok && read_exactly(client, port_bytes, 2);
    // The port arrives high byte first, so 0x1F 0x90 gives 31*256+144 = 8080.
    port = port_bytes[0] * 256 + port_bytes[1];
  }
  if (ok) {
    {
      std::lock_guard hold(mutex_);
      // The target is recorded before connecting, so targets() also lists refused and unknown
      // targets.
      targets_.push_back(host + ":" + std::to_string(port));
    }
    bool resolved = false;
    target = connect_target(host, port, &resolved);
    if (target < 0) {
      // Code 5 means the target refused the connection and code 4 means the name is unknown.
      reply(client, resolved ? 5 : 4);  // connection refused, host unreachable
    } else if (!track(target)) {
      ::close(target);
      target = -1;
    } else if (reply(client, 0)) {
      relay(client, target);
    }
  }
  // The descriptors are closed by stop(), after every thread has ended, so
  // that none is reused while another thread still names it.
  ::shutdown(client, SHUT_RDWR);
  if (target >= 0) ::shutdown(target, SHUT_RDWR);
}

void Socks5Server::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard hold(mutex_);
    // A second call returns here at once.
    if (stopping_) return;
    stopping_ = true;
    // Shutting down the descriptors wakes serve() threads that are blocked in recv or poll.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard hold(mutex_);
    // threads_ can no longer grow once the acceptor is joined. The joins run outside the lock
    // because serve() threads still take mutex_.
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
  std::lock_guard hold(mutex_);
  // Closing only after every join means no thread still uses a descriptor number that could be
  // reused.
  for (int fd : open_fds_) ::close(fd);
  open_fds_.clear();
  ::close(listener_);
  listener_ = -1;
}

}  // namespace vennorick::test
