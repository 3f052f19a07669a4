// Mining in depth through the real window (offscreen): the page 挖掘设置
// and what its values make of the session's mining options at the start
// click, bad values that start no run, a deep run against the loopback
// services, the result list's column 层级, and the CSV and XLSX exports.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

// moc cannot read the form's identifiers; it needs nothing from these.
#ifndef Q_MOC_RUN
#include "app/mining_page.h"
#include "app/qt_main_window.h"
#include "collect/mining.h"
#include "net/http_request.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "tests/qt/serve_until.h"
#include "tests/support/session_lists.h"
#include "tests/support/suggestion_fixture.h"
#include "tests/support/zip_member.h"
#include "text/text_codec.h"
#endif

using namespace vennorick;

#ifndef Q_MOC_RUN
namespace {

using test::serve_until;
using test::unzipped;

// The list the start click takes its seeds from; tests fill it directly through the session before
// clicking.
constexpr ListId seeds = ListId::超级列表框_关键字;
// The list the result view shows, and the list the deep-run and export tests read back and fill
// directly.
constexpr ListId results = ListId::超级列表框_长尾关键字;
// Timeout in milliseconds for each QTRY wait on a save tip, so each export gets up to 20 seconds.
constexpr int wait_ms = 20000;

// Passes the size along with the pointer, so the view needs no terminating NUL.
QString q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

std::string make_dir() {
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so each Program gets
  // its own fresh directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "vennorick-qt-mining-XXXXXX").string();
  // Without a directory nothing below can run, so the process stops at once instead of failing
  // later with unclear errors.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps each "\r\n" byte for byte, which the custom modifier files rely on; trunc
  // overwrites a file left by an earlier step.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::string& path) {
  // Reads the whole file unchanged, so the export checks can compare exact bytes, line ends
  // included.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program as main() puts it together, around the real window.
struct Program {
  // Members are built in declaration order: dir before files, the window before the controller
  // that takes it by reference, and the controller before wire_features uses it.
  std::string dir = make_dir();
  std::string files = dir + "/files";
  QtMainWindow window;
  MainController controller{window, ProgramPaths{dir, "vennorick", dir}};
  AppFeaturesPtr features = wire_features(controller);

  // Every test builds its own Program, so no session, file or window state carries over from one
  // test to the next.
  Program() {
    std::filesystem::create_directory(files);
    // Scripted dialogs let tests supply file dialog answers with script_file_dialog and read what
    // was shown through messages() and tips().
    window.dialogs().set_scripted(true);
    // The controller is attached before show(), so the window is wired to it from the first event.
    window.set_events(&controller);
    window.show();
  }
  ~Program() {
    // Close only a window that still exists; features are then released before the directory they
    // may use is removed.
    if (!window.destroyed()) window.close();
    features.reset();
    std::error_code ignored;
    // The error_code overload keeps cleanup from throwing inside a destructor.
    std::filesystem::remove_all(dir, ignored);
  }

  std::string file(const std::string& name) const { return files + "/" + name; }
  DialogSeam& dialogs() { return window.dialogs(); }
  MiningOptions& mining() { return window.session().mining; }

  template <typename T = QWidget>
  T* find(std::string_view name) {
    T* found = window.findChild<T*>(q(name));
    if (!found) qWarning("no control %s", std::string(name).c_str());
    return found;
  }
  QSpinBox* spin(std::string_view name) { return find<QSpinBox>(name); }
  QCheckBox* box(std::string_view name) { return find<QCheckBox>(name); }
  QPushButton* button(Control control) { return find<QPushButton>(form_name(control)); }
  QTableView* view() { return find<QTableView>(form_name(results)); }
  // The view shows a QSortFilterProxyModel; column counts and headers are checked on the source
  // model behind it, and sorting on the proxy.
  QAbstractItemModel* model() { return static_cast<QSortFilterProxyModel*>(view()->model())->sourceModel(); }

  // The session lists are usable only once the controller has its keyword table; tests that touch
  // lists or start a run call this first.
  bool ready() {
    return serve_until([&] { return controller.keyword_table() != nullptr; });
  }
  void click_start() { QTest::mouseClick(button(Control::按钮_开始搜索), Qt::LeftButton); }
  // A started run disables the start button, so its coming back enabled marks the end of the run.
  bool run_to_end() {
    click_start();
    return serve_until([&] { return button(Control::按钮_开始搜索)->isEnabled(); });
  }

  // Triggers a menu action by its visible text, the same path a user's menu choice would take.
  void choose(const char* menu_name, std::string_view item) {
    auto* menu = window.findChild<QMenu*>(QString::fromLatin1(menu_name));
    // A failing QVERIFY or QFAIL here records the failure and returns from this helper only.
    QVERIFY(menu != nullptr);
    for (QAction* action : menu->actions()) {
      if (action->text() == q(item)) {
        action->trigger();
        return;
      }
    }
    // Reached only when no action in the menu has the wanted text.
    QFAIL(qPrintable(QString("no menu item ") + q(item)));
  }

  // Reads header text straight from the source model, so columns the view hides are still listed.
  std::vector<QString> headers() {
    std::vector<QString> out;
    for (int c = 0; c < model()->columnCount(); ++c) out.push_back(model()->headerData(c, Qt::Horizontal).toString());
    return out;
  }
};

// Converts each word to UTF-8 with toStdString and then to GBK, the form in which the session's
// filter words are compared.
std::vector<Text> gbk_words(const QStringList& words) {
  std::vector<Text> out;
  for (const QString& word : words) out.push_back(gbk(word.toStdString()));
  return out;
}

}  // namespace
#endif

// QtTest runs the private slots in declaration order; initTestCase runs once, before all of them.
class MiningWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The HTTP layer is set up once for the whole process, before any test builds a Program or a
  // service fixture.
  void initTestCase() { http_global_init(); }
  void pageIsATabAfterTheFormsPages();
  void valuesReachTheSession_data();
  void valuesReachTheSession();
  void badValuesStartNoRun_data();
  void badValuesStartNoRun();
  void resetGoesBackToTheDefaults();
  void deepRunUsesTheSettings();
  void levelColumnOnlyAboveDepthOne();
  void exportsCsvAndXlsx();
};

