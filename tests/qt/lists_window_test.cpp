// The seed list, result list and combination commands through the real
// window (offscreen): menu items and the button as the user reaches them,
// dialogs answered through the window's seam, files checked byte for byte.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QToolTip>
#include <QtTest>

// moc cannot read the form's identifiers; it needs nothing from these.
#ifndef Q_MOC_RUN
#include "app/qt_main_window.h"
#include "app/skin.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "store/keyword_table.h"
#include "tests/support/session_lists.h"
#include "text/text_codec.h"
#endif

using namespace vennorick;

namespace {

// Shorthands for the two lists the tests drive: the seed keywords and the collected results.
constexpr ListId seeds = ListId::超级列表框_关键字;
constexpr ListId results = ListId::超级列表框_长尾关键字;
// The timeout for QTRY waits on work that reports back through a tip or message: imports, exports
// and combinations.
constexpr int wait_ms = 20000;

// Builds a QString from UTF-8 with an explicit length, since a string_view need not end in a null
// byte.
QString q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// A fresh folder for each Program. mkdtemp fills in the trailing XXXXXX in place, and a failure
// aborts the whole test run.
std::string make_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vennorick-qt-lists-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Binary and truncating, so the file holds exactly the given bytes, CRLFs and byte order marks
// included, whatever was there before.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns nullopt when the file cannot be opened, so a missing output compares unequal to any
// expected content, even an empty one.
std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted names of a folder's entries. The tests use it to show that writing left no other file
// beside the target.
std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The program as main() puts it together, around the real window, with a
// private folder for the files of one test.
struct Program {
  // dir serves as the program's own folders, while the tests' imports and exports go to the files
  // subfolder, so folder_entries(files) sees only what the commands wrote. Members are built in
  // this order: the window before the controller, and the controller before wire_features.
  std::string dir = make_dir();
  std::string files = dir + "/files";
  QtMainWindow window;
  MainController controller{window, ProgramPaths{dir, "vennorick", dir}};
  AppFeaturesPtr features = wire_features(controller);

