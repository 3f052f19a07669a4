// The 来源状态 page of the real window (offscreen): its table model, the
// boxes of the source pack, the settings of polite collection, a run
// against the loopback services whose counts the table shows, 检测来源
// without blocking the window, the user's source file at start-up, and the
// notice at the end of a run.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

// moc cannot read the form's identifiers; the test class needs none of them.
#ifndef Q_MOC_RUN
#include "app/qt_main_window.h"
#include "app/source_status_model.h"
#include "app/source_status_page.h"
#include "collect/source_catalogue.h"
#include "net/http_request.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "shell/user_source_file.h"
#include "tests/qt/serve_until.h"
#include "tests/support/session_lists.h"
#include "tests/support/suggestion_fixture.h"
#include "text/text_codec.h"

using namespace vennorick;

namespace {

using test::serve_until;

using test::ServiceMode;

// Builds the QString from the view's explicit size, so the bytes need not end in a null; every
// Chinese literal the tests compare with the window goes through here.
QString q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// mkdtemp replaces the six X's in place inside the string's own buffer, which is why
// pattern.data() is passed and the same string is returned; if no folder can be made the whole
// test process aborts instead of running against a missing folder.
std::string make_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vennorick-qt-status-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// The program as main() puts it together, around the real window.
struct Program {
  // Members are built in declaration order and destroyed in reverse, so the loopback services are
  // up before the window and controller exist and still up while they are torn down.
  test::SuggestionFixture services;
  // Must stay above controller: the controller's ProgramPaths reads dir, and a member declared
  // later would still be an empty string at that point.
  std::string dir = make_dir();
  QtMainWindow window;
  MainController controller{window, ProgramPaths{dir, "vennorick", dir}};
  // Wired once the controller exists; the destructor resets it by hand so it goes before the
  // folder it may use is removed.
  AppFeaturesPtr features = wire_features(controller);

  Program() {
    // The same wiring as main(): every count update, with whether a run is still going, goes
    // straight to the 来源状态 page's show_run.
    follow_source_counts(*features, [this](const std::vector<SourceStats>& sources, bool running) {
      window.source_status_page()->show_run(sources, running);
    });
    // Dialogs run scripted, so what the window says is kept and read back through tips() in
    // last_tip.
    window.dialogs().set_scripted(true);
    window.set_events(&controller);
    // A captcha counts as blocked without pausing its host for a minute.
    window.session().limits.pauses_until_blocked = 0;
    window.show();
  }
  // Closes the window only if it still exists, drops the features, then removes the folder;
  // remove_all reports into an error code, so a leftover file cannot throw out of a destructor.
  ~Program() {
    if (!window.destroyed()) window.close();
    features.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  SourceStatusPage* page() { return window.source_status_page(); }
  QTabWidget* tab() { return window.findChild<QTabWidget*>(QStringLiteral("高级选择夹1")); }
  QPushButton* button(std::string_view name) { return window.findChild<QPushButton*>(q(name)); }
  Session& session() { return window.session(); }
  // The table's cell of a source (catalogue place from 1) as the model gives it.
  QString cell(int order, int column) {
    SourceStatusModel* model = page()->model();
    return model->data(model->index(order - 1, column)).toString();
  }
  bool ready() {
    // True once the controller has its keyword table, within serve_until's 20 s default; the tests
    // that start a run call this first.
    return serve_until([&] { return controller.keyword_table() != nullptr; });
  }
  void add_seed(const char* seed) {
    list_append_numbered(window.session(), ListId::超级列表框_关键字, {gbk(seed)}, true);
  }
  // Clicks 开始搜索 and serves the window until the run has ended.
  bool run() {
    QPushButton* start = button("按钮_开始搜索");
    QTest::mouseClick(start, Qt::LeftButton);
    if (start->isEnabled()) return false;
    return serve_until([&] { return start->isEnabled(); });
  }
  QString last_tip() {
    // Tips are GBK text, so each is turned into UTF-8 before the QString; with no tip yet the
    // result is an empty QString.
    const std::vector<Text> tips = window.dialogs().tips();
    return tips.empty() ? QString() : q(utf8_from_gbk(tips.back()));
  }
};

// Binary mode keeps the text byte for byte, with no newline translation in the TOML being tested.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Brings back the built-in catalogue and removes the folder, however the
// test ends.
struct SourceFileScope {
  // The destructor runs however the test leaves, including an early return from a failed QVERIFY,
  // so a user source never stays in the catalogue for the tests after it.
  std::string dir = make_dir();
  ~SourceFileScope() {
    reset_source_catalogue();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

#endif

// QtTest runs initTestCase, then each private slot in turn, each building its own Program where it
// needs the window.
class SourceStatusWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void theModelPassesTheModelTester();
  void theThirdPageListsEverySourceAndThePackIsOffAtFirst();
  void thePackBoxesWriteIntoTheSession();
  void theSettingsWriteIntoTheSessionsLimits();
  void aRunShowsEachSourcesTrueCounts();
  void theEndNoticeIsAsBeforeWhenEverySourceGaveSomething();
  void checkingFillsTheTableWithoutBlockingTheWindow();
  void aGoodUserSourceFileAddsASource();
  void aBadUserSourceFileIsNamedAndTheBuiltInSourcesWork();
};

#ifndef Q_MOC_RUN
// HTTP set up once for the whole process, before any test makes a request.
void SourceStatusWindowTest::initTestCase() { http_global_init(); }

void SourceStatusWindowTest::theModelPassesTheModelTester() {
  SourceSelection selection(static_cast<int>(all_sources().size()));
  selection.set(0, true);
  SourceStatusModel model(selection);
  // The tester re-checks the model's invariants on every change below and fails the test through
  // QtTest.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QCOMPARE(model.rowCount(), 42);
  QCOMPARE(model.columnCount(), 7);
  const char* titles[] = {"来源", "请求", "成功", "建议词", "新词", "失败", "状态"};
  for (int c = 0; c < 7; ++c) QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), q(titles[c]));
  QCOMPARE(model.data(model.index(22, 0)).toString(), q("百度PC"));
  QCOMPARE(model.data(model.index(0, 6)).toString(), q("已选"));
  QCOMPARE(model.data(model.index(1, 6)).toString(), q("未选择"));

