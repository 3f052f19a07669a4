// The version check and the update panel through the real window: the
// check on its own thread fills in and shows the panel, and the panel's
// buttons reach their handlers.

#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QtTest>

// moc cannot read the form's identifiers; it needs nothing from here.
#ifndef Q_MOC_RUN
#include "app/qt_main_window.h"
#include "net/http_request.h"
#include "port/window_events.h"
#include "tests/support/loopback_server.h"
#include "text/text_codec.h"
#include "update/update_panel.h"
#include "update/version_check.h"

namespace {

using namespace vennorick;

// Routes the panel's two buttons, as the controller does.
class PanelEvents : public WindowEvents {
 public:
  // Must point at a live panel before any click reaches on_clicked; the second test leaves it null
  // and never clicks.
  UpdatePanel* panel = nullptr;
  bool on_created() override { return true; }
  bool on_can_close() override { return true; }
  void on_destroy() override {}
  // Only the two update buttons are routed; any other control does nothing here, and neither do
  // menus or timers.
  void on_clicked(Control control) override {
    if (control == Control::超级按钮_立即更新) panel->update_now();
    if (control == Control::超级按钮_稍后更新) panel->later();
  }
  void on_menu(MenuCommand) override {}
  void on_timer() override {}
};

}  // namespace
#endif

class UpdateWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before any test function, so the HTTP layer is set up for both tests.
  void initTestCase() { http_global_init(); }

  void panelShownByTheCheckAndItsButtons() {
    // An empty update argument: 立即更新 then fails without starting anything.
    test::LoopbackServer server(test::reply_with(200, "[135:" + gbk("１．２") + "|]"));
    // Declared after the server, so by reverse order of destruction the redirect ends before the
    // server stops.
    test::ScopedRedirect redirect(server.base_url());

    PanelEvents events;
    QtMainWindow window(&events);
    // Scripted dialogs do not wait for an answer; what they showed is read back through messages()
    // after the click.
    window.dialogs().set_scripted(true);
    // A build whose updater can verify an update.
    VersionCheck check(window, "update.example", UpdateOptions{true, ""});
    QTemporaryDir dir;
    // Paths go in as GBK text, like every string the window's messages are compared against below.
    const Text program_dir = gbk_from_utf8(dir.path().toStdString());
    UpdatePanel panel(window, ProgramPaths{program_dir, "vennorick", program_dir}, check);
    events.panel = &panel;
    window.show();

    auto* group = window.findChild<QWidget*>(QStringLiteral("分组框_版本检测"));
    auto* busy = window.findChild<QWidget*>(QStringLiteral("图片框_检测新版本"));
    QVERIFY(group && busy);
    // Before the check runs, the panel is hidden and only the busy picture shows.
    QVERIFY(group->isHidden());
    QVERIFY(!busy->isHidden());

    QVERIFY(check.start());
    // The check works on its own thread, so this keeps the event loop turning for up to ten
    // seconds until its result has shown the panel.
    QTRY_VERIFY_WITH_TIMEOUT(!group->isHidden(), 10000);
    QVERIFY(busy->isHidden());
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("标签_更新中"))->isHidden());
    // The served version is shown as it was sent, full-width characters included.
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("标签_新版本"))->text(), QStringLiteral("官方的新版本：V１．２"));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("标签_旧版本"))->text(), QStringLiteral("你现在的版本：V1.1"));
    QVERIFY(!window.findChild<QWidget*>(QStringLiteral("超级按钮_立即更新"))->isHidden());

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("超级按钮_立即更新")), Qt::LeftButton);
    // mouseClick delivers the click synchronously, so update_now has already run and its single
    // failure message is recorded.
    const std::vector<ShownMessage> messages = window.dialogs().messages();
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].text, gbk("更新失败！请到官网下载！"));
    QCOMPARE(messages[0].title, gbk("提示"));
    // A failed update leaves the window open and the panel still showing.
    QVERIFY(!window.destroyed());
    QVERIFY(!group->isHidden());

    // 稍后更新 reaches later(), which hides the panel again.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("超级按钮_稍后更新")), Qt::LeftButton);
    QVERIFY(group->isHidden());
  }

  // The false option marks a build whose updater cannot verify an update: the panel still appears,
  // but only the later button is offered.
  void withoutAKeyThePanelOffersNoUpdateNow() {
    test::LoopbackServer server(test::reply_with(200, "[135:1.2|http://dl.example/vennorick]"));
    test::ScopedRedirect redirect(server.base_url());
    PanelEvents events;
    QtMainWindow window(&events);
    window.dialogs().set_scripted(true);
    VersionCheck check(window, "update.example", UpdateOptions{false, ""});
    window.show();
    auto* group = window.findChild<QWidget*>(QStringLiteral("分组框_版本检测"));
    QVERIFY(check.start());
    QTRY_VERIFY_WITH_TIMEOUT(!group->isHidden(), 10000);
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("超级按钮_立即更新"))->isHidden());
    QVERIFY(!window.findChild<QWidget*>(QStringLiteral("超级按钮_稍后更新"))->isHidden());
  }
};

QTEST_MAIN(UpdateWindowTest)
#include "update_window_test.moc"
