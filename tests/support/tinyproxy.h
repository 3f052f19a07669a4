#pragma once
// TinyproxyProcess: Debian's tinyproxy, a real HTTP forward proxy, run by a
// test on loopback. Made: a configuration is written into a fresh folder (a
// free port, Listen and Allow 127.0.0.1, the Via name and login asked for)
// and `tinyproxy -d -c FILE` is started in the foreground; the object is
// ready once tinyproxy has said it accepts connections. Destroyed (or
// stop()): SIGTERM, and the process is waited for.
//
// tinyproxy forwards a plain http:// request itself (adding
// "Via: 1.1 NAME (tinyproxy/...)" and setting Host from the address), and
// tunnels https:// with CONNECT to any port.
//
// Tests skip (GTEST_SKIP) only when program() is empty: the binary is not
// installed. scripts/install-deps.sh installs it, so CI runs them.

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"

namespace vennorick::test {

struct TinyproxyOptions {
  std::string via_name = "tinyproxy";  // ViaProxyName
  // BasicAuth: with a user, a request without this login gets 407 (and
  // one with a wrong password 401).
  std::string user;
  std::string password;
};

class TinyproxyProcess {
 public:
  explicit TinyproxyProcess(TinyproxyOptions options);
  // A Via name, and optionally a login.
  explicit TinyproxyProcess(std::string via_name = "tinyproxy", std::string user = {}, std::string password = {})
      : TinyproxyProcess(TinyproxyOptions{std::move(via_name), std::move(user), std::move(password)}) {}
  ~TinyproxyProcess();
  TinyproxyProcess(const TinyproxyProcess&) = delete;
  TinyproxyProcess& operator=(const TinyproxyProcess&) = delete;

  // The tinyproxy program, or "" when it is not installed.
  static std::string program();

  // False when it could not be started; error() then says why (with its log).
  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT", and the same with the configured login.
  std::string address() const;
  std::string address_with_login() const;
  // What tinyproxy has written so far.
  std::string log() const;

  void stop();

 private:
  bool start(const std::string& program);
  void read_log(int fd);

  TinyproxyOptions options_;
  ScratchDir folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string log_;
  bool log_ended_ = false;
  std::thread reader_;
};

// A TCP port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int free_loopback_port();

// The Via name tinyproxy put into a request it forwarded ("1.1 NAME
// (tinyproxy/...)"), or "" without a Via header.
std::string via_name(const LoopbackRequest& seen);

}  // namespace vennorick::test

// In a GoogleTest body: skips the test when tinyproxy is not installed.
#define REQUIRE_TINYPROXY()                                   \
  if (::vennorick::test::TinyproxyProcess::program().empty()) \
  GTEST_SKIP() << "tinyproxy is not installed (bash scripts/install-deps.sh installs it: package tinyproxy-bin)"

// In a GoogleTest body: starts tinyproxy as `name` (TinyproxyProcess's
// arguments) or fails the test with its log.
#define START_TINYPROXY(name, ...)                       \
  ::vennorick::test::TinyproxyProcess name{__VA_ARGS__}; \
  ASSERT_TRUE(name.running()) << name.error()