  // One show_run is to give exactly one dataChanged, not one per cell or row.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  std::vector<SourceStats> run(42);
  run[0].requests = run[0].answered = run[0].usable = 2;
  run[0].suggestions = run[0].recorded = 8;
  model.show_run(run, true);
  QCOMPARE(changed.count(), 1);
  QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("8"));
  // sort_role gives the number, so columns sort as numbers (8 before 10) rather than as text.
  QCOMPARE(model.data(model.index(0, 3), SourceStatusModel::sort_role).toLongLong(), 8LL);
  QCOMPARE(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
  QCOMPARE(model.data(model.index(0, 6)).toString(), q("正常"));
  // Unticked sources are grey; a status has its colour.
  QVERIFY(model.data(model.index(1, 0), Qt::ForegroundRole).isValid());
  QVERIFY(!model.data(model.index(0, 0), Qt::ForegroundRole).isValid());
  QVERIFY(model.data(model.index(0, 6), Qt::ForegroundRole).isValid());

  // Orders 1 and 30, so order 30's status sits in row 29.
  model.show_checking({1, 30});
  QCOMPARE(model.data(model.index(29, 6)).toString(), q("检测中…"));
  // Order 30, blocked, 15 ms: the status reads as the check's result with its time.
  model.show_check({30, "blocked", 0, 15});
  QCOMPARE(model.data(model.index(29, 6)).toString(), q("检测：已封锁，15 毫秒"));
  // Once checking is dropped, the run's status comes back for order 1.
  model.drop_checking();
  QCOMPARE(model.data(model.index(0, 6)).toString(), q("正常"));
  // The selection changes underneath the model; row 2 shows 等待中 only after refresh_order(2).
  selection.set(1, true);
  model.refresh_order(2);
  QCOMPARE(model.data(model.index(1, 6)).toString(), q("等待中"));
  model.refresh();
  // Order 42 is the last row; an order past the end gives -1.
  QCOMPARE(model.row_of(42), 41);
  QCOMPARE(model.row_of(43), -1);
}

void SourceStatusWindowTest::theThirdPageListsEverySourceAndThePackIsOffAtFirst() {
  Program p;
  QVERIFY(p.tab()->count() >= 3);
  QCOMPARE(p.tab()->tabText(2), q("来源状态"));
  QCOMPARE(p.tab()->widget(2), static_cast<QWidget*>(p.page()));
  QCOMPARE(p.session().sources.count(), 42);
  QCOMPARE(p.page()->table()->model()->rowCount(), 42);
  // Orders up to source_count have their boxes on page 1, so the page has none for them; every
  // later order has a box, unticked, and is unselected in the session.
  for (int order = 1; order <= 42; ++order) {
    QCheckBox* box = p.page()->source_box(order);
    if (order <= source_count) {
      QVERIFY(box == nullptr);
      continue;
    }
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), q(source_row(order).label));
    QVERIFY(!box->isChecked());
    QVERIFY(!p.session().sources.selected(order - 1));
  }
  QCOMPARE(p.page()->source_box(24)->text(), q("百度移动"));
  QCOMPARE(p.page()->source_box(25)->text(), q("360搜索"));
}

