#include "shell/composition.h"

#include "collect/collection_run.h"
#include "lists/combination_command.h"
#include "lists/result_list_commands.h"
#include "lists/seed_list_commands.h"
#include "shell/branding_reader.h"
#include "shell/window_run_sink.h"
#include "update/update_panel.h"
#include "update/version_check.h"
#include "update/working_set_timer.h"

// Each feature that has handlers owns its command objects here and registers
// them with the controller. The controller itself handles the window's
// start-up and shutdown and the two buttons of the source group (全选,
// 全不选); everything else reaches its feature through the lines below.
//
// To add a feature: put its objects in AppFeatures (they live as long as the
// window) and register its handlers in wire_features, in the section named
// after it. Handlers run on the window's thread; a handler that takes long
// starts its work with start_thread and returns.

namespace vennorick {

struct AppFeatures {
  // --- collection: run driver, stop button, stop on destroy ---
  std::unique_ptr<WindowRunSink> run_sink;
  std::unique_ptr<CollectionRun> collection;

  // --- seed list and result list commands, combination ---
  std::unique_ptr<SeedListCommands> seed_list;
  std::unique_ptr<ResultListCommands> result_list;
  std::unique_ptr<CombinationCommand> combination;

  // --- version check, update panel, timer, branding ---
  std::unique_ptr<BrandingReader> branding;
  std::unique_ptr<VersionCheck> version_check;
  std::unique_ptr<UpdatePanel> update_panel;
};

void AppFeaturesDeleter::operator()(AppFeatures* features) const { delete features; }

void follow_source_counts(AppFeatures& features, WindowRunSink::SourcesView view) {
  features.run_sink->set_sources_view(std::move(view));
}

AppFeaturesPtr wire_features(MainController& controller) {
  AppFeaturesPtr features(new AppFeatures);
  [[maybe_unused]] WindowPort& window = controller.window();

  // --- collection: run driver, stop button, stop on destroy ---
  features->run_sink = std::make_unique<WindowRunSink>(window);
  WindowRunSink* run_sink = features->run_sink.get();
  // Called on the window's thread at the start click: the rows already
  // listed are taken there, once.
  features->collection = std::make_unique<CollectionRun>([&controller, run_sink]() -> std::optional<CollectionInput> {
    KeywordTable* keywords = controller.keyword_table();
    if (!keywords) return std::nullopt;  // start-up has not prepared the store
    WindowPort& window = controller.window();
    Session& session = window.session();
    run_sink->set_deep(session.mining.deep());
    run_sink->begin_run(session.sources);
    return CollectionInput{session.seeds, session.sources,           *keywords,      controller.result_list_lock(),
                           *run_sink,     session.results.column(1), session.mining, session.limits};
  });
  CollectionRun* collection = features->collection.get();
  controller.on_click(Control::按钮_开始搜索, [collection, &window] {
    if (!collection->start()) return;
    // Disabled before the click returns, so that a second click finds it so.
    window.set_enabled(Control::按钮_开始搜索, false);
  });
  controller.on_click(Control::按钮_停止搜索, [collection, &window] {
    if (!collection->progress().running) return;
    collection->stop();
    // Running seeds may take the stop grace and a deadline to end.
    window.set_text(Control::按钮_开始搜索, stopping_caption());
  });
  controller.set_collection_stop([collection](const std::function<void()>&) { collection->shutdown(); });

  // --- seed list and result list commands, combination ---
  features->seed_list = std::make_unique<SeedListCommands>(window);
  features->result_list = std::make_unique<ResultListCommands>(window);
  features->combination = std::make_unique<CombinationCommand>(window);
  SeedListCommands* seed_list = features->seed_list.get();
  controller.on_menu(MenuCommand::添加关键字, [seed_list] { seed_list->add_keyword(); });
  controller.on_menu(MenuCommand::导入关键字, [seed_list] { seed_list->import_keywords(); });
  controller.on_menu(MenuCommand::删除关键字, [seed_list] { seed_list->delete_selected(); });
  controller.on_menu(MenuCommand::清空关键字, [seed_list] { seed_list->clear(); });
  controller.on_menu(MenuCommand::全选, [seed_list] { seed_list->check_all(); });
  controller.on_menu(MenuCommand::全不选, [seed_list] { seed_list->uncheck_all(); });
  controller.on_menu(MenuCommand::从这个开始勾选, [seed_list] { seed_list->check_from_selected(); });
  ResultListCommands* result_list = features->result_list.get();
  controller.on_menu(MenuCommand::导出长尾关键字, [result_list] { result_list->export_keywords(); });
  controller.on_menu(MenuCommand::清空长尾关键字, [result_list] { result_list->clear(); });
  controller.on_menu(MenuCommand::清空长尾关键字并重置去重, [result_list, collection, &controller] {
    result_list->clear_and_forget(collection->progress().running, [&controller] {
      KeywordTable* keywords = controller.keyword_table();
      if (!keywords) return true;  // nothing recorded yet
      LockGuard hold(controller.result_list_lock());
      return keywords->forget_all();
    });
  });
  CombinationCommand* combination = features->combination.get();
  controller.on_click(Control::按钮_开始组合, [combination] { combination->start(); });

  // --- version check, update panel, timer, branding ---
  features->branding = std::make_unique<BrandingReader>(window, controller.paths());
  features->version_check = std::make_unique<VersionCheck>(window);
  features->update_panel = std::make_unique<UpdatePanel>(
      window, controller.paths(), *features->version_check, embedded_updater(), [&window] {
        // Asked on the window's thread, the lists' own.
        return window.session().seeds.size() > 0 || window.session().results.size() > 0;
      });
  BrandingReader* branding = features->branding.get();
  controller.set_branding([branding] { branding->apply(); });
  VersionCheck* version_check = features->version_check.get();
  controller.set_update_check([version_check] { version_check->start(); });
  UpdatePanel* update_panel = features->update_panel.get();
  controller.on_click(Control::超级按钮_立即更新, [update_panel] { update_panel->update_now(); });
  controller.on_click(Control::超级按钮_稍后更新, [update_panel] { update_panel->later(); });
  controller.on_tick([&window] { trim_working_set_tick(window); });

  return features;
}

}  // namespace vennorick