#ifndef Q_MOC_RUN

void MiningWindowTest::pageIsATabAfterTheFormsPages() {
  Program p;
  // The form's first two tabs come first, so the mining page must sit at index 2 or later.
  auto* tab = p.find<QTabWidget>(form_name(Control::高级选择夹1));
  QVERIFY(tab->count() >= 3);
  QCOMPARE(tab->tabText(0), q(page1_title));
  QCOMPARE(tab->tabText(1), q(page2_title));
  const int at = tab->indexOf(p.window.mining_page());
  QVERIFY(at >= 2);
  QCOMPARE(tab->tabText(at), q("挖掘设置"));
  // Untouched, the page gives the window's defaults.
  const MiningOptions defaults = window_mining_defaults();
  QCOMPARE(p.spin("数字框_挖掘深度")->value(), defaults.depth);
  // The default cap shows with digit grouping and a unit suffix, and a minimum length of 0 shows
  // as 不限 rather than as a number.
  QCOMPARE(p.spin("数字框_新关键字上限")->value(), 10000);
  QCOMPARE(p.spin("数字框_新关键字上限")->text(), q("10,000 个"));
  QCOMPARE(p.spin("数字框_最短长度")->text(), q("不限"));
  QVERIFY(p.find<QRadioButton>("单选框_后缀")->isChecked());
  // The page turns its controls into options; has_value() means the untouched defaults pass its
  // checks.
  MiningPage::Result result = p.window.mining_page()->options();
  QVERIFY(result.options.has_value());
  QCOMPARE(result.options->depth, 1);
  QCOMPARE(result.options->max_new_keywords, 10000LL);
  QVERIFY(!result.options->deep());
  QVERIFY(result.options->filter.empty());
}