void SourceStatusWindowTest::thePackBoxesWriteIntoTheSession() {
  Program p;
  p.tab()->setCurrentIndex(2);
  QCheckBox* quark = p.page()->source_box(30);
  // Clicks 6 pixels in from the left at mid-height, once to tick and once to untick.
  QTest::mouseClick(quark, Qt::LeftButton, {}, QPoint(6, quark->height() / 2));
  QVERIFY(quark->isChecked());
  QVERIFY(p.session().sources.selected(29));
  QCOMPARE(p.cell(30, 6), q("已选"));
  QTest::mouseClick(quark, Qt::LeftButton, {}, QPoint(6, quark->height() / 2));
  QVERIFY(!p.session().sources.selected(29));

  // The page's 全选 and 全不选 are for its own boxes; page 1's for its 22.
  QTest::mouseClick(p.button("按钮_来源包全选"), Qt::LeftButton);
  // 全选 of the pack ticks only orders 23 to 42; order 1 keeps its starting tick and order 2 stays
  // off.
  for (int order = 23; order <= 42; ++order) QVERIFY(p.session().sources.selected(order - 1));
  QVERIFY(p.session().sources.selected(0));   // 百度, ticked from the start
  QVERIFY(!p.session().sources.selected(1));  // 搜狗
  p.tab()->setCurrentIndex(0);
  // Page 1's 全不选 clears orders 1 to source_count and leaves the pack as it is; 全选 then gives all
  // 42.
  QTest::mouseClick(p.button("按钮_全不选"), Qt::LeftButton);
  for (int order = 1; order <= source_count; ++order) QVERIFY(!p.session().sources.selected(order - 1));
  for (int order = 23; order <= 42; ++order) QVERIFY(p.session().sources.selected(order - 1));
  QTest::mouseClick(p.button("按钮_全选"), Qt::LeftButton);
  QCOMPARE(static_cast<int>(p.session().sources.selected_indexes().size()), 42);
  p.tab()->setCurrentIndex(2);
  QTest::mouseClick(p.button("按钮_来源包全不选"), Qt::LeftButton);
  QCOMPARE(static_cast<int>(p.session().sources.selected_indexes().size()), source_count);
  for (int order = 23; order <= 42; ++order) QVERIFY(!p.page()->source_box(order)->isChecked());
}

