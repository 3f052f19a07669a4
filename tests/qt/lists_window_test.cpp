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

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

// moc cannot read the form's identifiers; it needs nothing from these.
#ifndef Q_MOC_RUN
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "app/qt_main_window.h"
#include "text/text_codec.h"
#endif

using namespace vennorick;

namespace {

constexpr ListId seeds = ListId::超级列表框_关键字;
constexpr ListId results = ListId::超级列表框_长尾关键字;
constexpr int wait_ms = 20000;

QString q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

std::string make_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vennorick-qt-lists-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The program as main() puts it together, around the real window, with a
// private folder for the files of one test.
struct Program {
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
    QTRY_COMPARE(v->model()->rowCount(), window.list_row_count(id));
    v->clearSelection();
    QItemSelection selection;
    for (int row : rows) selection.select(v->model()->index(row, 0), v->model()->index(row, 1));
    v->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // Rows of a list as "number|keyword|checked".
  std::vector<std::string> rows(ListId id) {
    std::vector<std::string> out;
    for (int r = 0; r < window.list_row_count(id); ++r) {
      out.push_back(utf8_from_gbk(window.list_cell(id, r, 0)) + "|" + utf8_from_gbk(window.list_cell(id, r, 1)) + "|" +
                    (window.list_checked(id, r) ? "1" : "0"));
    }
    return out;
  }

  void set_box(int k, const char* utf8) { find<QPlainTextEdit>(form_name(segment_box(k)))->setPlainText(q(utf8)); }
  void set_separator(const char* utf8) { find<QLineEdit>(form_name(Control::编辑框_分隔符))->setText(q(utf8)); }
};

using Rows = std::vector<std::string>;

}  // namespace

Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(std::string)

class ListsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void importFile_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<Rows>("after");
    // The list holds "x", unchecked, before each import.
    QTest::newRow("blank line and repeats, CRLF") << std::string("a\r\n\r\nb\r\na\r\nx\r\n")
                                                  << Rows{"1|x|0", "2|a|1", "3|b|1"};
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
    p.window.list_append_numbered(seeds, {"x"}, false);
    write_bytes(p.file("seeds.txt"), bytes);
    p.dialogs().script_file_dialog(p.file("seeds.txt"));
    p.choose("cd1", "导入关键字");
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{1}, wait_ms);
    QCOMPARE(p.dialogs().tips()[0], gbk("导入完毕！"));
    QCOMPARE(p.rows(seeds), after);
    QCOMPARE(p.dialogs().dialog_shows(), std::vector<FileDialogKind>{FileDialogKind::open});
  }

  void unreadableImportSaysSo() {
    Program p;
    p.dialogs().script_file_dialog(p.file("missing.txt"));
    p.choose("cd1", "导入关键字");
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().messages().size(), std::size_t{1}, wait_ms);
    const ShownMessage shown = p.dialogs().messages()[0];
    QCOMPARE(shown.title, gbk("提示"));
    QCOMPARE(shown.text, gbk("导入失败！无法读取文件：") + p.file("missing.txt"));
    QVERIFY(p.dialogs().tips().empty());
    QCOMPARE(p.window.list_row_count(seeds), 0);
  }

  void addKeyword() {
    Program p;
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
    for (const char* k : {"a", "b", "c", "d", "e"}) p.window.list_append_numbered(seeds, {k}, true);
    p.select_rows(seeds, {1, 3});
    p.choose("cd1", "删除关键字");
    QCOMPARE(p.rows(seeds), (Rows{"1|a|1", "2|c|1", "3|e|1"}));
    p.view(seeds)->clearSelection();
    p.choose("cd1", "删除关键字");
    QCOMPARE(p.rows(seeds).size(), std::size_t{3});
    QCOMPARE(p.dialogs().tips(), (std::vector<Text>{gbk("删除成功！"), gbk("删除成功！")}));
    // A deleted keyword can be added again.
    p.dialogs().script_input(Text("b"));
    p.choose("cd1", "添加关键字");
    QCOMPARE(p.rows(seeds).back(), std::string("4|b|1"));
  }

  void checkCommands() {
    Program p;
    for (const char* k : {"a", "b", "c", "d", "e"}) p.window.list_append_numbered(seeds, {k}, k[0] % 2 == 1);
    auto checks = [&] {
      std::string s;
      for (int r = 0; r < 5; ++r) s += p.window.list_checked(seeds, r) ? '1' : '0';
      return s;
    };
    QCOMPARE(checks(), std::string("10101"));
    p.view(seeds)->clearSelection();
    p.choose("cd1", "从这个开始勾选");
    QCOMPARE(checks(), std::string("10101"));  // nothing selected: nothing changes
    p.select_rows(seeds, {3, 2});
    p.choose("cd1", "从这个开始勾选");
    QCOMPARE(checks(), std::string("00111"));
    p.choose("cd1", "全不选");
    QCOMPARE(checks(), std::string("00000"));
    p.choose("cd1", "全选");
    QCOMPARE(checks(), std::string("11111"));
    p.choose("cd1", "清空关键字");
    QCOMPARE(p.window.list_row_count(seeds), 0);
    QVERIFY(p.dialogs().tips().empty());
  }

  void exportResults() {
    Program p;
    p.dialogs().script_file_dialog(p.file("never.txt"));
    p.choose("cd2", "导出长尾关键字");
    QVERIFY(p.dialogs().dialog_shows().empty());  // an empty list opens no dialog

    for (const char* k : {"连衣裙 夏", " b ", "c"}) p.window.list_append_numbered(results, {gbk(k), gbk("百度"), "s"}, false);
    p.dialogs().clear();
    const std::string path = p.file("out.txt");
    p.dialogs().script_file_dialog(path);
    p.choose("cd2", "导出长尾关键字");
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{1}, wait_ms);
    QCOMPARE(p.dialogs().tips()[0], gbk("保存成功！"));
    QCOMPARE(read_bytes(path), std::optional<std::string>(gbk("连衣裙 夏") + "\r\n b \r\nc\r\n"));
    QCOMPARE(p.dialogs().dialog_shows(), std::vector<FileDialogKind>{FileDialogKind::save});
    QCOMPARE(p.window.file_dialog_file_name(), Text(path));

    // Again to the same path with one row left: only the second export remains.
    p.choose("cd2", "清空长尾关键字");
    QCOMPARE(p.window.list_row_count(results), 0);
    p.window.list_append_numbered(results, {"z", "s", "s"}, false);
    p.dialogs().script_file_dialog(path);
    p.choose("cd2", "导出长尾关键字");
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{2}, wait_ms);
    QCOMPARE(read_bytes(path), std::optional<std::string>("z\r\n"));
    QCOMPARE(folder_entries(p.files), std::vector<std::string>{"out.txt"});
  }

  void failedExportSaysSo() {
    Program p;
    p.window.list_append_numbered(results, {"a", "s", "s"}, false);
    const std::string target = p.file("dir");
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
    QTest::newRow("blank line in the middle") << Boxes{"p\n\nq", "x"} << std::string("+")
                                              << std::string("p+x\r\n+x\r\nq+x\r\n");
    QTest::newRow("Chinese") << Boxes{"红色", "连衣裙"} << std::string("的")
                             << gbk("红色的连衣裙") + "\r\n";
  }
  void combine() {
    QFETCH(std::vector<std::string>, boxes);
    QFETCH(std::string, separator);
    QFETCH(std::string, file);
    Program p;
    for (std::size_t k = 0; k < boxes.size(); ++k) p.set_box(static_cast<int>(k) + 1, boxes[k].c_str());
    p.set_separator(separator.c_str());
    const std::string path = p.file("out.txt");
    write_bytes(path, "earlier");
    p.dialogs().script_file_dialog(path);
    QTest::mouseClick(p.combine_button(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(p.dialogs().tips().size(), std::size_t{1}, wait_ms);
    QCOMPARE(p.dialogs().tips()[0], gbk("生成完毕！"));
    QCOMPARE(read_bytes(path), std::optional<std::string>(file));
    QCOMPARE(folder_entries(p.files), std::vector<std::string>{"out.txt"});
    QVERIFY(p.combine_button()->isEnabled());
    QCOMPARE(p.combine_button()->text(), q("开始组合"));
    QCOMPARE(p.dialogs().dialog_shows(), std::vector<FileDialogKind>{FileDialogKind::save});
  }

  void combinationShowsProgress() {
    Program p;
    std::string a, b;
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
    while (p.dialogs().tips().empty() && waited.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (button->text() != captions.back()) {
        captions.push_back(button->text());
        if (button->text() != q("开始组合")) QVERIFY(!button->isEnabled());
      }
    }
    QCOMPARE(p.dialogs().tips(), std::vector<Text>{gbk("生成完毕！")});
    QCOMPARE(captions.front(), q("生成中 0%"));
    QCOMPARE(captions.back(), q("开始组合"));
    QVERIFY2(captions.size() >= 4, qPrintable(QString("captions seen: %1").arg(captions.size())));
    const QRegularExpression progress(q("^生成中 ([0-9]{1,2})%$"));
    int last = -1;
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
    QTRY_VERIFY(p.combine_button()->isEnabled());
    QCOMPARE(p.combine_button()->text(), q("开始组合"));
    QCOMPARE(folder_entries(p.files), std::vector<std::string>{"dir"});
  }

  // Closing the window while a long combination runs leaves no partial file.
  void closingStopsACombination() {
    Program p;
    std::string list;
    for (int i = 0; i < 1000; ++i) list += "segment" + std::to_string(i) + "\n";
    p.set_box(1, list.c_str());
    p.set_box(2, list.c_str());
    p.set_box(3, list.c_str());
    p.dialogs().script_file_dialog(p.file("out.txt"));
    QTest::mouseClick(p.combine_button(), Qt::LeftButton);
    QVERIFY(!p.combine_button()->isEnabled());
    QTest::qWait(50);
    p.window.destroy_window();
    p.features.reset();
    QVERIFY(folder_entries(p.files).empty());
  }
};

QTEST_MAIN(ListsWindowTest)
#include "lists_window_test.moc"
