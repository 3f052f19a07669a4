#pragma once
// MainController: the core side of the main window. It runs the window
// start-up sequence when the window reports it was created, asks before the
// window closes, runs the destroy sequence, and routes every button, menu
// and timer event to the handler the owning feature registered. Lives on the
// window's thread; owned by main() (or a test), outliving the window.

#include <functional>
#include <map>
#include <memory>

#include "concurrency/threads.h"
#include "port/program_paths.h"
#include "port/window_events.h"
#include "port/window_port.h"
#include "store/keyword_table.h"
#include "store/sqlite_db.h"

namespace vennorick {

class MainController : public WindowEvents {
 public:
  MainController(WindowPort& window, ProgramPaths paths);
  ~MainController() override;

  // Registration, done once before the window is created (app/composition.cpp).
  void on_click(Control control, std::function<void()> handler);
  void on_menu(MenuCommand command, std::function<void()> handler);
  void on_tick(std::function<void()> handler);
  // Start-up steps supplied by other features, run where the sequence places them.
  void set_skin(std::function<void()> attach, std::function<void()> detach);
  void set_branding(std::function<void()> apply_branding);
  void set_update_check(std::function<void()> start_update_check);
  // First step of the destroy sequence: stops a collection run and waits
  // until no task can touch the lock, the database or the window. It is given
  // a pump that lets the window serve calls of waiting workers.
  void set_collection_stop(std::function<void(const std::function<void()>& pump)> stop);

  // State the start-up sequence creates; valid between start-up and destroy.
  KeywordTable* keyword_table();
  LockHandle result_list_lock() const;
  // The working database's connection (open between start-up and destroy).
  SqliteDb& database();
  WindowPort& window() { return window_; }
  const ProgramPaths& paths() const { return paths_; }

  // WindowEvents
  bool on_created() override;
  bool on_can_close() override;
  void on_destroy() override;
  void on_clicked(Control control) override;
  void on_menu(MenuCommand command) override;
  void on_timer() override;

 private:
  struct State;
  void detach_skin_once();
  void release_store();
  WindowPort& window_;
  ProgramPaths paths_;
  std::unique_ptr<State> state_;
};

}  // namespace vennorick