void SourceStatusWindowTest::theSettingsWriteIntoTheSessionsLimits() {
  Program p;
  p.tab()->setCurrentIndex(2);
  SourceStatusPage* page = p.page();
  // Starting values: 6 per host, no interval, no proxies.
  QCOMPARE(page->per_host_box()->value(), 6);
  QCOMPARE(page->interval_box()->value(), 0);
  QVERIFY(page->proxy_edit()->toPlainText().isEmpty());

  // Selecting first makes the typed 3 replace the 6 instead of giving 63.
  page->per_host_box()->selectAll();
  QTest::keyClicks(page->per_host_box(), "3");
  QCOMPARE(p.session().limits.per_host, 3);
  page->interval_box()->setValue(1500);
  QCOMPARE(p.session().limits.interval_ms, 1500);

  page->proxy_edit()->setFocus();
  // Each keystroke rewrites the session's proxy list as the text stands.
  QTest::keyClicks(page->proxy_edit(), "http://user:pw@127.0.0.1:8080");
  QCOMPARE(p.session().limits.proxies, std::vector<std::string>{"http://user:pw@127.0.0.1:8080"});
  page->proxy_edit()->setPlainText(
      QStringLiteral("http://127.0.0.1:8080\nnot a proxy\n\n# spare\nsocks5://u:p@proxy.example:1080\n"));
  QCOMPARE(p.session().limits.proxies,
           (std::vector<std::string>{"http://127.0.0.1:8080", "socks5://u:p@proxy.example:1080"}));
  QVERIFY2(page->proxy_note()->text().contains(q("第 2 行")), qPrintable(page->proxy_note()->text()));
  // Emptying the box empties the list and the note says 不用代理.
  page->proxy_edit()->clear();
  QVERIFY(p.session().limits.proxies.empty());
  QCOMPARE(page->proxy_note()->text(), q("不用代理"));
  // The other figures stay as they were.
  QCOMPARE(p.session().limits.first_pause_ms, RequestLimits{}.first_pause_ms);
  QCOMPARE(p.session().limits.longest_pause_ms, RequestLimits{}.longest_pause_ms);
}

void SourceStatusWindowTest::aRunShowsEachSourcesTrueCounts() {
  Program p;
  QVERIFY(p.ready());
  p.services.set_mode(2, ServiceMode::server_error);   // 搜狗: HTTP 500
  p.services.set_mode(34, ServiceMode::server_error);  // 哔哩哔哩: HTTP 500
  p.services.set_mode(35, ServiceMode::captcha);       // 知乎: a captcha answer
  p.services.set_suggester([](int row, const std::string& seed, int) {
    if (row == 42) return std::vector<std::string>{};  // Yandex: answers, with nothing
    return test::SuggestionFixture::default_suggestions(row, seed);
  });
  // Orders 2 and 3 are ticked on page 1 beside order 1, which starts ticked; the rest go through
  // the pack's boxes.
  p.window.set_checked(source_box(2), true);
  p.window.set_checked(source_box(3), true);
  p.tab()->setCurrentIndex(2);
  for (int order : {30, 34, 35, 42}) p.page()->source_box(order)->setChecked(true);
  p.add_seed("手机");
  p.add_seed("电脑");
  QVERIFY(p.run());

  struct Expected {
    int order;
    const char* label;
    int requests;  // 0: the fixture's count
    int usable, suggestions, recorded;
    const char* status;
  };
  // Per seed, the first service to answer records the three suggestions
  // every service makes; each records its own.
  const Expected expected[] = {
      {1, "百度", 2, 2, 8, 8, "正常"},
      {2, "搜狗", 0, 0, 0, 0, "失败（HTTP 500）"},
      {3, "好搜", 2, 2, 8, 2, "正常"},
      {30, "夸克", 2, 2, 8, 2, "正常"},
      {34, "哔哩哔哩", 0, 0, 0, 0, "失败（HTTP 500）"},
      {35, "知乎", 0, 0, 0, 0, "已封锁"},
      {42, "Yandex", 2, 2, 0, 0, "无结果"},
  };
  for (const Expected& e : expected) {
    // A requests of 0 takes the count from the fixture, needing at least one request per seed,
    // i.e. two.
    const int requests = e.requests > 0 ? e.requests : p.services.request_count(e.order);
    QVERIFY(requests >= 2);
    QCOMPARE(p.services.request_count(e.order), requests);
    QCOMPARE(p.cell(e.order, 0), q(e.label));
    QCOMPARE(p.cell(e.order, 1), QString::number(requests));
    QCOMPARE(p.cell(e.order, 2), QString::number(e.usable));
    QCOMPARE(p.cell(e.order, 3), QString::number(e.suggestions));
    QCOMPARE(p.cell(e.order, 4), QString::number(e.recorded));
    // The failure column is 0 for a source with a usable answer and its whole request count
    // otherwise.
    QCOMPARE(p.cell(e.order, 5), QString::number(e.usable > 0 ? 0 : requests));
    QCOMPARE(p.cell(e.order, 6), q(e.status));
  }
  // Order 4 was never ticked: no requests and 未选择.
  QCOMPARE(p.cell(4, 1), QStringLiteral("0"));
  QCOMPARE(p.cell(4, 6), q("未选择"));
  // 12 rows are 百度's 8 plus 好搜's 2 plus 夸克's 2, the recorded column of the table above.
  QCOMPARE(list_row_count(p.window.session(), ListId::超级列表框_长尾关键字), 12);
  // 搜狗, 哔哩哔哩, 知乎 and Yandex gave nothing.
  QCOMPARE(p.last_tip(), q("搜索完毕！新增 12 个长尾关键字，4 个来源无结果"));
  // 检测来源 is usable again once the run is over.
  QVERIFY(p.page()->check_button()->isEnabled());
}

