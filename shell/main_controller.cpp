#include "shell/main_controller.h"

#include <unistd.h>

#include <utility>

#include "shell/single_instance.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {

constexpr const char* refused_message = "抱歉！主数据库连接失败！请不要多开此款软件哦！";
constexpr const char* open_failed_message = "数据库链接失败";
constexpr const char* close_question = "亲！你是否确定要关闭软件了呢？关闭前建议停止所有操作哦！";

void remove_file(const Text& path) { ::unlink(utf8_from_gbk(path).c_str()); }

}  // namespace

struct MainController::State {
  std::map<Control, std::function<void()>> clicks;
  std::map<MenuCommand, std::function<void()>> menus;
  std::function<void()> tick;
  std::function<void()> attach_skin;
  std::function<void()> detach_skin;
  std::function<void()> apply_branding;
  std::function<void()> start_update_check;
  std::function<void(const std::function<void()>&)> stop_collection;

  SingleInstance instance;
  SqliteDb db;
  std::unique_ptr<KeywordTable> keywords;
  LockHandle lock = 0;
  bool created = false;
  bool skin_attached = false;
  bool destroyed = false;
};

MainController::MainController(WindowPort& window, ProgramPaths paths)
    : window_(window), paths_(std::move(paths)), state_(std::make_unique<State>()) {
  // The two buttons of page 1's source group tick the 22 boxes of that group,
  // as they always have: the source pack (and a user file's sources) is off
  // unless chosen on the 来源状态 page, which has buttons of its own for it.
  on_click(Control::按钮_全选, [this] {
    for (int row = 1; row <= source_count; ++row) window_.set_checked(source_box(row), true);
  });
  on_click(Control::按钮_全不选, [this] {
    for (int row = 1; row <= source_count; ++row) window_.set_checked(source_box(row), false);
  });
}

// Without a destroy sequence (a front end that never showed the window, a
// test), the working files are still given back. The window may be gone by
// now, so no hook runs here.
MainController::~MainController() { release_store(); }

void MainController::on_click(Control control, std::function<void()> handler) {
  state_->clicks[control] = std::move(handler);
}
void MainController::on_menu(MenuCommand command, std::function<void()> handler) {
  state_->menus[command] = std::move(handler);
}
void MainController::on_tick(std::function<void()> handler) { state_->tick = std::move(handler); }
void MainController::set_skin(std::function<void()> attach, std::function<void()> detach) {
  state_->attach_skin = std::move(attach);
  state_->detach_skin = std::move(detach);
}
void MainController::set_branding(std::function<void()> apply_branding) {
  state_->apply_branding = std::move(apply_branding);
}
void MainController::set_update_check(std::function<void()> start_update_check) {
  state_->start_update_check = std::move(start_update_check);
}
void MainController::set_collection_stop(std::function<void(const std::function<void()>& pump)> stop) {
  state_->stop_collection = std::move(stop);
}

KeywordTable* MainController::keyword_table() { return state_->keywords.get(); }
LockHandle MainController::result_list_lock() const { return state_->lock; }
SqliteDb& MainController::database() { return state_->db; }

bool MainController::on_created() {
  State& s = *state_;
  if (s.created) return true;
  s.created = true;

  if (s.attach_skin) {
    s.attach_skin();
    s.skin_attached = true;
  }

  // On Linux an open file can be deleted, so nothing stops a second copy from
  // removing the first copy's database and running beside it. The lock is
  // taken before any file of a running copy could be touched.
  auto fail = [&](const char* message) {
    window_.message_box(gbk(message), gbk("提示"), MessageButtons::ok, MessageIcon::information);
    release_store();
    detach_skin_once();
    return false;
  };
  if (paths_.work_dir.empty()) return fail(open_failed_message);
  switch (s.instance.acquire(paths_.work_dir + "/zerbo.db.lock")) {
    case SingleInstance::Outcome::acquired:
      break;
    case SingleInstance::Outcome::held_elsewhere:
      return fail(refused_message);
    case SingleInstance::Outcome::failed:
      return fail(open_failed_message);
  }

  // The updater a previous update left behind.
  remove_file(paths_.program_dir + "/VXupdate.exe");

  if (s.apply_branding) s.apply_branding();

  // Every run starts with an empty database: keywords of earlier runs are
  // never taken for repeats.
  const Text database = paths_.work_dir + "/zerbo.db";
  remove_file(database);
  remove_file(database + "-journal");
  switch (open_keyword_store(s.db, database)) {
    case KeywordStoreSetup::open_failed:
      return fail(open_failed_message);
    case KeywordStoreSetup::table_failed:
      return fail(refused_message);
    case KeywordStoreSetup::ready:
      break;
  }
  s.keywords = std::make_unique<KeywordTable>(s.db);

  s.lock = create_lock();

  if (s.start_update_check) s.start_update_check();
  return true;
}

bool MainController::on_can_close() {
  return window_.message_box(gbk(close_question), gbk("关闭软件"), MessageButtons::ok_cancel, MessageIcon::none) ==
         MessageAnswer::ok;
}

void MainController::on_destroy() {
  State& s = *state_;
  if (s.destroyed) return;
  s.destroyed = true;
  // Workers of a run may be blocked on a call into the window while they
  // hold the result-list lock; the window keeps serving them until the last
  // one has finished, and only then go the lock, the database and the files.
  if (s.stop_collection) s.stop_collection([this] { window_.process_events(); });
  delete_lock(s.lock);
  s.lock = 0;
  detach_skin_once();
  release_store();
}

void MainController::on_clicked(Control control) {
  auto found = state_->clicks.find(control);
  if (found != state_->clicks.end() && found->second) found->second();
}

void MainController::on_menu(MenuCommand command) {
  auto found = state_->menus.find(command);
  if (found != state_->menus.end() && found->second) found->second();
}

void MainController::on_timer() {
  if (state_->tick) state_->tick();
}

void MainController::detach_skin_once() {
  State& s = *state_;
  if (!s.skin_attached) return;
  s.skin_attached = false;
  if (s.detach_skin) s.detach_skin();
}

// Closes the database (rolling back the open transaction) and removes the
// working files, then gives up the single-instance lock. Only a copy that
// holds the lock owns the working files; a refused copy removes nothing.
void MainController::release_store() {
  State& s = *state_;
  if (s.lock != 0) {
    delete_lock(s.lock);
    s.lock = 0;
  }
  if (s.keywords) {
    s.keywords->release();
    s.keywords.reset();
  }
  s.db.close_database();
  if (!s.instance.held()) return;
  const Text database = paths_.work_dir + "/zerbo.db";
  remove_file(database);
  remove_file(database + "-journal");
  s.instance.release();
}

}  // namespace vennorick