// Each row sets every control on the page; lists holds the keys az, 09, zh and custom for the four
// modifier boxes.
void MiningWindowTest::valuesReachTheSession_data() {
  QTest::addColumn<int>("depth");
  QTest::addColumn<int>("cap");
  QTest::addColumn<QStringList>("lists");  // az, 09, zh, custom
  QTest::addColumn<int>("position");       // 0 suffix, 1 prefix, 2 both
  QTest::addColumn<bool>("every");
  QTest::addColumn<QString>("include");
  QTest::addColumn<QString>("exclude");
  QTest::addColumn<int>("min");
  QTest::addColumn<int>("max");
  QTest::addColumn<QStringList>("includeWords");
  QTest::addColumn<QStringList>("excludeWords");

  // An empty list, shared by every row that gives no modifiers or filter words.
  const QStringList none;
  QTest::newRow("defaults") << 1 << 10000 << none << 0 << false << ""
                            << "" << 0 << 0 << none << none;
  QTest::newRow("depth 3") << 3 << 10000 << none << 0 << false << ""
                           << "" << 0 << 0 << none << none;
  QTest::newRow("cap 0 is no cap") << 2 << 0 << none << 0 << false << ""
                                   << "" << 0 << 0 << none << none;
  QTest::newRow("cap 250000") << 2 << 250000 << none << 0 << false << ""
                              << "" << 0 << 0 << none << none;
  QTest::newRow("a-z") << 1 << 10000 << QStringList{"az"} << 0 << false << ""
                       << "" << 0 << 0 << none << none;
  QTest::newRow("0-9") << 1 << 10000 << QStringList{"09"} << 0 << false << ""
                       << "" << 0 << 0 << none << none;
  QTest::newRow("Chinese") << 1 << 10000 << QStringList{"zh"} << 0 << false << ""
                           << "" << 0 << 0 << none << none;
  QTest::newRow("custom file") << 1 << 10000 << QStringList{"custom"} << 0 << false << ""
                               << "" << 0 << 0 << none << none;
  QTest::newRow("every list, prefix") << 2 << 10000 << QStringList{"az", "09", "zh", "custom"} << 1 << false << ""
                                      << "" << 0 << 0 << none << none;
  QTest::newRow("both ends, every level") << 3 << 10000 << QStringList{"zh"} << 2 << true << ""
                                          << "" << 0 << 0 << none << none;
  // A word list may be split by an ASCII comma or a full-width one: "手机,价格，华为" gives three words.
  QTest::newRow("include, commas") << 1 << 10000 << none << 0 << false << "手机,价格，华为"
                                   << "" << 0 << 0 << QStringList{"手机", "价格", "华为"} << none;
  // Spaces, the ideographic space U+3000 and 、 all split the list, and blanks at either end are
  // dropped, giving four words.
  QTest::newRow("exclude, blanks") << 1 << 10000 << none << 0 << false << ""
                                   << " 二手  维修\u3000翻新、配件 " << 0 << 0 << none
                                   << QStringList{"二手", "维修", "翻新", "配件"};
  QTest::newRow("min length only") << 1 << 10000 << none << 0 << false << ""
                                   << "" << 4 << 0 << none << none;
  QTest::newRow("max length only") << 1 << 10000 << none << 0 << false << ""
                                   << "" << 0 << 20 << none << none;
  QTest::newRow("min equals max") << 1 << 10000 << none << 0 << false << ""
                                  << "" << 6 << 6 << none << none;
}

