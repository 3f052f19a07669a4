// The scenes of the README's screenshots: the real window, put together as
// main() does, with rows in its lists, then one scene left on the screen
// until the process is ended (scripts/screenshots.sh takes the picture).
//
//   screenshot_scenes results   a sorted, filtered result list
//   screenshot_scenes close     the question 关闭软件 asks
//   screenshot_scenes import    the file dialog of 导入关键字

#include <filesystem>
#include <string>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include "app/qt_main_window.h"
#include "app/qt_translations.h"
#include "app/skin.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "tests/support/session_lists.h"
#include "text/text_codec.h"

using namespace vennorick;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  install_qt_translations(app);
  const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("results");
  const std::string dir = (std::filesystem::temp_directory_path() / "vennorick-screenshots").string();
  std::filesystem::create_directories(dir);

  QtMainWindow window;
  MainController controller(window, ProgramPaths{dir, "vennorick", dir});
  controller.set_skin([&app] { attach_skin(app); }, [&app] { detach_skin(app); });
  AppFeaturesPtr features = wire_features(controller);
  window.set_events(&controller);
  window.show();

  const char* seeds[] = {"连衣裙", "手机壳", "运动鞋", "蓝牙耳机"};
  for (const char* seed : seeds) list_append_numbered(window.session(), ListId::超级列表框_关键字, {gbk(seed)}, true);
  const char* tails[] = {"价格", "图片", "怎么样", "夏季新款", "哪个牌子好", "男", "女", "2024", "推荐", "批发"};
  const char* sources[] = {"百度", "搜狗", "必应", "淘宝", "京东"};
  int n = 0;
  for (const char* seed : seeds) {
    for (const char* tail : tails) {
      list_append_numbered(window.session(), ListId::超级列表框_长尾关键字,
                           {gbk(seed) + " " + gbk(tail), gbk(sources[n++ % 5]), gbk(seed)}, false);
    }
  }

  QTimer::singleShot(500, &window, [&] {
    auto* results = window.findChild<QTableView*>(QString::fromUtf8("超级列表框_长尾关键字"));
    results->sortByColumn(1, Qt::AscendingOrder);
    window.findChild<QLineEdit*>(QString::fromUtf8("编辑框_查找"))->setText(QString::fromUtf8("连衣裙"));
    if (scene == QLatin1String("close")) {
      window.close();
    } else if (scene == QLatin1String("import")) {
      for (QAction* action : window.findChild<QMenu*>(QStringLiteral("cd1"))->actions()) {
        if (action->text() == QString::fromUtf8("导入关键字")) action->trigger();
      }
    }
  });
  return app.exec();
}
