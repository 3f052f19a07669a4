// Collection through the real window (offscreen) against the loopback
// services: from the start button to the result rows, a double click,
// the stop button, and closing the window while workers wait for it.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// moc cannot read the form's identifiers (Control::按钮_开始搜索 ...); the
// test class's declaration needs none of them.
#ifndef Q_MOC_RUN
#include "app/qt_main_window.h"
#include "net/http_request.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "tests/qt/serve_until.h"
#include "tests/support/session_lists.h"
#include "tests/support/suggestion_fixture.h"
#include "text/text_codec.h"

using namespace vennorick;

namespace {

using test::serve_until;

// mkdtemp fills in the trailing XXXXXX in place in the string's own buffer, so the returned
// pattern is the created folder's name. A failure aborts the whole test run.
std::string make_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vennorick-qt-run-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// The program as main() puts it together, around the real window.
struct Program {
  // Members are built in declaration order. The fixture's services and the folder exist before the
  // controller takes its paths, the window exists before the controller that drives it, and
  // wire_features runs last. They are destroyed in reverse order.
  test::SuggestionFixture services;
  std::string dir = make_dir();
  QtMainWindow window;
  MainController controller{window, ProgramPaths{dir, "vennorick", dir}};
  AppFeaturesPtr features = wire_features(controller);

  // With scripted dialogs no question waits on a user, not even the close question in the
  // destructor. set_events makes the controller receive the window's events.
  Program() {
    window.dialogs().set_scripted(true);
    window.set_events(&controller);
    window.show();
  }
  // Closes only a window still standing, since closingDuringARunEndsPromptly closes it itself. The
  // features are released before the folder goes, and the error_code form of remove_all keeps a
  // failure from throwing out of a destructor.
  ~Program() {
    if (!window.destroyed()) window.close();
    features.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Looks the button up by the object name form_name gives its control, passing the length
  // explicitly.
  QPushButton* button(Control control) {
    return window.findChild<QPushButton*>(QString::fromUtf8(form_name(control).data(), form_name(control).size()));
  }
  // Appends the seeds 种子0 to 种子(n-1), each checked.
  void add_seeds(int n) {
    for (int i = 0; i < n; ++i)
      list_append_numbered(window.session(), ListId::超级列表框_关键字, {gbk("种子" + std::to_string(i))}, true);
  }
  // Counts the rows of the result list in the session.
  int rows() { return list_row_count(window.session(), ListId::超级列表框_长尾关键字); }
};

}  // namespace

#endif

class CollectionWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void runFromClickToRows();
  void doubleClickRunsOnceAndShowsProgress();
  void stopLetsRunningSeedsFinish();
  void closingDuringARunEndsPromptly();
};

#ifndef Q_MOC_RUN
// Runs once, before any test, so every Program can make HTTP requests.
void CollectionWindowTest::initTestCase() { http_global_init(); }

void CollectionWindowTest::runFromClickToRows() {
  Program p;
  // The controller's keyword table is not there at once after construction, so every test waits
  // for it before driving the window.
  QVERIFY(serve_until([&] { return p.controller.keyword_table() != nullptr; }));
  QTest::mouseClick(p.button(Control::按钮_全选), Qt::LeftButton);
  list_append_numbered(p.window.session(), ListId::超级列表框_关键字, {gbk("连衣裙")}, true);
  QPushButton* start = p.button(Control::按钮_开始搜索);
  QTest::mouseClick(start, Qt::LeftButton);
  // Checked straight after the click, before serve_until runs the event loop, so the button is
  // disabled synchronously.
  QVERIFY(!start->isEnabled());
  QVERIFY(serve_until([&] { return start->isEnabled(); }));

  QCOMPARE(p.rows(), 3 + source_count);
  auto cell = [&](int row, int column) {
    return utf8_from_gbk(list_cell(p.window.session(), ListId::超级列表框_长尾关键字, row, column));
  };
  // Column 0 is the row's number, column 1 the suggestion, column 2 the source's label and column
  // 3 the seed it came from.
  QCOMPARE(cell(0, 0), std::string("1"));
  QCOMPARE(cell(0, 1), std::string("连衣裙 价格"));
  QCOMPARE(cell(0, 2), std::string("百度"));
  QCOMPARE(cell(0, 3), std::string("连衣裙"));
  // Row 13's own suggestion, with the label that differs from its caption.
  QCOMPARE(cell(3 + 12, 1), std::string("连衣裙 suning"));
  QCOMPARE(cell(3 + 12, 2), std::string("苏宁易购"));
  QCOMPARE(cell(3 + 21, 2), std::string("站长之家"));
  QCOMPARE(start->text(), QString::fromUtf8("开始搜索"));
  // Every request the run sent matched something the fixture serves.
  QCOMPARE(p.services.unmatched_requests(), 0);
}

