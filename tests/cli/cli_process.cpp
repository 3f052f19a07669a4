/*
 * Starts the program with posix_spawn and joins its standard streams to pipes; on request,
 * standard error goes to a pseudo-terminal and standard output to a file. Two threads copy output
 * and error into out_ and err_ under mutex_ and notify changed_, and a third writes the input
 * bytes. wait reaps the child, stores exit_ and joins the threads, so out() and err() are complete
 * only after it. run_cli constructs, waits and reads, in that order.
 */
#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace vennorick::test {

namespace {

// Throws with errno's text, so it must directly follow the failing call.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Keeps each inherited entry whose name is not in extra, then appends extra, so an overridden name
// appears once. With TMPDIR in extra, the inherited TMPDIR is dropped and the given one added.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!extra.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// The pointers point into strings, which must outlive the spawn unchanged. The final null ends the
// list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string cli_path() { return VENNORICK_CLI_PATH; }

CliProcess::CliProcess(const std::vector<std::string>& args, const CliOptions& options) {
  // A child that ends before reading its input must not end the tests.
  ::signal(SIGPIPE, SIG_IGN);
  // All descriptors are close-on-exec, so the child keeps only the copies dup2 places on 0, 1 and
  // 2, which lack that flag.
  int in[2], out[2], err[2];
  check(::pipe2(in, O_CLOEXEC) == 0, "pipe");
  check(::pipe2(out, O_CLOEXEC) == 0, "pipe");
  int err_read = -1, err_write = -1;
  if (options.stderr_terminal) {
    err_read = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(err_read >= 0 && ::grantpt(err_read) == 0 && ::unlockpt(err_read) == 0, "pty");
    err_write = ::open(::ptsname(err_read), O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(err_write >= 0, "pty");
  } else {
    check(::pipe2(err, O_CLOEXEC) == 0, "pipe");
    err_read = err[0];
    err_write = err[1];
  }
  int out_file = -1;
  if (options.stdout_path) {
    // Without O_CREAT the file must already exist, as /dev/full does.
    out_file = ::open(options.stdout_path->c_str(), O_WRONLY | O_CLOEXEC);
    check(out_file >= 0, "stdout file");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_file >= 0 ? out_file : out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_write, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Reset to default in the child, because this process ignores SIGPIPE and an ignored signal
  // stays ignored across exec.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  // An ignored signal is inherited as ignored: set so here for the moment
  // of the start.
  std::vector<std::pair<int, struct sigaction>> restore;
  for (int s : options.ignored_signals) {
    // Excluded from the reset and ignored here only during the spawn, then restored below.
    sigdelset(&defaults, s);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(s, &ignore, &previous) == 0) restore.emplace_back(s, previous);
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_strings{cli_path()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);
  // posix_spawn returns its error number instead of setting errno, so it is copied into errno
  // before check.
  int spawned = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (const auto& [signal, previous] : restore) ::sigaction(signal, &previous, nullptr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err_write);
  // With this process's write ends closed, the readers see end of file once the child closes its
  // own.
  if (out_file >= 0) ::close(out_file);
  if (spawned != 0) {
    errno = spawned;
    ::close(in[1]);
    ::close(out[0]);
    ::close(err_read);
    check(false, "posix_spawn");
  }

  // When stdout_path is set the child never got out[1], so this reader ends at once and out_ stays
  // empty.
  threads_.emplace_back([this, fd = out[0]] { read_into(fd, out_); });
  threads_.emplace_back([this, fd = err_read] { read_into(fd, err_); });
  // Stops on any failure other than EINTR, such as EPIPE once the child closed its input. Closing
  // then lets the child see end of file.
  threads_.emplace_back([fd = in[1], bytes = options.stdin_bytes] {
    std::string_view left = bytes;
    while (!left.empty()) {
      ssize_t n = ::write(fd, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
}

CliProcess::~CliProcess() {
  if (!exit_) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(20));
  }
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void CliProcess::read_into(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file; a pseudo-terminal reports EIO once the child is gone
    {
      std::lock_guard lock(mutex_);
      into.append(buffer, static_cast<std::size_t>(n));
    }
    changed_.notify_all();
  }
  ::close(fd);
}

// Polls every 5 ms. On time-out it kills and reaps, so the result shows SIGKILL with timed_out
// set.
CliExit CliProcess::wait(std::chrono::milliseconds timeout) {
  if (exit_) return *exit_;
  CliExit result;
  const auto end = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() >= end) {
      result.timed_out = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  exit_ = result;
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  return result;
}

void CliProcess::send_signal(int signal) {
  // A reaped pid may belong to another process, so nothing is sent once exit_ is set.
  if (!exit_) ::kill(pid_, signal);
}

std::string CliProcess::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string CliProcess::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

bool CliProcess::wait_for_out(const std::function<bool(const std::string&)>& test, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // test runs with mutex_ held, so it must not call out() or err().
  return changed_.wait_for(lock, timeout, [&] { return test(out_); });
}

bool CliProcess::wait_for_err(const std::string& part, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return err_.find(part) != std::string::npos; });
}

CliResult run_cli(const std::vector<std::string>& args, const CliOptions& options) {
  CliProcess process(args, options);
  CliExit exit = process.wait();
  return {exit, process.out(), process.err()};
}

}  // namespace vennorick::test