void MiningWindowTest::valuesReachTheSession() {
  QFETCH(int, depth);
  QFETCH(int, cap);
  QFETCH(QStringList, lists);
  QFETCH(int, position);
  QFETCH(bool, every);
  QFETCH(QString, include);
  QFETCH(QString, exclude);
  QFETCH(int, min);
  QFETCH(int, max);
  QFETCH(QStringList, includeWords);
  QFETCH(QStringList, excludeWords);

  Program p;
  // Waits for the keyword table so that the start click reaches the controller.
  QVERIFY(p.ready());
  // Something else in the session beforehand: the click replaces all of it.
  p.mining().depth = 9;
  p.mining().modifiers.push_back(builtin_modifiers("az"));
  p.mining().filter.include = {"old"};

  p.spin("数字框_挖掘深度")->setValue(depth);
  p.spin("数字框_新关键字上限")->setValue(cap);
  p.box("选择框_修饰词_字母")->setChecked(lists.contains("az"));
  p.box("选择框_修饰词_数字")->setChecked(lists.contains("09"));
  p.box("选择框_修饰词_中文")->setChecked(lists.contains("zh"));
  const std::string custom_file = p.file("修饰词.txt");
  if (lists.contains("custom")) {
    // UTF-8, a blank line, a modifier with blanks kept as written.
    write_bytes(custom_file, "款式\r\n\r\n 新款\nx y\n");
    p.dialogs().script_file_dialog(gbk(custom_file));
    QTest::mouseClick(p.find<QPushButton>("按钮_选择修饰词文件"), Qt::LeftButton);
    // Choosing a file ticks the custom box by itself, and the label reports the count of modifiers
    // read.
    QVERIFY(p.box("选择框_修饰词_自定义")->isChecked());
    QCOMPARE(p.find<QLabel>("标签_修饰词文件")->text(), q("读到 3 个修饰词"));
  }
  // Indexed by the row's position value, in the same order as want_position below.
  const char* positions[] = {"单选框_后缀", "单选框_前缀", "单选框_前后都加"};
  p.find<QRadioButton>(positions[position])->setChecked(true);
  p.box("选择框_每层都加修饰词")->setChecked(every);
  p.find<QLineEdit>("编辑框_包含词")->setText(include);
  p.find<QLineEdit>("编辑框_排除词")->setText(exclude);
  p.spin("数字框_最短长度")->setValue(min);
  p.spin("数字框_最长长度")->setValue(max);

  p.click_start();  // no seeds: no run, but the settings are applied
  // A click with no seeds shows no message, so the only effect to check is the settings written
  // into the session.
  QVERIFY(p.dialogs().messages().empty());

  const MiningOptions& m = p.mining();
  QCOMPARE(m.depth, depth);
  QCOMPARE(m.max_new_keywords, static_cast<long long>(cap));
  // Built-in lists are expected in the fixed order az, 09, zh, with the custom list last, whatever
  // order the boxes were ticked in.
  std::vector<ModifierList> want;
  for (const char* name : {"az", "09", "zh"}) {
    if (lists.contains(name)) want.push_back(builtin_modifiers(name));
  }
  // The expected custom list mirrors the file: CRLF stripped, blank line skipped, leading space
  // kept.
  if (lists.contains("custom")) want.push_back(custom_modifiers({gbk("款式"), gbk(" 新款"), "x y"}));
  QCOMPARE(m.modifiers.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Both the words and the blank member of each list must match.
    QCOMPARE(m.modifiers[i].modifiers, want[i].modifiers);
    QCOMPARE(m.modifiers[i].blank, want[i].blank);
  }
  const ModifierPosition want_position[] = {ModifierPosition::suffix, ModifierPosition::prefix, ModifierPosition::both};
  QCOMPARE(m.position, want_position[position]);
  QCOMPARE(m.modifiers_every_level, every);
  QCOMPARE(m.filter.include, gbk_words(includeWords));
  QCOMPARE(m.filter.exclude, gbk_words(excludeWords));
  QCOMPARE(m.filter.min_length, min);
  QCOMPARE(m.filter.max_length, max);
}

void MiningWindowTest::badValuesStartNoRun_data() {
  QTest::addColumn<QString>("problem");
  // Where a message has %1, the test fills it with the custom file's path before comparing.
  QTest::addColumn<QString>("message");  // %1: the custom file's path
  QTest::newRow("custom file cannot be read") << "missing"
                                              << "无法读取修饰词文件：%1";
  QTest::newRow("custom file without modifiers") << "empty"
                                                 << "修饰词文件里没有修饰词：%1";
  QTest::newRow("custom ticked, no file") << "unchosen"
                                          << "请选择自定义修饰词文件，或者取消勾选“自定义文件”";
  QTest::newRow("min above max") << "lengths"
                                 << "最短长度（8 字）大于最长长度（5 字），请改一下过滤设置";
}

