/*
 * Writes a command's user output straight to file descriptor 2, keeping a flag for whether a
 * progress line is on screen so that any message or table first erases it with a carriage return
 * and erase-to-end-of-line.
 */
#include "cli/status_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vennorick::cli {

StatusLine::StatusLine(bool quiet) : quiet_(quiet), terminal_(::isatty(2) == 1) {}

StatusLine::~StatusLine() { clear_progress(); }

void StatusLine::put(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(2, bytes.data(), bytes.size());
    // An interrupted write is retried; any other failure or a zero-byte write drops the rest
    // instead of looping.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void StatusLine::clear_progress() {
  if (!shown_) return;
  put("\r\x1b[K");
  shown_ = false;
}

void StatusLine::progress(std::string_view text) {
  if (quiet_ || !terminal_) return;
  std::string line = "\r";
  line.append(text);
  line += "\x1b[K";
  put(line);
  shown_ = true;
}

void StatusLine::message(std::string_view text) {
  clear_progress();
  std::string line = "vennorick-cli: ";
  line.append(text);
  line += '\n';
  put(line);
}

void StatusLine::note(std::string_view text) {
  if (quiet_) return;
  message(text);
}

void StatusLine::lines(std::string_view text) {
  if (quiet_) return;
  clear_progress();
  put(text);
}

std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  char buffer[32];
  // %.1f rounds to one decimal: 12.34 seconds becomes "12.3 s".
  std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
  return buffer;
}

}  // namespace vennorick::cli
