#pragma once
// Socks5Server: a small SOCKS5 proxy (RFC 1928, with the user and password
// login of RFC 1929) inside the test process, on 127.0.0.1 at an ephemeral
// port, for HttpRequest's socks5:// and socks5h:// proxies. It serves
// CONNECT to an IPv4 address or the name "localhost" (as a socks5h://
// client asks; no other name is known, and none is looked up), answers "connection refused" when the target
// does not take the connection, and relays the bytes both ways. stop() (also
// run by the destructor) cuts every connection and waits for its threads.

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vennorick::test {

class Socks5Server {
 public:
  // With a user, only a client that logs in with user and password is
  // served (any other is refused after the login, as RFC 1929 says).
  explicit Socks5Server(std::string user = {}, std::string password = {});
  ~Socks5Server();
  Socks5Server(const Socks5Server&) = delete;
  Socks5Server& operator=(const Socks5Server&) = delete;

  int port() const { return port_; }

  // The targets of the CONNECT requests so far, "HOST:PORT" as the client
  // named them ("127.0.0.1:8080", or "localhost:8080" for socks5h://).
  std::vector<std::string> targets() const;
  // Logins refused so far.
  std::size_t refused_logins() const;

  void stop();

 private:
  void accept_loop();
  void serve(int client);

  std::string user_;
  std::string password_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::vector<std::string> targets_;
  std::size_t refused_logins_ = 0;
  std::thread acceptor_;
};

}  // namespace vennorick::test