  Program() {
    std::filesystem::create_directory(files);
    window.dialogs().set_scripted(true);
    window.set_events(&controller);
    window.show();
  }
  // Closes only a window still standing, since closingStopsACombination destroys it itself. The
  // error_code form of remove_all keeps a failure from throwing out of the destructor.
  ~Program() {
    if (!window.destroyed()) window.close();
    features.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string file(const std::string& name) const { return files + "/" + name; }
  DialogSeam& dialogs() { return window.dialogs(); }

  template <typename T = QWidget>
  T* find(std::string_view name) {
    return window.findChild<T*>(q(name));
  }
  QPushButton* combine_button() { return find<QPushButton>(form_name(Control::按钮_开始组合)); }
  QTableView* view(ListId id) { return find<QTableView>(form_name(id)); }

  // Chooses the item of a list's pop-up menu, as a right click would.
  void choose(const char* menu_name, std::string_view item) {
    // The menu is found by object name ("cd1" for the seed list, "cd2" for the results) and its
    // action is triggered directly, without opening the menu. A missing item fails with its name.
    auto* menu = window.findChild<QMenu*>(QString::fromLatin1(menu_name));
    QVERIFY(menu != nullptr);
    for (QAction* action : menu->actions()) {
      if (action->text() == q(item)) {
        action->trigger();
        return;
      }
    }
    QFAIL(qPrintable(QString("no menu item ") + q(item)));
  }

  void select_rows(ListId id, std::initializer_list<int> rows) {
    QTableView* v = view(id);
    // The view learns of appended rows in batches.
    QTRY_COMPARE(v->model()->rowCount(), list_row_count(window.session(), id));
    v->clearSelection();
    QItemSelection selection;
    // Each selected row spans columns 0 and 1, and the Rows flag makes it a row selection. The
    // order given does not matter, as {3, 2} in checkCommands shows.
    for (int row : rows) selection.select(v->model()->index(row, 0), v->model()->index(row, 1));
    v->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // Rows of a list as "number|keyword|checked".
  std::vector<std::string> rows(ListId id) {
    std::vector<std::string> out;
    // Reads from the session, not the view, so it needs no wait for the view's batches.
    for (int r = 0; r < list_row_count(window.session(), id); ++r) {
      out.push_back(utf8_from_gbk(list_cell(window.session(), id, r, 0)) + "|" +
                    utf8_from_gbk(list_cell(window.session(), id, r, 1)) + "|" +
                    (list_checked(window.session(), id, r) ? "1" : "0"));
    }
    return out;
  }

  // Opens a list's pop-up menu with a right click on a row, as the user does.
  QMenu* open_menu(ListId id, int row) {
    QTableView* v = view(id);
    // The right click lands on the centre of the row's keyword cell. sendEvent delivers it at
    // once, and the menu it opened is then fetched as the active popup, nullptr if none opened.
    const QPoint pos = v->visualRect(v->model()->index(row, 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, v->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(v->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  QAction* menu_item(QMenu* menu, std::string_view item) {
    for (QAction* action : menu->actions()) {
      if (action->text() == q(item)) return action;
    }
    return nullptr;
  }
  QLineEdit* find_box() { return find<QLineEdit>(form_name(Control::编辑框_查找)); }
  // The keywords the result list shows, top to bottom, as "number|keyword".
  std::vector<std::string> shown_results() {
    // Reads through the view's own model, so rows come filtered and in the order on screen, unlike
    // rows(), which reads the session.
    QAbstractItemModel* m = view(results)->model();
    std::vector<std::string> out;
    for (int r = 0; r < m->rowCount(); ++r) {
      out.push_back(m->index(r, 0).data().toString().toStdString() + "|" +
                    m->index(r, 1).data().toString().toStdString());
    }
    return out;
  }
  void click_header(ListId id, int section) {
    QHeaderView* header = view(id)->horizontalHeader();
    // Clicks the middle of the section, in the header viewport's coordinates.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }

  // k counts boxes from 1, as combine passes index + 1.
  void set_box(int k, const char* utf8) { find<QPlainTextEdit>(form_name(segment_box(k)))->setPlainText(q(utf8)); }
  void set_separator(const char* utf8) { find<QLineEdit>(form_name(Control::编辑框_分隔符))->setText(q(utf8)); }
};

using Rows = std::vector<std::string>;

}  // namespace

// Registers these types so they can be QTest data columns and QFETCH targets.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(ListId)

class ListsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void importFile_data() {
    // Each row gives the file's bytes and the seed list expected after the import. In the first
    // row the blank line is dropped, the second "a" and the "x" already listed are not added
    // again, and the new keywords take numbers 2 and 3, checked, while "x" stays unchecked.
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<Rows>("after");
    // The list holds "x", unchecked, before each import.
    QTest::newRow("blank line and repeats, CRLF")
        << std::string("a\r\n\r\nb\r\na\r\nx\r\n") << Rows{"1|x|0", "2|a|1", "3|b|1"};
    QTest::newRow("bare line feeds") << std::string("a\nb\n\nc") << Rows{"1|x|0", "2|a|1", "3|b|1", "4|c|1"};
    QTest::newRow("final line break") << std::string("a\r\n") << Rows{"1|x|0", "2|a|1"};
    QTest::newRow("GBK") << std::string("\xD6\xD0\xCE\xC4\r\n\xC4\xE3\xBA\xC3")
                         << Rows{"1|x|0", "2|中文|1", "3|你好|1"};
    QTest::newRow("UTF-8") << std::string("中文\n你好\n") << Rows{"1|x|0", "2|中文|1", "3|你好|1"};
    QTest::newRow("UTF-8 with BOM") << std::string("\xEF\xBB\xBF中文\r\nX") << Rows{"1|x|0", "2|中文|1", "3|X|1"};
  }
  void importFile() {
    QFETCH(std::string, bytes);
    QFETCH(Rows, after);
    Program p;
    list_append_numbered(p.window.session(), seeds, {"x"}, false);
    write_bytes(p.file("seeds.txt"), bytes);
    // The file dialog is scripted to answer with the written file. One tip and one open dialog
    // mark the end of an import that worked.
    p.dialogs().script_file_dialog(p.file("seeds.txt"));
    p.choose("cd1", "导入关键字");
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{1}, wait_ms);
    QCOMPARE(p.dialogs().tips()[0], gbk("导入完毕！"));
    QCOMPARE(p.rows(seeds), after);
    QCOMPARE(p.dialogs().dialog_shows(), std::vector<FileDialogKind>{FileDialogKind::open});
  }

  void unreadableImportSaysSo() {
    Program p;
    // A path that does not exist gives a message naming the path instead of a tip, and adds
    // nothing.
    p.dialogs().script_file_dialog(p.file("missing.txt"));
    p.choose("cd1", "导入关键字");
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().messages().size(), std::size_t{1}, wait_ms);
    const ShownMessage shown = p.dialogs().messages()[0];
    QCOMPARE(shown.title, gbk("提示"));
    QCOMPARE(shown.text, gbk("导入失败！无法读取文件：") + p.file("missing.txt"));
    QVERIFY(p.dialogs().tips().empty());
    QCOMPARE(list_row_count(p.window.session(), seeds), 0);
  }

  void addKeyword() {
    Program p;
    // The repeat of 连衣裙 and the empty input add nothing, and "Dress" and "dress" both stay, so the
    // match is case sensitive. The nullopt answer after the loop adds nothing either, yet all six
    // calls ask, hence six input requests.
    for (const char* typed : {"连衣裙", "连衣裙", "", "Dress", "dress"}) {
      p.dialogs().script_input(gbk(typed));
      p.choose("cd1", "添加关键字");
    }
    p.dialogs().script_input(std::nullopt);
    p.choose("cd1", "添加关键字");
    QCOMPARE(p.rows(seeds), (Rows{"1|连衣裙|1", "2|Dress|1", "3|dress|1"}));
    QCOMPARE(p.dialogs().input_requests().size(), std::size_t{6});
    QCOMPARE(p.dialogs().input_requests()[0], std::make_pair(gbk("请输入关键字："), gbk("添加")));
    QVERIFY(p.dialogs().tips().empty());
  }

  void deleteSelectedAndRenumber() {
    Program p;
    for (const char* k : {"a", "b", "c", "d", "e"}) list_append_numbered(p.window.session(), seeds, {k}, true);
    // Rows 1 and 3 (b and d) go, and the rest are numbered again from 1.
    p.select_rows(seeds, {1, 3});
    p.choose("cd1", "删除关键字");
    QCOMPARE(p.rows(seeds), (Rows{"1|a|1", "2|c|1", "3|e|1"}));
    p.view(seeds)->clearSelection();
    // Deleting with nothing selected changes no row but still shows the tip, hence two tips.
    p.choose("cd1", "删除关键字");
    QCOMPARE(p.rows(seeds).size(), std::size_t{3});
    QCOMPARE(p.dialogs().tips(), (std::vector<Text>{gbk("删除成功！"), gbk("删除成功！")}));
    // A deleted keyword can be added again.
    p.dialogs().script_input(Text("b"));
    p.choose("cd1", "添加关键字");
    // The re-added keyword takes the next number, 4, after the three left.
    QCOMPARE(p.rows(seeds).back(), std::string("4|b|1"));
  }

  void checkCommands() {
    Program p;
    // Checked when the first letter's code is odd (a, c and e), which gives "10101".
    for (const char* k : {"a", "b", "c", "d", "e"}) list_append_numbered(p.window.session(), seeds, {k}, k[0] % 2 == 1);
    auto checks = [&] {
      std::string s;
      for (int r = 0; r < 5; ++r) s += list_checked(p.window.session(), seeds, r) ? '1' : '0';
      return s;
    };
    QCOMPARE(checks(), std::string("10101"));
    p.view(seeds)->clearSelection();
    p.choose("cd1", "从这个开始勾选");
    QCOMPARE(checks(), std::string("10101"));  // nothing selected: nothing changes
    p.select_rows(seeds, {3, 2});
    // From the lowest selected row, 2, to the end every row is checked and every row before it
    // unchecked, turning "10101" into "00111". The order of the selection does not matter.
    p.choose("cd1", "从这个开始勾选");
    QCOMPARE(checks(), std::string("00111"));
    p.choose("cd1", "全不选");
    QCOMPARE(checks(), std::string("00000"));
    p.choose("cd1", "全选");
    QCOMPARE(checks(), std::string("11111"));
    p.choose("cd1", "清空关键字");
    QCOMPARE(list_row_count(p.window.session(), seeds), 0);
    QVERIFY(p.dialogs().tips().empty());
  }

  void exportResults() {
    Program p;
    p.dialogs().script_file_dialog(p.file("never.txt"));
    p.choose("cd2", "导出长尾关键字");
    QVERIFY(p.dialogs().dialog_shows().empty());  // an empty list opens no dialog

    // Each result row holds a keyword, a source and a third cell, and only the keyword is written:
    // CRLF after every line, with its blanks kept, as " b " shows.
    for (const char* k : {"连衣裙 夏", " b ", "c"})
      list_append_numbered(p.window.session(), results, {gbk(k), gbk("百度"), "s"}, false);
    // Forgets what the dialogs recorded so far, so the checks below count only this export.
    p.dialogs().clear();
    const std::string path = p.file("out.txt");
    p.dialogs().script_file_dialog(path);
    p.choose("cd2", "导出长尾关键字");
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{1}, wait_ms);
    QCOMPARE(p.dialogs().tips()[0], gbk("保存成功！"));
    QCOMPARE(read_bytes(path), std::optional<std::string>(gbk("连衣裙 夏") + "\r\n b \r\nc\r\n"));
    QCOMPARE(p.dialogs().dialog_shows(), std::vector<FileDialogKind>{FileDialogKind::save});
    // The chosen path stays as the dialog's file name.
    QCOMPARE(p.window.file_dialog_file_name(), Text(path));

    // Again to the same path with one row left: only the second export remains.
    p.choose("cd2", "清空长尾关键字");
    QCOMPARE(list_row_count(p.window.session(), results), 0);
    QCOMPARE(p.dialogs().tips().back(), gbk("清空成功！之前采集过的关键字仍视为已采集"));
    list_append_numbered(p.window.session(), results, {"z", "s", "s"}, false);
    p.dialogs().script_file_dialog(path);
    p.choose("cd2", "导出长尾关键字");
    // Three tips by now: the first save, the clearing and the second save.
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{3}, wait_ms);
    QCOMPARE(p.dialogs().tips().back(), gbk("保存成功！"));
    QCOMPARE(read_bytes(path), std::optional<std::string>("z\r\n"));
    // Only out.txt is in the folder: the export left no other file beside it.
    QCOMPARE(folder_entries(p.files), std::vector<std::string>{"out.txt"});
  }

  void failedExportSaysSo() {
    Program p;
    list_append_numbered(p.window.session(), results, {"a", "s", "s"}, false);
    const std::string target = p.file("dir");
    // A folder at the target path makes the write fail. The folder must survive and nothing else
    // may appear.
    std::filesystem::create_directory(target);
    p.dialogs().script_file_dialog(target);
    p.choose("cd2", "导出长尾关键字");
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().messages().size(), std::size_t{1}, wait_ms);
    QCOMPARE(p.dialogs().messages()[0].title, gbk("提示"));
    QCOMPARE(p.dialogs().messages()[0].text, gbk("保存失败！无法写入文件：") + target);
    QVERIFY(p.dialogs().tips().empty());
    QVERIFY(std::filesystem::is_directory(target));
    QCOMPARE(folder_entries(p.files), std::vector<std::string>{"dir"});
  }

