// The scenes of the README's screenshots: the real window, put together as
// main() does, with rows in its lists, then one scene left on the screen
// until the process is ended (scripts/screenshots.sh takes the picture).
//
//   screenshot_scenes results   a sorted, filtered result list
//   screenshot_scenes close     the question 关闭软件 asks
//   screenshot_scenes import    the file dialog of 导入关键字
//   screenshot_scenes sources   the 来源状态 page after a run against the
//                               loopback services: some answer, two fail
//                               (HTTP 500), one is blocked, one has nothing
//   screenshot_scenes mining    the page 挖掘设置, filled in
//
// With a file name after the scene, the window's picture is saved there
// (QWidget::grab) once the scene is set, and the program ends.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "app/mining_page.h"
#include "app/qt_main_window.h"
#include "app/qt_translations.h"
#include "app/skin.h"
#include "app/source_status_page.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "tests/support/session_lists.h"
#include "tests/support/suggestion_fixture.h"
#include "text/text_codec.h"

using namespace vennorick;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  install_qt_translations(app);
  const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("results");
  const QString picture = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  const std::string dir = (std::filesystem::temp_directory_path() / "vennorick-screenshots").string();
  std::filesystem::create_directories(dir);

  // The loopback services stand in for the real ones (VENNORICK_REDIRECT).
  std::unique_ptr<test::SuggestionFixture> services;
  if (scene == QLatin1String("sources")) {
    services = std::make_unique<test::SuggestionFixture>();
    services->set_mode(2, test::ServiceMode::server_error);   // 搜狗
    services->set_mode(34, test::ServiceMode::server_error);  // 哔哩哔哩
    services->set_mode(35, test::ServiceMode::captcha);       // 知乎
    services->set_suggester([](int row, const std::string& seed, int) {
      if (row == 42) return std::vector<std::string>{};  // Yandex: nothing to suggest
      return test::SuggestionFixture::default_suggestions(row, seed);
    });
  }

  QtMainWindow window;
  MainController controller(window, ProgramPaths{dir, "vennorick", dir});
  controller.set_skin([&app] { attach_skin(app); }, [&app] { detach_skin(app); });
  AppFeaturesPtr features = wire_features(controller);
  follow_source_counts(*features, [&window](const std::vector<SourceStats>& sources, bool running) {
    window.source_status_page()->show_run(sources, running);
  });
  window.set_events(&controller);
  window.show();

  const char* seeds[] = {"连衣裙", "手机壳", "运动鞋", "蓝牙耳机"};
  for (const char* seed : seeds) list_append_numbered(window.session(), ListId::超级列表框_关键字, {gbk(seed)}, true);
  if (scene == QLatin1String("sources")) {
    // The blocked source shows as blocked at once, without its host's
    // minute of pause.
    window.session().limits.pauses_until_blocked = 0;
    for (int row : {2, 3, 14, 15}) window.set_checked(source_box(row), true);
    SourceStatusPage* page = window.source_status_page();
    for (int order : {23, 25, 30, 34, 35, 42}) page->source_box(order)->setChecked(true);
    auto* start = window.findChild<QPushButton*>(QString::fromUtf8("按钮_开始搜索"));
    auto* tab = window.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
    QTimer::singleShot(300, &window, [start, tab, page] {
      start->click();
      auto* ended = new QTimer(page);
      QObject::connect(ended, &QTimer::timeout, page, [start, tab, page, ended] {
        if (!start->isEnabled()) return;
        ended->stop();
        tab->setCurrentIndex(2);
        // The sources asked first.
        page->table()->sortByColumn(1, Qt::DescendingOrder);
      });
      ended->start(20);
    });
    return app.exec();
  }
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
    } else if (scene == QLatin1String("mining")) {
      auto* tab = window.findChild<QTabWidget*>(QString::fromUtf8("高级选择夹1"));
      tab->setCurrentWidget(window.mining_page());
      auto set = [&](const char* name, int value) {
        window.findChild<QSpinBox*>(QString::fromUtf8(name))->setValue(value);
      };
      set("数字框_挖掘深度", 2);
      set("数字框_最长长度", 20);
      window.findChild<QCheckBox*>(QString::fromUtf8("选择框_修饰词_中文"))->setChecked(true);
      window.findChild<QLineEdit*>(QString::fromUtf8("编辑框_排除词"))->setText(QString::fromUtf8("二手，维修"));
    }
    if (!picture.isEmpty()) {
      QTimer::singleShot(500, &window, [&window, picture] {
        window.grab().save(picture);
        window.destroy_window();
      });
    }
  });
  return app.exec();
}
