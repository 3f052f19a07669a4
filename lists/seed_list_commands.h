#pragma once
// SeedListCommands: the seven commands of the seed list's pop-up menu
// (add, import, delete, clear, check all, uncheck all, check from the
// selected row on). Every keyword that a command adds becomes a numbered,
// checked row, and only when no row holds that keyword yet (exact bytes,
// case and blanks count).
//
// Called on the window's thread. An import reads and adds on a background
// thread; imports run one after the other, never interleaved.

#include <memory>
#include <mutex>

#include "lists/background_jobs.h"
#include "port/window_port.h"

namespace vennorick {

class SeedListCommands {
 public:
  // Keywords per hand-over to the window during an import.
  static constexpr std::size_t import_chunk = 2000;

  explicit SeedListCommands(WindowPort& window);

  void add_keyword();
  void import_keywords();
  void delete_selected();
  void clear();
  void check_all();
  void uncheck_all();
  void check_from_selected();

  // Waits at most limit until no import runs (for front ends and tests).
  bool wait_idle(std::chrono::milliseconds limit) const { return jobs_.wait_idle(limit); }

 private:
  WindowPort& window_;
  std::shared_ptr<std::mutex> import_mutex_ = std::make_shared<std::mutex>();
  BackgroundJobs jobs_{window_};  // last: its destructor waits for the jobs
};

}  // namespace vennorick