  void combine_data() {
    // Columns: the boxes' texts from box 1 on, the separator, and the whole file expected. Box 1
    // varies slowest, so "p\nq" and "x\ny" give px, py, qx, qy. An empty box ends the boxes used,
    // so box 4 after an empty box 3 is ignored and an empty box 2 gives an empty file. A final
    // line break adds no line, but a blank line inside a box is an empty segment, as "+x" shows.
    QTest::addColumn<std::vector<std::string>>("boxes");
    QTest::addColumn<std::string>("separator");
    QTest::addColumn<std::string>("file");
    using Boxes = std::vector<std::string>;
    QTest::newRow("space separator") << Boxes{"p\nq", "x\ny"} << std::string(" ")
                                     << std::string("p x\r\np y\r\nq x\r\nq y\r\n");
    QTest::newRow("eight lines") << Boxes{"p\nq", "x\ny", "1\n2"} << std::string("")
                                 << std::string("px1\r\npx2\r\npy1\r\npy2\r\nqx1\r\nqx2\r\nqy1\r\nqy2\r\n");
    QTest::newRow("box 3 empty ignores box 4") << Boxes{"p", "x", "", "z"} << std::string("") << std::string("px\r\n");
    QTest::newRow("box 2 empty") << Boxes{"p", "", "1"} << std::string(" ") << std::string("");
    QTest::newRow("final line break") << Boxes{"p\n", "x\n"} << std::string("") << std::string("px\r\n");
    QTest::newRow("blank line in the middle")
        << Boxes{"p\n\nq", "x"} << std::string("+") << std::string("p+x\r\n+x\r\nq+x\r\n");
    QTest::newRow("Chinese") << Boxes{"红色", "连衣裙"} << std::string("的") << gbk("红色的连衣裙") + "\r\n";
  }
  void combine() {
    QFETCH(std::vector<std::string>, boxes);
    QFETCH(std::string, separator);
    QFETCH(std::string, file);
    Program p;
    for (std::size_t k = 0; k < boxes.size(); ++k) p.set_box(static_cast<int>(k) + 1, boxes[k].c_str());
    p.set_separator(separator.c_str());
    const std::string path = p.file("out.txt");
    // The path holds "earlier" first, so the expected bytes show the file replaced whole, not
    // appended to.
    write_bytes(path, "earlier");
    p.dialogs().script_file_dialog(path);
    QTest::mouseClick(p.combine_button(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{1}, wait_ms);
    QCOMPARE(p.dialogs().tips()[0], gbk("生成完毕！"));
    QCOMPARE(read_bytes(path), std::optional<std::string>(file));
    QCOMPARE(folder_entries(p.files), std::vector<std::string>{"out.txt"});
    // Once done, the button is enabled again under its usual caption.
    QVERIFY(p.combine_button()->isEnabled());
    QCOMPARE(p.combine_button()->text(), q("开始组合"));
    QCOMPARE(p.dialogs().dialog_shows(), std::vector<FileDialogKind>{FileDialogKind::save});
  }

  void combinationShowsProgress() {
    Program p;
    std::string a, b;
    // 1000 lines per box make 1000 × 1000 = 1,000,000 combinations, enough for several progress
    // captions.
    for (int i = 0; i < 1000; ++i) a += "a" + std::to_string(i) + "\n";
    for (int i = 0; i < 1000; ++i) b += "b" + std::to_string(i) + "\n";
    p.set_box(1, a.c_str());
    p.set_box(2, b.c_str());  // a million lines
    const std::string path = p.file("out.txt");
    p.dialogs().script_file_dialog(path);
    QPushButton* button = p.combine_button();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);  // disabled: no second run

    // Every caption change is a call the generator waits on, served here.
    std::vector<QString> captions{button->text()};
    QElapsedTimer waited;
    waited.start();
    // The loop pumps events itself, 5 ms at a time, instead of using QTRY, so it can record each
    // caption in turn. It stops at the first tip or after 60 s.
    while (p.dialogs().tips().empty() && waited.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (button->text() != captions.back()) {
        captions.push_back(button->text());
        // While a progress caption shows, the button stays disabled.
        if (button->text() != q("开始组合")) QVERIFY(!button->isEnabled());
      }
    }
    QCOMPARE(p.dialogs().tips(), std::vector<Text>{gbk("生成完毕！")});
    QCOMPARE(captions.front(), q("生成中 0%"));
    QCOMPARE(captions.back(), q("开始组合"));
    QVERIFY2(captions.size() >= 4, qPrintable(QString("captions seen: %1").arg(captions.size())));
    const QRegularExpression progress(q("^生成中 ([0-9]{1,2})%$"));
    int last = -1;
    // Every caption but the last must read 生成中 N% with N of one or two digits, rising strictly
    // from one caption to the next.
    for (std::size_t i = 0; i + 1 < captions.size(); ++i) {
      QRegularExpressionMatch match = progress.match(captions[i]);
      QVERIFY2(match.hasMatch(), qPrintable(captions[i]));
      QVERIFY(match.captured(1).toInt() > last);
      last = match.captured(1).toInt();
    }
    QVERIFY(button->isEnabled());
    QCOMPARE(p.dialogs().dialog_shows().size(), std::size_t{1});
    // 1,000,000 lines: "a<i>b<j>\r\n", i and j of 1 to 3 digits.
    const std::uintmax_t digits = 10 * 1 + 90 * 2 + 900 * 3;
    // Each line has 4 fixed bytes (a, b, CR, LF) plus the digits of i and j. The digits of 0..999
    // add up to 2890, and each i meets 1000 values of j (and each j 1000 values of i), so the size
    // is 4,000,000 + 2 × 1000 × 2890 = 9,780,000 bytes.
    QCOMPARE(std::filesystem::file_size(path), std::uintmax_t{1000000} * 4 + 2 * 1000 * digits);
  }

