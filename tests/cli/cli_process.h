#pragma once
// CliProcess: the command-line program run as a child process, as a user or
// a job runner runs it: arguments, environment, bytes on standard input,
// standard output and standard error collected while it runs (or standard
// error on a pseudo-terminal, or standard output into a file), signals sent
// to it, its exit status.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace vennorick::test {

// The program under test.
std::string cli_path();

struct CliOptions {
  std::string stdin_bytes;
  // Added to (or replacing in) the test process's environment.
  std::map<std::string, std::string> env;
  // Standard output goes to this file instead of a pipe.
  std::optional<std::string> stdout_path;
  // Standard error is a terminal (a pseudo-terminal) instead of a pipe.
  bool stderr_terminal = false;
  // Signals the child starts with ignored, as nohup leaves SIGHUP.
  std::vector<int> ignored_signals;
};

struct CliExit {
  bool exited = false;  // ended by exit(); otherwise by a signal or not at all
  int status = -1;      // the exit status when exited
  int signal = 0;       // the signal that ended it
  bool timed_out = false;
};

class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const CliOptions& options = {});
  // Kills the child when it still runs.
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Waits for the end; on time-out the child is killed and timed_out set.
  CliExit wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void send_signal(int signal);
  pid_t pid() const { return pid_; }

  std::string out() const;
  std::string err() const;
  // Waits until the output seen so far satisfies the test; false on time-out.
  bool wait_for_out(const std::function<bool(const std::string&)>& test, std::chrono::milliseconds timeout);
  bool wait_for_err(const std::string& part, std::chrono::milliseconds timeout);

 private:
  void read_into(int fd, std::string& into);

  pid_t pid_ = -1;
  std::optional<CliExit> exit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_, err_;
  std::vector<std::thread> threads_;
};

// Runs to the end.
struct CliResult {
  CliExit exit;
  std::string out;
  std::string err;
};
CliResult run_cli(const std::vector<std::string>& args, const CliOptions& options = {});

}  // namespace vennorick::test
