#pragma once
// ResultListCommands: the commands of the result list's pop-up menu.
// Export writes the rows to a file of the user's choice, on a background
// thread and atomically (a failed export leaves an earlier file as it was and
// says so). The save dialog offers the text file first (column 1 of every
// row, each followed by "\r\n", GBK, as ever: a character outside GBK in its
// GB18030 form, the euro sign as 0x80, text_codec.h's cp936_from_text), then CSV and XLSX tables of
// every column (lists/result_export.h); the chosen name's extension decides. Clear empties the
// list only; the collected-keyword table keeps its contents, and the notice
// says so. Clear and forget empties the table too, so that a new run lists
// the same keywords again; never while a run is under way.
//
// Called on the window's thread.

#include <functional>
#include <string_view>
#include <vector>

#include "lists/background_jobs.h"
#include "lists/result_export.h"
#include "port/window_port.h"

namespace vennorick {

class ResultListCommands {
 public:
  explicit ResultListCommands(WindowPort& window);

  void export_keywords();
  void clear();
  // running: whether a collection run is under way. forget: empties the
  // collected-keyword table; false when it could not.
  void clear_and_forget(bool running, const std::function<bool()>& forget);

  bool wait_idle(std::chrono::milliseconds limit) const { return jobs_.wait_idle(limit); }

 private:
  WindowPort& window_;
  BackgroundJobs jobs_{window_};  // last: its destructor waits for the jobs
};

}  // namespace vennorick