  void failedCombinationSaysSo() {
    Program p;
    p.set_box(1, "p");
    p.set_box(2, "x");
    const std::string target = p.file("dir");
    std::filesystem::create_directory(target);
    p.dialogs().script_file_dialog(target);
    QTest::mouseClick(p.combine_button(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().messages().size(), std::size_t{1}, wait_ms);
    QCOMPARE(p.dialogs().messages()[0].title, gbk("提示"));
    QCOMPARE(p.dialogs().messages()[0].text, gbk("生成失败！无法写入文件：") + target);
    QVERIFY(p.dialogs().tips().empty());
    // The button may come back only after the message, so it is waited for.
    QTRY_VERIFY(p.combine_button()->isEnabled());
    QCOMPARE(p.combine_button()->text(), q("开始组合"));
    QCOMPARE(folder_entries(p.files), std::vector<std::string>{"dir"});
  }

  // Every completion notice is seen: the tip of 删除关键字 is on the screen
  // once the menu (or the key) that chose the command is done, and stays.
  void deleteNoticeIsSeen_data() {
    QTest::addColumn<QString>("how");
    // The three ways a user reaches 删除关键字 on row 1.
    QTest::newRow("menu, mouse") << "mouse";
    QTest::newRow("menu, keyboard") << "keyboard";
    QTest::newRow("Delete key") << "delete key";
  }
  void deleteNoticeIsSeen() {
    QFETCH(QString, how);
    Program p;
    p.dialogs().set_scripted(false);  // the tip shown for real; no dialog comes up
    // Scripted again for the close question when the test ends, passed or not.
    const auto scripted_again = qScopeGuard([&p] { p.dialogs().set_scripted(true); });
    // Starts with no tip showing, so the tip seen later can only come from this deletion.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    for (const char* k : {"a", "b", "c"}) list_append_numbered(p.window.session(), seeds, {k}, true);
    p.select_rows(seeds, {1});
    QTableView* v = p.view(seeds);
    if (how == "delete key") {
      v->setFocus();
      QTest::keyClick(v, Qt::Key_Delete);
    } else {
      QMenu* menu = p.open_menu(seeds, 1);
      QVERIFY(menu != nullptr);
      QAction* item = p.menu_item(menu, "删除关键字");
      QVERIFY(item != nullptr);
      if (how == "mouse") {
        QTest::mouseMove(menu, menu->actionGeometry(item).center());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
      } else {
        // Moves down one item at a time, at most ten presses, until 删除关键字 is the active action.
        for (int i = 0; i < 10 && menu->activeAction() != item; ++i) QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction(), item);
        QTest::keyClick(menu, Qt::Key_Return);
      }
    }
    QCOMPARE(p.rows(seeds), (Rows{"1|a|1", "2|c|1"}));
    // The popup must be gone before the tip is checked, so the tip has to outlive the closing
    // menu.
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), wait_ms);
    QVERIFY(QToolTip::text().contains(q("删除成功！")));
    // Still there once everything the closing menu queued has run.
    QTest::qWait(100);
    QVERIFY(QToolTip::isVisible());
    // Even unscripted, the tip is recorded, exactly once.
    QCOMPARE(p.dialogs().tips(), std::vector<Text>{gbk("删除成功！")});
    QToolTip::hideText();
  }

  // Seed numbers of five and six digits show whole beside the check box.
  void numberColumnFitsSixDigits_data() {
    QTest::addColumn<QString>("sheet");
    QTest::newRow("plain") << QString();
    QTest::newRow("the skin") << skin_style_sheet();
    QTest::newRow("larger font") << q("QTableView { font-size: 14px; }");
  }
  void numberColumnFitsSixDigits() {
    QFETCH(QString, sheet);
    Program p;
    // The style sheet is set on the whole application after the window exists, so the list must
    // adapt to it. It is cleared at the end for the next row.
    qApp->setStyleSheet(sheet);
    list_append_numbered(p.window.session(), seeds, {"k"}, true);
    list_set_cell(p.window.session(), seeds, 0, 0, "100000");
    QTableView* v = p.view(seeds);
    QTRY_COMPARE(v->model()->rowCount(), 1);
    // A short wait lets the view lay out again under the new sheet.
    QTest::qWait(10);
    QStyle* style = v->style();
    const QString number = QStringLiteral("100000");
    const int text = v->fontMetrics().horizontalAdvance(number);
    const int box = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, v);
    // The column must hold the six-digit text's advance plus the check indicator's width.
    QVERIFY2(v->columnWidth(0) >= text + box,
             qPrintable(QString("column %1, text %2, box %3").arg(v->columnWidth(0)).arg(text).arg(box)));
    // As the view lays the cell out: the text's room beside the box.
    QStyleOptionViewItem option;
    option.initFrom(v);
    option.rect = v->visualRect(v->model()->index(0, 0));
    option.font = v->font();
    option.fontMetrics = v->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    option.text = number;
    option.checkState = Qt::Checked;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.widget = v;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, v);
    // The style's text rectangle less a margin of PM_FocusFrameHMargin + 1 on each side is the
    // room the text must fit in.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
    QVERIFY2(room.width() - 2 * margin >= text, qPrintable(QString("room %1, text %2").arg(room.width()).arg(text)));
    QCOMPARE(v->model()->index(0, 0).data().toString(), number);
    // The two columns keep the list's width between them.
    const ListLayout& entry = list_layout(seeds);
    QCOMPARE(v->columnWidth(0) + v->columnWidth(1), entry.columns[0].width + entry.columns[1].width);
    qApp->setStyleSheet(QString());
  }

  // The result list follows new rows while it shows its last row; scrolled
  // up it stays where the user put it; back at the bottom it follows again.
  void resultListFollowsNewRows() {
    Program p;
    QTableView* v = p.view(results);
    QScrollBar* bar = v->verticalScrollBar();
    // Checks the view's model for consistent signals and indexes while rows arrive.
    QAbstractItemModelTester tester(v->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto add = [&](int from, int count) {
      for (int i = from; i < from + count; ++i)
        list_append_numbered(p.window.session(), results, {"k" + std::to_string(i), gbk("百度"), "s"}, false);
    };
    add(0, 100);
    QTRY_COMPARE(v->model()->rowCount(), 100);
    QTRY_VERIFY(bar->maximum() > 0);
    // After the first 100 rows the view has followed them to the bottom.
    QTRY_COMPARE(bar->value(), bar->maximum());

    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(bar->value(), 0);
    const int scrolled_max = bar->maximum();
    add(100, 100);
    QTRY_COMPARE(v->model()->rowCount(), 200);
    QTRY_VERIFY(bar->maximum() > scrolled_max);
    // Scrolled to the top, 100 more rows grow the range but leave the position at 0.
    QCOMPARE(bar->value(), 0);

    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    const int bottom_max = bar->maximum();
    add(200, 100);
    QTRY_COMPARE(v->model()->rowCount(), 300);
    QTRY_VERIFY(bar->maximum() > bottom_max);
    // Back at the bottom, the view follows the next 100 rows to the end, and row 299's cell lies
    // inside the view.
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(v->rect().contains(v->visualRect(v->model()->index(299, 1)).center()));
  }

  // A click on a header sorts the result list by that column; the numbers
  // stay with their rows and 序号 brings the order back, numerically.
  void sortByHeader() {
    Program p;
    QTableView* v = p.view(results);
    QAbstractItemModelTester shown(v->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Arrival order k to a, then l, so sorting by keyword differs from both arrival order and
    // reverse order.
    const char* words[] = {"k", "j", "i", "h", "g", "f", "e", "d", "c", "b", "a", "l"};
    for (const char* w : words) list_append_numbered(p.window.session(), results, {w, gbk("百度"), "s"}, false);
    QTRY_COMPARE(v->model()->rowCount(), 12);
    const Rows arrival{"1|k", "2|j", "3|i", "4|h", "5|g", "6|f", "7|e", "8|d", "9|c", "10|b", "11|a", "12|l"};
    QCOMPARE(p.shown_results(), arrival);
    p.click_header(results, 1);
    // Column 1 ascending puts a to l in order, each with its own number, so 11|a comes first and
    // 12|l last.
    QCOMPARE(p.shown_results(),
             (Rows{"11|a", "10|b", "9|c", "8|d", "7|e", "6|f", "5|g", "4|h", "3|i", "2|j", "1|k", "12|l"}));
    p.click_header(results, 1);
    // A second click reverses the order, putting l first.
    QCOMPARE(p.shown_results().front(), std::string("12|l"));
    // Rows arriving while sorted take their place.
    list_append_numbered(p.window.session(), results, {"ka", gbk("百度"), "s"}, false);
    QTRY_COMPARE(v->model()->rowCount(), 13);
    // Sorted descending, "ka" falls between l and k, at shown row 1.
    QCOMPARE(p.shown_results()[1], std::string("13|ka"));
    // The model keeps its order; selection reports model rows.
    QCOMPARE(utf8_from_gbk(list_cell(p.window.session(), results, 0, 1)), std::string("k"));
    v->selectRow(0);
    // Shown row 0 is l, which is model row 11.
    QCOMPARE(p.window.list_selected_rows(results), std::vector<int>{11});
    // Sorting by 序号 gives 1 to 13 in number order, not the text order 1, 10, 11 and so on.
    p.click_header(results, 0);
    Rows restored = arrival;
    restored.push_back("13|ka");
    QCOMPARE(p.shown_results(), restored);
  }

  // The find box shows the rows whose keyword holds its text, ignoring
  // case; exports and clearing act on all rows.
  void findBox_data() {
    QTest::addColumn<QString>("typed");
    // Each row gives the text typed and the rows shown as "number|keyword". The last keyword has a
    // blank at each end, shown as "·", and " 空" still finds it, so the find reads the keyword's
    // own text, not what is displayed.
    QTest::addColumn<Rows>("shown");
    QTest::newRow("nothing") << "" << Rows{"1|Apple pie", "2|banana", "3|手机壳 苹果", "4|apple", "5|·空白·"};
    QTest::newRow("ASCII, either case") << "APP" << Rows{"1|Apple pie", "4|apple"};
    QTest::newRow("Chinese") << "苹果" << Rows{"3|手机壳 苹果"};
    QTest::newRow("inner blank") << "壳 苹" << Rows{"3|手机壳 苹果"};
    QTest::newRow("leading blank of the keyword") << " 空" << Rows{"5|·空白·"};
    QTest::newRow("no match") << "xyz" << Rows{};
  }
  void findBox() {
    QFETCH(QString, typed);
    QFETCH(Rows, shown);
    Program p;
    QTableView* v = p.view(results);
    QAbstractItemModelTester tester(v->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A second tester watches the source model behind the proxy, so both layers are checked while
    // rows arrive, filter and clear.
    QAbstractItemModelTester source(qobject_cast<QSortFilterProxyModel*>(v->model())->sourceModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const char* k : {"Apple pie", "banana", "手机壳 苹果", "apple", " 空白 "}) {
      list_append_numbered(p.window.session(), results, {gbk(k), gbk("百度"), "s"}, false);
    }
    QTRY_COMPARE(v->model()->rowCount(), 5);
    QLineEdit* box = p.find_box();
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    box->setFocus();
    // Typed where a key can type it, committed as an input method does otherwise.
    bool ascii = true;
    for (QChar c : typed) ascii = ascii && c.unicode() < 0x80;
    // ASCII goes in key by key, and any other text is inserted at once.
    if (ascii) {
      QTest::keyClicks(box, typed);
    } else {
      box->insert(typed);
    }
    QCOMPARE(p.shown_results(), shown);
    // A shown row selected is the model's row behind it.
    if (!shown.empty()) {
      v->selectRow(static_cast<int>(shown.size()) - 1);
      // Numbers follow the arrival order here, so number − 1 is the model row: "4|apple" is row 3.
      const int number = std::stoi(shown.back());
      QCOMPARE(p.window.list_selected_rows(results), std::vector<int>{number - 1});
    }
    // Export writes every row, found or not.
    const std::string path = p.file("all.txt");
    p.dialogs().script_file_dialog(path);
    p.choose("cd2", "导出长尾关键字");
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{1}, wait_ms);
    QCOMPARE(read_bytes(path), std::optional<std::string>("Apple pie\r\nbanana\r\n" + gbk("手机壳 苹果") +
                                                          "\r\napple\r\n" + gbk(" 空白 ") + "\r\n"));
    // New rows pass the same find.
    list_append_numbered(p.window.session(), results, {"APPLET", gbk("百度"), "s"}, false);
    QTRY_COMPARE(list_row_count(p.window.session(), results), 6);
    // "APPLET" passes only the empty find and "APP" (case ignored), so only those rows show one
    // more.
    QTRY_COMPARE(p.shown_results().size(), shown.size() + (typed.isEmpty() || typed == "APP" ? 1 : 0));
    // Clearing clears all rows, the hidden ones too.
    p.choose("cd2", "清空长尾关键字");
    QCOMPARE(list_row_count(p.window.session(), results), 0);
    QCOMPARE(v->model()->rowCount(), 0);
    box->clear();
    // With the find box emptied the view still shows nothing: the hidden rows were cleared too.
    QCOMPARE(v->model()->rowCount(), 0);
  }

  // Ctrl+A selects every row of either list.
  void selectAllKey_data() {
    QTest::addColumn<ListId>("id");
    QTest::newRow("seeds") << seeds;
    QTest::newRow("results") << results;
  }
  void selectAllKey() {
    QFETCH(ListId, id);
    Program p;
    for (const char* k : {"a", "b", "c", "d"}) list_append_numbered(p.window.session(), id, {k}, false);
    p.select_rows(id, {1});
    QTableView* v = p.view(id);
    v->setFocus();
    // Ctrl+A on the focused view widens a one-row selection to all four rows.
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(p.window.list_selected_rows(id), (std::vector<int>{0, 1, 2, 3}));
  }

  // Long keywords show whole as their tip; blanks at either end show as
  // "·" on the screen only.
  void keywordTexts_data() {
    QTest::addColumn<ListId>("id");
    QTest::newRow("seeds") << seeds;
    QTest::newRow("results") << results;
  }
  void keywordTexts() {
    QFETCH(ListId, id);
    Program p;
    const std::string long_keyword = "夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子 very long keyword";
    // A keyword longer than its cell, one with blanks at both ends, and one whose leading
    // character also shows as "·".
    for (const std::string& k : {long_keyword, std::string("  两端空格 "), std::string("\xE3\x80\x80全角")}) {
      list_append_numbered(p.window.session(), id, {gbk(k)}, false);
    }
    QTableView* v = p.view(id);
    QAbstractItemModelTester tester(v->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE(v->model()->rowCount(), 3);
    auto at = [&](int row, int role) { return v->model()->index(row, 1).data(role).toString(); };
    QCOMPARE(at(0, Qt::ToolTipRole), q(long_keyword));
    // The long keyword is wider than its cell, so only the tip shows it whole.
    QVERIFY(v->visualRect(v->model()->index(0, 1)).width() < v->fontMetrics().horizontalAdvance(q(long_keyword)));
    QCOMPARE(at(1, Qt::DisplayRole), q("··两端空格·"));
    QCOMPARE(at(1, Qt::ToolTipRole), q("  两端空格 "));
    QCOMPARE(at(2, Qt::DisplayRole), q("·全角"));
    // The rows themselves keep their blanks.
    QCOMPARE(list_cell(p.window.session(), id, 1, 1), gbk("  两端空格 "));
    QCOMPARE(list_column(p.window.session(), id, 1)[2], gbk("\xE3\x80\x80全角"));
    QCOMPARE(list_find(p.window.session(), id, gbk("  两端空格 ")), 1);
  }

  // 清空长尾关键字并重置去重 forgets the collected keywords too; plain
  // clearing keeps them and says so.
  void clearAndForget() {
    Program p;
    // The keyword table appears some time after start, so it is waited for before use.
    QTRY_VERIFY_WITH_TIMEOUT(p.controller.keyword_table() != nullptr, wait_ms);
    KeywordTable& table = *p.controller.keyword_table();
    for (const char* k : {"a", "b"}) {
      // record_keyword returns true for each of these keywords.
      QVERIFY(table.record_keyword(k));
      list_append_numbered(p.window.session(), results, {k, gbk("百度"), "s"}, false);
    }
    p.choose("cd2", "清空长尾关键字");
    QCOMPARE(list_row_count(p.window.session(), results), 0);
    QVERIFY(table.keyword_seen("a"));
    QCOMPARE(p.dialogs().tips().back(), gbk("清空成功！之前采集过的关键字仍视为已采集"));
    list_append_numbered(p.window.session(), results, {"a", gbk("百度"), "s"}, false);
    // The other clearing command empties the rows, and both keywords are forgotten by the table.
    p.choose("cd2", "清空长尾关键字并重置去重");
    QCOMPARE(list_row_count(p.window.session(), results), 0);
    QVERIFY(!table.keyword_seen("a"));
    QVERIFY(!table.keyword_seen("b"));
    QCOMPARE(p.dialogs().tips().back(), gbk("清空成功！已重置去重，再次搜索会重新采集这些关键字"));
    // Recorded again afterwards, a keyword is seen again.
    QVERIFY(table.record_keyword("a"));
    QVERIFY(table.keyword_seen("a"));
  }

  // Closing the window while a long combination runs leaves no partial file.
  void closingStopsACombination() {
    Program p;
    // Three boxes of 1000 lines each make 1,000,000,000 combinations, so the run is still going
    // after 50 ms.
    std::string list;
    for (int i = 0; i < 1000; ++i) list += "segment" + std::to_string(i) + "\n";
    p.set_box(1, list.c_str());
    p.set_box(2, list.c_str());
    p.set_box(3, list.c_str());
    p.dialogs().script_file_dialog(p.file("out.txt"));
    QTest::mouseClick(p.combine_button(), Qt::LeftButton);
    QVERIFY(!p.combine_button()->isEnabled());
    QTest::qWait(50);
    // The window is destroyed mid-run and the features released. The files folder must then be
    // empty, holding neither out.txt nor a partial file.
    p.window.destroy_window();
    p.features.reset();
    QVERIFY(folder_entries(p.files).empty());
  }
};

// QTEST_MAIN supplies main() and the QApplication. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(ListsWindowTest)
#include "lists_window_test.moc"