void CollectionWindowTest::doubleClickRunsOnceAndShowsProgress() {
  Program p;
  QVERIFY(serve_until([&] { return p.controller.keyword_table() != nullptr; }));
  // Service 1 answers late, 150 ms per request over 40 seeds, so the run lasts long enough for the
  // caption to show progress. The second click lands on a disabled button, and 40 requests to
  // service 1 (one per seed) show that only one run started.
  p.services.set_mode(1, test::ServiceMode::late);
  p.services.set_delay(std::chrono::milliseconds(150));
  p.add_seeds(40);
  QPushButton* start = p.button(Control::按钮_开始搜索);
  QTest::mouseClick(start, Qt::LeftButton);
  QTest::mouseClick(start, Qt::LeftButton);
  QVERIFY(serve_until([&] { return start->text().startsWith(QString::fromUtf8("搜索中 ")); }));
  // The caption counts against the number of seeds, 40.
  QVERIFY2(start->text().contains(QString::fromUtf8("/40 · ")), qPrintable(start->text()));
  QVERIFY(serve_until([&] { return start->isEnabled(); }));
  QCOMPARE(start->text(), QString::fromUtf8("开始搜索"));
  QCOMPARE(p.services.request_count(1), 40);
}

void CollectionWindowTest::stopLetsRunningSeedsFinish() {
  Program p;
  QVERIFY(serve_until([&] { return p.controller.keyword_table() != nullptr; }));
  p.services.set_mode(0, test::ServiceMode::late);
  p.services.set_delay(std::chrono::milliseconds(200));
  // 100 seeds at 200 ms each keep most seeds waiting when stop is clicked at 30 in flight.
  p.add_seeds(100);
  // Every worker at the one host at once: no per-host limit in the way.
  p.window.session().limits.per_host = 30;
  QPushButton* start = p.button(Control::按钮_开始搜索);
  QTest::mouseClick(start, Qt::LeftButton);
  QVERIFY(serve_until([&] { return p.services.in_flight() >= 30; }));
  QTest::mouseClick(p.button(Control::按钮_停止搜索), Qt::LeftButton);
  QVERIFY(serve_until([&] { return start->isEnabled(); }));
  std::set<std::string> asked;
  for (const auto& r : p.services.requests()) asked.insert(r.seed);
  // A seed that was asked finishes and adds its 4 rows, while a waiting one is dropped. For
  // example, 30 seeds asked give 120 rows.
  QVERIFY2(asked.size() < 100, "waiting tasks were not dropped");
  QCOMPARE(p.rows(), static_cast<int>(asked.size()) * 4);
}

void CollectionWindowTest::closingDuringARunEndsPromptly() {
  Program p;
  QVERIFY(serve_until([&] { return p.controller.keyword_table() != nullptr; }));
  QTest::mouseClick(p.button(Control::按钮_全选), Qt::LeftButton);
  p.services.set_mode(0, test::ServiceMode::late);
  p.services.set_delay(std::chrono::milliseconds(100));
  // Service 5 is in never mode, so workers are still waiting on it when the window closes.
  p.services.set_mode(5, test::ServiceMode::never);
  p.add_seeds(60);
  QTest::mouseClick(p.button(Control::按钮_开始搜索), Qt::LeftButton);
  QVERIFY(serve_until([&] { return p.services.total_requests() >= 90; }));

  QElapsedTimer closing;
  closing.start();
  p.window.close();
  // close() destroys the window before it returns, and it must do so within 3 s.
  QVERIFY(p.window.destroyed());
  QVERIFY2(closing.elapsed() < 3000, qPrintable(QString("closing took %1 ms").arg(closing.elapsed())));
  // Requests sent before the close may still be on their way to the
  // server; after that, nothing new may come.
  QTest::qSleep(200);
  const int requests = p.services.total_requests();
  QTest::qSleep(300);
  QCOMPARE(p.services.total_requests(), requests);
}
#endif

// QTEST_MAIN supplies main() and the QApplication. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(CollectionWindowTest)
#include "collection_window_test.moc"
