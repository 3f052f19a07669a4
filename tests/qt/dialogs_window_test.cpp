// The window's own dialogs as the user sees them (nothing scripted): Chinese
// button names, Qt's texts translated, the file type named once, the
// question before a save replaces a file, and a file dialog that stays out
// of the kernel's pseudo file systems.

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <functional>
#include <vector>

#include <QAbstractFileIconProvider>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// moc cannot read the form's identifiers; it needs nothing from here.
#ifndef Q_MOC_RUN
#include "app/dialog_seam.h"
#include "app/qt_main_window.h"
#include "app/qt_text.h"
#include "app/qt_translations.h"
#include "port/window_events.h"
#include "text/text_codec.h"

namespace {

using namespace vennorick;

// A window needs a handler for its events. This one agrees to creation and to closing without
// asking, and ignores every other event, so the window runs without a controller.
class NoEvents : public WindowEvents {
 public:
  bool on_created() override { return true; }
  bool on_can_close() override { return true; }
  void on_destroy() override {}
  void on_clicked(Control) override {}
  void on_menu(MenuCommand) override {}
  void on_timer() override {}
};

// Answers still waiting for their dialog; a failed test leaves none behind
// for the next one.
std::vector<QPointer<QTimer>> waiting_answers;

// A QPointer turns null once its timer has deleted itself through deleteLater, and deleting a null
// pointer does nothing. Only the timers still waiting are freed.
void forget_waiting_answers() {
  for (const QPointer<QTimer>& timer : waiting_answers) delete timer.data();
  waiting_answers.clear();
}

// Runs act on the dialog of type T once it is the visible modal window:
// the dialogs under test block in exec() until act answers them.
template <class T>
void when_shown(std::function<void(T*)> act) {
  // The timer has no parent. It polls every 5 ms from inside the dialog's own exec() event loop,
  // and on the first tick that finds a visible T as the active modal widget, it stops, schedules
  // its own deletion and runs act. act may call when_shown again for the next dialog it expects.
  auto* timer = new QTimer;
  waiting_answers.emplace_back(timer);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    // Another dialog type, or a T not yet shown, waits for a later tick.
    if (dialog == nullptr || !dialog->isVisible()) return;
    // Stopped before act runs, because act may open another modal loop in which this timer would
    // otherwise fire again and run act twice.
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start();
}

QStringList button_texts(QWidget* dialog) {
  QStringList texts;
  // Sorted, so comparisons do not depend on the order the platform puts the buttons in. The dialog
  // must have a QDialogButtonBox.
  for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) texts << button->text();
  texts.sort();
  return texts;
}

// Takes the list by value and returns it sorted, for expected lists written in any order.
QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

}  // namespace
#endif

class DialogsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Qt's own texts (button names, labels) come out Chinese only with this catalog installed.
    // Without it the whole case fails at once with the package to install.
    QVERIFY2(install_qt_translations(*qApp), "qtbase_zh_CN is missing: install qt6-translations-l10n");
  }

  void init() {
    // Each test gets a fresh window. The check makes sure its dialogs are shown for real, not
    // scripted.
    window_ = std::make_unique<QtMainWindow>(&events_);
    window_->show();
    QVERIFY(!window_->dialogs().scripted());
  }
  void cleanup() {
    // Waiting answers go first, so an answer left by a failed test cannot act on the next test's
    // dialogs. The window is destroyed after them.
    forget_waiting_answers();
    window_.reset();
  }

  void messageBoxesNameTheirButtonsInChinese() {
    // ok_cancel is also the close question's form.
    QStringList seen;
    when_shown<QMessageBox>([&](QMessageBox* box) {
      seen = button_texts(box);
      QCOMPARE(box->defaultButton()->text(), QStringLiteral("确定"));
      // The escape button answers cancel, while the default button is 确定. The second box takes
      // Return, which presses its only button, 确定.
      box->escapeButton()->click();
    });
    QCOMPARE(window_->message_box(gbk("确定关闭吗？"), gbk("关闭软件"), MessageButtons::ok_cancel, MessageIcon::none),
             MessageAnswer::cancel);
    QCOMPARE(seen, sorted({QStringLiteral("确定"), QStringLiteral("取消")}));

    when_shown<QMessageBox>([&](QMessageBox* box) {
      seen = button_texts(box);
      QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(window_->message_box(gbk("完成"), gbk("提示"), MessageButtons::ok, MessageIcon::information),
             MessageAnswer::ok);
    QCOMPARE(seen, QStringList{QStringLiteral("确定")});
  }

  void inputBoxNamesItsButtonsInChinese() {
    QStringList seen;
    when_shown<QInputDialog>([&](QInputDialog* box) {
      seen = button_texts(box);
      // The answer is typed into the box and accepted. input_box returns it as GBK text.
      box->setTextValue(QStringLiteral("手机"));
      box->accept();
    });
    const std::optional<Text> typed = window_->input_box(gbk("请输入关键字"), gbk("添加"));
    QCOMPARE(seen, sorted({QStringLiteral("确定"), QStringLiteral("取消")}));
    QVERIFY(typed.has_value());
    QCOMPARE(*typed, gbk("手机"));
  }

  void fileDialogIsChineseAndNamesTheFileTypeOnce() {
    QTemporaryDir dir;
    QStringList types;
    QStringList buttons;
    QString file_name_label;
    QString file_type;
    when_shown<QFileDialog>([&](QFileDialog* dialog) {
      // Reads the dialog's parts by the object names of Qt's own file dialog. A missing combo
      // leaves types empty and fails the comparison below.
      auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      for (int i = 0; combo != nullptr && i < combo->count(); ++i) types << combo->itemText(i);
      buttons = button_texts(dialog);
      // A label of Qt's own, translated.
      if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))) file_name_label = label->text();
      // Type names come from what a file is, not from reading it.
      file_type = dialog->iconProvider()->type(QFileInfo(QStringLiteral("/proc/self/status")));
      // Rejected, so file_dialog_show returns false.
      dialog->reject();
    });
    window_->file_dialog_set_kind(FileDialogKind::open);
    window_->file_dialog_set_file_name(text_from_qstring(dir.filePath(QStringLiteral("QQ号码"))));
    QVERIFY(!window_->file_dialog_show());
    // One filter entry, so the file type is named once.
    QCOMPARE(types, QStringList{QStringLiteral("文本文件（*.txt）")});
    QCOMPARE(buttons, sorted({QStringLiteral("打开"), QStringLiteral("取消")}));
    QVERIFY2(!file_name_label.isEmpty() && !file_name_label.contains(QStringLiteral("name")),
             qPrintable(file_name_label));
    QCOMPARE(file_type, QStringLiteral("文件"));
  }

  void replacingAFileAsksAndEnterKeepsIt() {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("长尾关键字.txt"));
    {
      QFile file(existing);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("old");
    }
    // First the user answers the question with Enter and then cancels the
    // dialog; then answers 是.
    QStringList question_buttons;
    QString default_button;
    QString question;
    int dialogs_shown = 0;
    // A std::function, so the lambda can register itself again from inside the answer to the
    // replace question.
    std::function<void(QFileDialog*)> accept_dialog;
    accept_dialog = [&](QFileDialog* dialog) {
      // First visit: accepting the save dialog on an existing file raises the question, which
      // Return answers with its default 否. The dialog then shows again, and the second visit
      // rejects it.
      ++dialogs_shown;
      if (dialogs_shown == 2) {
        dialog->reject();
        return;
      }
      when_shown<QMessageBox>([&](QMessageBox* box) {
        question_buttons = button_texts(box);
        default_button = box->defaultButton()->text();
        question = box->text();
        // Registered before the key press, because answering the question returns to the file
        // dialog, which needs an answer already waiting.
        when_shown<QFileDialog>(accept_dialog);
        QTest::keyClick(box, Qt::Key_Return);
      });
      static_cast<QDialog*>(dialog)->accept();  // as the 保存 button does
    };
    when_shown<QFileDialog>(accept_dialog);
    window_->file_dialog_set_kind(FileDialogKind::save);
    window_->file_dialog_set_file_name(text_from_qstring(existing));
    QVERIFY(!window_->file_dialog_show());
    QCOMPARE(dialogs_shown, 2);
    QCOMPARE(question_buttons, sorted({QStringLiteral("是"), QStringLiteral("否")}));
    QCOMPARE(default_button, QStringLiteral("否"));
    QVERIFY2(question.contains(QStringLiteral("长尾关键字.txt 已存在")), qPrintable(question));

    when_shown<QFileDialog>([&](QFileDialog* dialog) {
      // This time 是 is clicked, so file_dialog_show returns true and keeps the chosen name.
      when_shown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
      static_cast<QDialog*>(dialog)->accept();  // as the 保存 button does
    });
    window_->file_dialog_set_file_name(text_from_qstring(existing));
    QVERIFY(window_->file_dialog_show());
    QCOMPARE(qstring_from_text(window_->file_dialog_file_name()), existing);
  }

  void fileDialogStaysOutOfPseudoFileSystems() {
    // After an export to /proc the next dialog would open there.
    QString opened_in;
    when_shown<QFileDialog>([&](QFileDialog* dialog) {
      opened_in = dialog->directory().absolutePath();
      dialog->reject();
    });
    window_->file_dialog_set_kind(FileDialogKind::open);
    // A starting name under /proc makes the dialog open in the home folder instead.
    window_->file_dialog_set_file_name(gbk("/proc/self/status"));
    QVERIFY(!window_->file_dialog_show());
    QCOMPARE(opened_in, QDir(QDir::homePath()).absolutePath());
  }

  void startFolder_data() {
    // Columns: the folder, whether on_pseudo_file_system should call it pseudo, and whether
    // file_dialog_start_folder keeps it. A path that does not exist under /proc still counts as
    // pseudo. A missing folder, a file and an empty string are neither pseudo nor kept, so they
    // fall back to home.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("pseudo");
    QTest::addColumn<bool>("kept");
    // temp_ lives as long as the test object, so the folder named here still exists when the rows
    // run.
    const QString real = temp_.path();
    QTest::newRow("proc") << QStringLiteral("/proc/self") << true << false;
    QTest::newRow("proc file") << QStringLiteral("/proc/self/status") << true << false;
    QTest::newRow("sys") << QStringLiteral("/sys/kernel") << true << false;
    QTest::newRow("dev") << QStringLiteral("/dev") << true << false;
    QTest::newRow("missing under proc") << QStringLiteral("/proc/no such/thing") << true << false;
    QTest::newRow("normal folder") << real << false << true;
    QTest::newRow("missing folder") << real + QStringLiteral("/missing/deeper") << false << false;
    QTest::newRow("a file, not a folder") << real + QStringLiteral("/file.txt") << false << false;
    QTest::newRow("empty") << QString() << false << false;
  }
  void startFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, pseudo);
    QFETCH(bool, kept);
    // Creates file.txt for the row that names a file rather than a folder.
    QFile file(temp_.filePath(QStringLiteral("file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A fixed home that is only compared, never opened.
    const QString home = QStringLiteral("/home/someone");
    // A fresh chroot or container may have no sysfs at /sys.
    struct statfs sys {};
    if (folder.startsWith(QStringLiteral("/sys")) && (::statfs("/sys", &sys) != 0 || sys.f_type != SYSFS_MAGIC)) {
      QSKIP("/sys is not mounted as sysfs here");
    }
    // The empty string is not asked about. It only has to fall back to home.
    if (!folder.isEmpty()) QCOMPARE(on_pseudo_file_system(folder), pseudo);
    // For example, "/proc/self" is not kept and gives "/home/someone", while the temporary folder
    // is kept as its absolute path.
    QCOMPARE(file_dialog_start_folder(folder, home), kept ? QDir(folder).absolutePath() : home);
  }

 private:
  // Declared before window_, so the window, which holds a pointer to events_, is destroyed first.
  NoEvents events_;
  std::unique_ptr<QtMainWindow> window_;
  QTemporaryDir temp_;
};

// Supplies main() and the QApplication and runs the private slots in order. The .moc include is
// needed for the Q_OBJECT class in this .cpp.
QTEST_MAIN(DialogsWindowTest)
#include "dialogs_window_test.moc"