void SourceStatusWindowTest::theEndNoticeIsAsBeforeWhenEverySourceGaveSomething() {
  Program p;
  QVERIFY(p.ready());
  p.add_seed("手机");
  QVERIFY(p.run());
  // With every ticked source giving something, the notice has no count of sources without results.
  QCOMPARE(p.last_tip(), q("搜索完毕！新增 4 个长尾关键字"));
  QCOMPARE(p.cell(1, 6), q("正常"));
  // Nothing new the second time, but the source still answered.
  QVERIFY(p.run());
  QCOMPARE(p.last_tip(), q("搜索完毕！新增 0 个长尾关键字"));
}

void SourceStatusWindowTest::checkingFillsTheTableWithoutBlockingTheWindow() {
  Program p;
  p.services.set_mode(34, ServiceMode::server_error);
  p.services.set_mode(35, ServiceMode::captcha);
  p.tab()->setCurrentIndex(2);
  SourceStatusPage* page = p.page();
  page->source_box(34)->setChecked(true);
  page->source_box(35)->setChecked(true);
  p.add_seed("连衣裙");
  // From here the fixture keeps every answer until hold_answers(false).
  p.services.hold_answers(true);

  QPushButton* check = page->check_button();
  QCOMPARE(check->text(), q("检测来源"));
  // The click returns with every answer still held: the check asks from a
  // thread of its own.
  QTest::mouseClick(check, Qt::LeftButton);
  QVERIFY(page->checking());
  QVERIFY(!check->isEnabled());
  QCOMPARE(check->text(), q("检测中…"));
  for (int order : {1, 34, 35}) QCOMPARE(p.cell(order, 6), q("检测中…"));
  // The window goes on serving its events while the answers are held.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  // Three requests held in flight and ten ticks of the 5 ms timer show the event loop kept running
  // during the check.
  QVERIFY(serve_until([&] { return p.services.in_flight() >= 3 && ticks >= 10; }));
  QVERIFY(page->checking());
  // Letting the answers go is what lets the check finish.
  p.services.hold_answers(false);
  QVERIFY(serve_until([&] { return !page->checking(); }));

  QVERIFY2(p.cell(1, 6).startsWith(q("检测：正常，")), qPrintable(p.cell(1, 6)));
  // The check asked order 1 once and it gave 4 suggestions.
  QCOMPARE(p.cell(1, 1), QStringLiteral("1"));
  QCOMPARE(p.cell(1, 3), QStringLiteral("4"));
  QVERIFY2(p.cell(34, 6).startsWith(q("检测：失败（HTTP 500），")), qPrintable(p.cell(34, 6)));
  QCOMPARE(p.cell(34, 5), QStringLiteral("1"));
  QVERIFY2(p.cell(35, 6).startsWith(q("检测：已封锁，")), qPrintable(p.cell(35, 6)));
  QVERIFY(p.cell(35, 6).endsWith(q(" 毫秒")));
  // The note counts 1 source fine and 2 failed or blocked, the sources 34 and 35 set up above.
  QCOMPARE(page->check_note()->text(), q("检测完毕：1 个正常，2 个失败或被封锁"));
  QVERIFY(check->isEnabled());
  QCOMPARE(check->text(), q("检测来源"));
  // Asked once each, with the first seed.
  for (int order : {1, 34, 35}) QCOMPARE(p.services.request_count(order), 1);
  for (const auto& request : p.services.requests()) QCOMPARE(request.seed, std::string("连衣裙"));

  // A word in the box is asked instead.
  p.services.clear();
  page->check_keyword()->setText(q("手机壳"));
  QTest::mouseClick(check, Qt::LeftButton);
  QVERIFY(serve_until([&] { return !page->checking(); }));
  QCOMPARE(p.services.total_requests(), 3);
  for (const auto& request : p.services.requests()) QCOMPARE(request.seed, std::string("手机壳"));

  // Nothing ticked: nothing is asked, and the page says why.
  p.session().sources.set_all(false);
  // With nothing ticked, start_check returns false without asking anything.
  QVERIFY(!page->start_check());
  QCOMPARE(page->check_note()->text(), q("请先勾选要检测的来源"));
}