void MiningWindowTest::badValuesStartNoRun() {
  QFETCH(QString, problem);
  QFETCH(QString, message);
  test::SuggestionFixture services;
  Program p;
  QVERIFY(p.ready());
  // A seed is present, so only the bad value stands between this click and a real run.
  list_append_numbered(p.window.session(), seeds, {gbk("连衣裙")}, true);
  // Good values beside the bad one: none of them may reach the session.
  p.spin("数字框_挖掘深度")->setValue(2);
  p.box("选择框_修饰词_字母")->setChecked(true);
  const std::string path = p.file("修饰词.txt");
  if (problem == "missing" || problem == "empty") {
    // The "empty" file holds only CRLF blank lines, which give no modifiers; the "missing" file is
    // written so it can be chosen, then removed before the click.
    write_bytes(path, problem == "empty" ? "\r\n\r\n" : "x\n");
    p.window.mining_page()->set_custom_file(gbk(path));
    if (problem == "missing") std::filesystem::remove(path);
  } else if (problem == "unchosen") {
    // Ticking the custom box without choosing a file is one of the bad cases.
    p.box("选择框_修饰词_自定义")->setChecked(true);
  } else {
    p.spin("数字框_最短长度")->setValue(8);
    // A minimum of 8 above a maximum of 5 is one of the bad cases.
    p.spin("数字框_最长长度")->setValue(5);
  }

  QPushButton* start = p.button(Control::按钮_开始搜索);
  // A run that starts disables the button before the click returns.
  p.click_start();
  QCOMPARE(p.dialogs().messages().size(), std::size_t{1});
  const ShownMessage shown = p.dialogs().messages()[0];
  // The message text is GBK; it is converted to UTF-8 before it is compared with the expected
  // text.
  QCOMPARE(q(utf8_from_gbk(shown.text)), message.contains("%1") ? message.arg(q(path)) : message);
  QCOMPARE(shown.title, gbk("提示"));
  // The button is still enabled and still reads 开始搜索, and no request reached the services, so no
  // run started.
  QVERIFY(start->isEnabled());
  QCOMPARE(start->text(), q("开始搜索"));
  QCOMPARE(services.total_requests(), 0);
  // The session keeps its defaults, depth 1 and no modifiers, even though depth 2 and az were set
  // on the page.
  QCOMPARE(p.mining().depth, 1);
  QVERIFY(p.mining().modifiers.empty());

  // Put right, the same click starts the run with every setting.
  if (problem == "lengths") {
    // 2 is at most 5, so the lengths pass; in the file cases, unticking custom leaves only az.
    p.spin("数字框_最短长度")->setValue(2);
  } else {
    p.box("选择框_修饰词_自定义")->setChecked(false);
  }
  QVERIFY(p.run_to_end());
  // Still one message, the one from the first click: the corrected click shows none.
  QCOMPARE(p.dialogs().messages().size(), std::size_t{1});
  QVERIFY(services.total_requests() > 0);
  QCOMPARE(p.mining().depth, 2);
  // Only the az list remains, so the session holds exactly one modifier list.
  QCOMPARE(p.mining().modifiers.size(), std::size_t{1});
}

void MiningWindowTest::resetGoesBackToTheDefaults() {
  // No run is started here, so the keyword table is never waited for.
  Program p;
  p.spin("数字框_挖掘深度")->setValue(5);
  p.spin("数字框_新关键字上限")->setValue(0);
  p.box("选择框_修饰词_中文")->setChecked(true);
  p.find<QRadioButton>("单选框_前后都加")->setChecked(true);
  p.find<QLineEdit>("编辑框_排除词")->setText(q("二手"));
  // Setting a custom file is enough to tick the custom box; the reset must clear both the file and
  // the box.
  p.window.mining_page()->set_custom_file(gbk(p.file("x.txt")));
  QTest::mouseClick(p.find<QPushButton>("按钮_恢复默认"), Qt::LeftButton);
  QCOMPARE(p.spin("数字框_挖掘深度")->value(), 1);
  QCOMPARE(p.spin("数字框_新关键字上限")->value(), 10000);
  QVERIFY(!p.box("选择框_修饰词_中文")->isChecked());
  QVERIFY(!p.box("选择框_修饰词_自定义")->isChecked());
  QVERIFY(p.window.mining_page()->custom_file().empty());
  QVERIFY(p.find<QRadioButton>("单选框_后缀")->isChecked());
  QVERIFY(p.find<QLineEdit>("编辑框_排除词")->text().isEmpty());
}

