/*
 * Runs tinyproxy as a child process on loopback for tests. The constructor finds the binary, then
 * start() picks a free port, writes a configuration file and spawns tinyproxy with its standard
 * output and error joined into one pipe. A reader thread appends that output to log_ under mutex_
 * and signals changed_, and start() waits on the same condition for the ready line or for the
 * output to end. stop() ends the process, then joins the reader, whose pipe closes when tinyproxy
 * exits.
 */
#include "tests/support/tinyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// Handed to posix_spawn, so tinyproxy gets the test process's own environment.
extern char** environ;

namespace vennorick::test {

namespace {

// Searched for anywhere in the collected log, not only at the start of a line.
constexpr const char* ready_line = "Accepting connections";

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace

int free_loopback_port() {
  // Binding to port 0 makes the kernel choose a port, which getsockname then reports. The socket
  // is closed before returning so tinyproxy can bind the port. Any failure returns 0.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::string TinyproxyProcess::program() {
  if (const char* path = std::getenv("PATH")) {
    std::string rest = path;
    // PATH folders are tried in order; an empty entry, as in "a::b", is skipped rather than read
    // as the current folder.
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string folder = rest.substr(0, colon);
      rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
      if (!folder.empty() && executable(folder + "/tinyproxy")) return folder + "/tinyproxy";
    }
  }
  for (const char* candidate : {"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"}) {
    if (executable(candidate)) return candidate;
  }
  return {};
}

TinyproxyProcess::TinyproxyProcess(TinyproxyOptions options) : options_(std::move(options)) {
  const std::string binary = program();
  if (binary.empty()) {
    error_ = "tinyproxy is not installed";
    return;
  }
  // The port was free a moment ago; another process may take it first, and
  // then tinyproxy ends at once and the next port is tried.
  for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
    // A failed start may have left a spawned process with pid_ set, which makes running() true.
    // stop() reaps it, resets pid_ and joins the reader so the next attempt begins clean.
    if (!start(binary)) stop();
  }
}

TinyproxyProcess::~TinyproxyProcess() { stop(); }

std::string TinyproxyProcess::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TinyproxyProcess::address_with_login() const {
  return "http://" + options_.user + ":" + options_.password + "@127.0.0.1:" + std::to_string(port_);
}

std::string TinyproxyProcess::log() const {
  std::lock_guard hold(mutex_);
  return log_;
}

bool TinyproxyProcess::start(const std::string& binary) {
  port_ = free_loopback_port();
  if (port_ == 0) {
    error_ = "no free port on 127.0.0.1";
    return false;
  }
  std::string config = "Port " + std::to_string(port_) +
                       "\n"
                       "Listen 127.0.0.1\n"
                       "Allow 127.0.0.1\n"
                       "Timeout 30\n"
                       "MaxClients 100\n"
                       "LogLevel Info\n"
                       "ViaProxyName \"" +
                       options_.via_name + "\"\n";
  // Without a user no BasicAuth line is written, so the proxy accepts requests without a login.
  if (!options_.user.empty()) config += "BasicAuth " + options_.user + " " + options_.password + "\n";
  const std::string config_path = folder_.write("tinyproxy.conf", config);

  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (null_in >= 0) posix_spawn_file_actions_adddup2(&actions, null_in, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  // Standard error shares the pipe, so startup errors show up in log_ and reach error_.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  // Clears any signals blocked in the test process and restores default handling in the child, so
  // the SIGTERM sent by stop() ends it.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> args = {binary, "-d", "-c", config_path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_ends[1]);
  if (null_in >= 0) ::close(null_in);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    error_ = "cannot start " + binary + ": " + std::strerror(spawned);
    return false;
  }
  pid_ = pid;
  {
    std::lock_guard hold(mutex_);
    log_.clear();
    log_ended_ = false;
  }
  reader_ = std::thread([this, fd = pipe_ends[0]] { read_log(fd); });

  // Ready once it says so; ended when its output ends (it has exited). The
  // bound only keeps a broken machine from holding the test for ever.
  std::unique_lock hold(mutex_);
  // Wakes on each log chunk. A timeout leaves told false, and end of output without the ready line
  // also fails.
  const bool told = changed_.wait_for(hold, std::chrono::seconds(60),
                                      [&] { return log_.find(ready_line) != std::string::npos || log_ended_; });
  if (told && log_.find(ready_line) != std::string::npos) {
    error_.clear();
    return true;
  }
  error_ = "tinyproxy did not start on port " + std::to_string(port_) + ":\n" + log_;
  return false;
}

void TinyproxyProcess::read_log(int fd) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is retried instead of being taken as end of output.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard hold(mutex_);
    log_.append(chunk, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard hold(mutex_);
  log_ended_ = true;
  changed_.notify_all();
}

void TinyproxyProcess::stop() {
  if (pid_ > 0) {
    // SIGTERM ends it at once; should it not have ended after a while (a
    // traced process, a stuck one), SIGKILL does.
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    // Polls 500 times at 10 ms, about five seconds, before escalating.
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }
  // Its output ends with it (tinyproxy starts no children in the foreground).
  if (reader_.joinable()) reader_.join();
}

std::string via_name(const LoopbackRequest& seen) {
  const std::string via = seen.header("Via");
  if (via.empty()) return {};
  // For "1.1 proxy-a (tinyproxy/x)", start is 4 and the next space is at 11, so substr(4, 7) gives
  // "proxy-a". With no space, find yields npos, start becomes 0, and the whole header is returned.
  const std::size_t start = via.find(' ') + 1;
  return via.substr(start, via.find(' ', start) - start);
}

}  // namespace vennorick::test