void SourceStatusWindowTest::aGoodUserSourceFileAddsASource() {
  SourceFileScope scope;
  const std::string path = scope.dir + "/sources.toml";
  // A source of one's own, served here by the 夸克 service.
  write(path, R"(
[[source]]
name = "mine"
label = "我的"
url = "https://sugs.m.sm.cn/web?q={kw}"
json = { path = "r[].w" }
)");
  // No message means the file loaded; a message comes back only on failure.
  QVERIFY(!load_user_source_file(path).has_value());
  {
    Program p;
    QVERIFY(p.ready());
    // The user source becomes order 43, after the 42 built in.
    QCOMPARE(p.session().sources.count(), 43);
    QCOMPARE(p.page()->model()->rowCount(), 43);
    QCOMPARE(p.cell(43, 0), q("我的"));
    QCheckBox* mine = p.page()->source_box(43);
    QVERIFY(mine != nullptr);
    QCOMPARE(mine->text(), q("我的"));
    // Unticking order 1 leaves the user source as the only one ticked.
    p.window.set_checked(source_box(1), false);
    mine->setChecked(true);
    p.add_seed("手机");
    QVERIFY(p.run());
    // The fixture answers the user source's URL as order 30's service, once for the one seed.
    QCOMPARE(p.services.request_count(30), 1);
    QCOMPARE(list_row_count(p.window.session(), ListId::超级列表框_长尾关键字), 4);
    // Column 2 of the first result holds the label of the source that gave it.
    QCOMPARE(utf8_from_gbk(list_cell(p.window.session(), ListId::超级列表框_长尾关键字, 0, 2)), std::string("我的"));
    QCOMPARE(p.cell(43, 6), q("正常"));
  }
}

void SourceStatusWindowTest::aBadUserSourceFileIsNamedAndTheBuiltInSourcesWork() {
  SourceFileScope scope;
  const std::string path = scope.dir + "/sources.toml";
  // The 4th line sets item_start, the field the message must name.
  write(path, "[[source]]\nname = \"baidu\"\nlabel = \"x\"\nitem_start = \"<\"\n");
  const std::optional<Text> message = load_user_source_file(path);
  QVERIFY(message.has_value());
  const QString said = q(utf8_from_gbk(*message));
  // The message names the file's path as well as the line and field.
  QVERIFY2(said.contains(q(path)), qPrintable(said));
  QVERIFY2(said.contains(q("第 4 行，字段 item_start")), qPrintable(said));
  {
    Program p;
    QVERIFY(p.ready());
    // The bad file adds nothing: 42 sources, and the run records 4 words from 百度.
    QCOMPARE(p.session().sources.count(), 42);
    p.add_seed("手机");
    QVERIFY(p.run());
    QCOMPARE(list_row_count(p.window.session(), ListId::超级列表框_长尾关键字), 4);
    QCOMPARE(utf8_from_gbk(list_cell(p.window.session(), ListId::超级列表框_长尾关键字, 0, 2)), std::string("百度"));
  }
}
#endif

// QTEST_MAIN makes the application and runs every slot; the .moc include supplies Q_OBJECT's code,
// as the class lives in this .cpp.
QTEST_MAIN(SourceStatusWindowTest)
#include "source_status_window_test.moc"