// Depth 2 with a file of modifiers and an exclusion, against the loopback
// services (百度 only): the modified seed is asked at level 1, the keywords
// found become the seeds of level 2, and the excluded one is neither listed
// nor asked.
void MiningWindowTest::deepRunUsesTheSettings() {
  test::SuggestionFixture services;
  // The fake suggester answers only these three seeds; every other seed gets no suggestions.
  services.set_suggester([](int, const std::string& seed, int) {
    if (seed == "茶") return std::vector<std::string>{"茶杯", "茶叶"};
    if (seed == "茶价") return std::vector<std::string>{"茶价格"};
    if (seed == "茶杯") return std::vector<std::string>{"茶杯 陶瓷"};
    return std::vector<std::string>{};
  });
  Program p;
  QVERIFY(p.ready());
  list_append_numbered(p.window.session(), seeds, {gbk("茶")}, true);
  p.spin("数字框_挖掘深度")->setValue(2);
  const std::string modifiers = p.file("mods.txt");
  // The default suffix position turns seed 茶 with modifier 价 into 茶价, which the suggester answers
  // with 茶价格.
  write_bytes(modifiers, "价\r\n");
  p.window.mining_page()->set_custom_file(gbk(modifiers));
  // 茶叶 contains 叶, so it is neither listed nor used as a level-2 seed; 茶杯 is, and gives 茶杯 陶瓷 at
  // level 2.
  p.find<QLineEdit>("编辑框_排除词")->setText(q("叶"));
  QVERIFY(p.run_to_end());

  std::set<std::string> listed;
  for (int r = 0; r < list_row_count(p.window.session(), results); ++r) {
    // Each row is keyed as keyword@level: column 1 holds the keyword, level_column the level.
    listed.insert(utf8_from_gbk(list_cell(p.window.session(), results, r, 1)) + "@" +
                  utf8_from_gbk(list_cell(p.window.session(), results, r, ResultRows::level_column)));
  }
  QCOMPARE(listed, (std::set<std::string>{"茶杯@1", "茶价格@1", "茶杯 陶瓷@2"}));
  std::set<std::string> asked;
  for (const auto& r : services.requests_for(1)) asked.insert(r.seed);
  QVERIFY(asked.count("茶价"));
  QVERIFY(asked.count("茶杯"));
  QVERIFY(!asked.count("茶叶"));
  // After a deep run the model shows every column ResultRows defines, the level column included.
  QCOMPARE(p.model()->columnCount(), ResultRows::columns);
}

