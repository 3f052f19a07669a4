#pragma once
// StatusLine: what a command tells the user on standard error. Progress is
// drawn on one line that is rewritten in place, only when standard error is
// a terminal and the command is not quiet; messages and the summary are
// plain lines (the summary only when not quiet).

#include <chrono>
#include <string>
#include <string_view>

namespace vennorick::cli {

class StatusLine {
 public:
  explicit StatusLine(bool quiet);
  ~StatusLine();

  void progress(std::string_view text);
  // No progress from now on (the output itself goes to the same terminal,
  // where a redrawn line would run into it).
  void hide_progress() { terminal_ = false; }
  // A line for the user also in quiet mode (errors, warnings).
  void message(std::string_view text);
  // A line unless quiet (the summary, notices).
  void note(std::string_view text);
  // Lines as they are (a table), unless quiet.
  void lines(std::string_view text);
  bool quiet() const { return quiet_; }

 private:
  void clear_progress();
  void put(std::string_view bytes);

  bool quiet_;
  bool terminal_;
  bool shown_ = false;
};

// "12.3 s"
std::string elapsed_text(std::chrono::steady_clock::duration elapsed);

}  // namespace vennorick::cli