void MiningWindowTest::levelColumnOnlyAboveDepthOne() {
  test::SuggestionFixture services;
  Program p;
  QVERIFY(p.ready());
  // The testers check the source and proxy models for consistency through every row and column
  // change below.
  QAbstractItemModelTester source(p.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  QAbstractItemModelTester shown(p.view()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  QHeaderView* header = p.view()->horizontalHeader();
  // Header order of the plain list; 重复 at index 4 is hidden in the view.
  const std::vector<QString> plain{q("序号"), q("长尾关键字"), q("来源"), q("关键字"), q("重复")};
  // Width of the keyword column before any run, used below to check how the level column's width
  // is taken.
  const int keyword_width = header->sectionSize(1);
  QCOMPARE(p.headers(), plain);
  QVERIFY(header->isSectionHidden(4));

  // Depth 1: the list as it always was.
  list_append_numbered(p.window.session(), seeds, {gbk("连衣裙")}, true);
  QVERIFY(p.run_to_end());
  QVERIFY(list_row_count(p.window.session(), results) > 0);
  // A depth-1 run leaves both the source and the proxy at five columns and the keyword column at
  // its width.
  QCOMPARE(p.model()->columnCount(), 5);
  QCOMPARE(p.view()->model()->columnCount(), 5);
  QCOMPARE(p.headers(), plain);
  QCOMPARE(header->sectionSize(1), keyword_width);

  // Depth 2: the column is there from the start click, beside the others.
  list_append_numbered(p.window.session(), seeds, {gbk("手机壳")}, true);
  p.spin("数字框_挖掘深度")->setValue(2);
  p.click_start();
  // The level column appears at the start click, before any result of the run arrives.
  QCOMPARE(p.model()->columnCount(), 6);
  std::vector<QString> deep = plain;
  deep.push_back(q("层级"));
  QCOMPARE(p.headers(), deep);
  QVERIFY(!header->isSectionHidden(5));
  QVERIFY(header->isSectionHidden(4));
  QVERIFY(header->sectionSize(5) > 0);
  // The level column's width is taken from the keyword column: the two together equal the keyword
  // column's width before.
  QCOMPARE(header->sectionSize(1) + header->sectionSize(5), keyword_width);
  QVERIFY(serve_until([&] { return p.button(Control::按钮_开始搜索)->isEnabled(); }));
  // Rows of level 2 say so; the column sorts them as numbers.
  QVERIFY(serve_until([&] { return p.view()->model()->rowCount() == list_row_count(p.window.session(), results); }));
  int level_two = -1;
  // Stops at the first row whose level cell reads "2".
  for (int r = 0; r < list_row_count(p.window.session(), results) && level_two < 0; ++r) {
    if (list_cell(p.window.session(), results, r, ResultRows::level_column) == "2") level_two = r;
  }
  QVERIFY(level_two >= 0);
  // The same row index is used in the source model, whose column 5 must show the level.
  QCOMPARE(p.model()->index(level_two, 5).data().toString(), QStringLiteral("2"));

  // Cleared, then a depth-1 run: back to the plain list.
  p.choose("cd2", "清空长尾关键字");
  p.spin("数字框_挖掘深度")->setValue(1);
  QVERIFY(p.run_to_end());
  QCOMPARE(p.model()->columnCount(), 5);
  QCOMPARE(p.headers(), plain);
  // Back at depth 1, the keyword column gets back the width the level column took.
  QCOMPARE(header->sectionSize(1), keyword_width);

  // Rows found below level 1 show their level whatever the last run was.
  list_append_numbered(p.window.session(), results, {gbk("深处"), gbk("百度"), gbk("连衣裙"), "3"}, false);
  QCOMPARE(p.model()->columnCount(), 6);
  p.choose("cd2", "清空长尾关键字");
  // Clearing the list again takes the level column away.
  QCOMPARE(p.model()->columnCount(), 5);
}

void MiningWindowTest::exportsCsvAndXlsx() {
  Program p;
  // Three rows covering the export edge cases: a plain keyword, a formula-like cell, and a cell
  // with a comma beside a seed that starts with "-".
  list_append_numbered(p.window.session(), results, {gbk("手机壳 苹果"), gbk("百度"), gbk("手机壳"), "1"}, false);
  list_append_numbered(p.window.session(), results, {"=HYPERLINK(\"http://x\",\"y\")", gbk("搜狗"), gbk("手机壳"), "2"},
                       false);
  list_append_numbered(p.window.session(), results, {gbk("壳,套"), gbk("苏宁易购"), "-s", "2"}, false);

  const std::string csv = p.file("结果.csv");
  p.dialogs().script_file_dialog(gbk(csv));
  p.choose("cd2", "导出长尾关键字");
  // Saving runs asynchronously; each save adds one tip, so the count tells which export has
  // finished.
  QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{1}, wait_ms);
  QCOMPARE(p.dialogs().tips()[0], gbk("保存成功！"));
  // CSV gets CRLF line ends and the 层级 column but not the hidden 重复 column; cells starting with =
  // or - get a leading apostrophe, and cells with a comma or quote are quoted with inner quotes
  // doubled.
  QCOMPARE(read_bytes(csv), std::string("\xEF\xBB\xBF"
                                        "序号,长尾关键字,来源,关键字,层级\r\n"
                                        "1,手机壳 苹果,百度,手机壳,1\r\n"
                                        "2,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",搜狗,手机壳,2\r\n"
                                        "3,\"壳,套\",苏宁易购,'-s,2\r\n"));

  const std::string xlsx = p.file("结果.xlsx");
  p.dialogs().script_file_dialog(gbk(xlsx));
  p.choose("cd2", "导出长尾关键字");
  QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{2}, wait_ms);
  // The sheet XML is taken out of the workbook zip; an empty result means the file is no zip or
  // has no such sheet.
  const std::string sheet = unzipped(xlsx, "xl/worksheets/sheet1.xml");
  QVERIFY2(!sheet.empty(), "the workbook opens as a zip with a sheet");
  // Each value is written as text, the level "2" included, and the formula-like cell keeps its
  // apostrophe.
  for (const char* cell : {"<t>层级</t>", "<t>手机壳 苹果</t>", "<t>'=HYPERLINK(\"http://x\",\"y\")</t>",
                           "<t>壳,套</t>", "<t>苏宁易购</t>", "<t>'-s</t>", "<t>2</t>"}) {
    QVERIFY2(sheet.find(cell) != std::string::npos, cell);
  }
  // No cell is written as a formula.
  QVERIFY(sheet.find("<f>") == std::string::npos);

  // The text file stays as it was: keywords only, GBK, CRLF.
  const std::string txt = p.file("结果.txt");
  p.dialogs().script_file_dialog(gbk(txt));
  p.choose("cd2", "导出长尾关键字");
  QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{3}, wait_ms);
  // The text export holds only the keyword column, in GBK: no apostrophe, no quoting, one CRLF
  // after each keyword.
  QCOMPARE(read_bytes(txt), gbk("手机壳 苹果") + "\r\n=HYPERLINK(\"http://x\",\"y\")\r\n" + gbk("壳,套") + "\r\n");
  // None of the three saves showed an error message.
  QVERIFY(p.dialogs().messages().empty());
}

#endif

QTEST_MAIN(MiningWindowTest)
#include "mining_window_test.moc"
