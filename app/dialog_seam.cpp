#include "app/dialog_seam.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include "app/qt_text.h"
#include "port/window_form.h"

namespace vennorick {
namespace {

constexpr int tip_show_ms = 4000;
// A tip waits this long for the focus to settle (and again while a pop-up
// menu is open).
constexpr int tip_settle_ms = 100;

void write_line(const char* kind, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kind, line.c_str());
  std::fflush(stderr);
}

// Icons and type names from what a file is (folder or not), never from its
// contents: Qt's own provider asks the MIME database, which reads files, and
// a read in /proc or /dev can block for ever.
class PlainIconProvider : public QAbstractFileIconProvider {
 public:
  PlainIconProvider() { setOptions(DontUseCustomDirectoryIcons); }
  QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
  QString type(const QFileInfo& info) const override {
    return info.isDir() ? QStringLiteral("文件夹") : QStringLiteral("文件");
  }
};

// The kernel's file systems that hold no documents. devtmpfs reports itself
// as tmpfs, so /dev is known by its path.
bool pseudo_file_system_type(unsigned long type) {
  switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
      return true;
    default:
      return false;
  }
}

void name_buttons(QMessageBox& box) {
  const std::pair<QMessageBox::StandardButton, const char*> names[] = {
      {QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}};
  for (const auto& [which, name] : names) {
    if (QAbstractButton* button = box.button(which)) button->setText(QString::fromUtf8(name));
  }
}

// Asked before a save replaces a file; Enter and Escape keep the file.
bool confirm_replace(QWidget* parent, const QString& path) {
  QMessageBox box(QMessageBox::Warning, qstring_from_utf8(dialog_title),
                  QStringLiteral("%1 已存在。\n要替换它吗？").arg(QFileInfo(path).fileName()),
                  QMessageBox::Yes | QMessageBox::No, parent);
  name_buttons(box);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

// The extension of each filter's first pattern ("*.csv" -> "csv").
QStringList filter_suffixes(std::string_view filter) {
  QStringList suffixes;
  const QStringList parts = qstring_from_utf8(filter).split(QLatin1Char('|'));
  for (qsizetype i = 1; i < parts.size(); i += 2) {
    const QString first = parts[i].split(QLatin1Char(';')).front().trimmed();
    const qsizetype dot = first.lastIndexOf(QLatin1Char('.'));
    suffixes.push_back(dot >= 0 ? first.mid(dot + 1) : QString());
  }
  return suffixes;
}

bool descriptions_show_patterns(std::string_view filter) {
  const QStringList parts = qstring_from_utf8(filter).split(QLatin1Char('|'));
  if (parts.size() < 2) return false;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      if (!parts[i].contains(pattern)) return false;
    }
  }
  return true;
}

bool on_pseudo_file_system(const QString& path) {
  QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
  // The nearest folder that exists stands for a path not made yet.
  while (!info.exists() && !info.isRoot() && info.absoluteFilePath() != info.absolutePath()) {
    info = QFileInfo(info.absolutePath());
  }
  const QString real = info.canonicalFilePath();
  if (real.isEmpty()) return false;
  if (real == QStringLiteral("/dev") || real.startsWith(QStringLiteral("/dev/"))) return true;
  struct statfs fs {};
  if (::statfs(QFile::encodeName(real).constData(), &fs) != 0) return false;
  return pseudo_file_system_type(static_cast<unsigned long>(fs.f_type));
}

QString file_dialog_start_folder(const QString& folder, const QString& home) {
  const QFileInfo info(folder);
  if (folder.isEmpty() || !info.isDir() || on_pseudo_file_system(folder)) return home;
  return info.absoluteFilePath();
}

QStringList qt_name_filters(std::string_view filter) {
  QStringList parts = qstring_from_utf8(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

DialogSeam::DialogSeam() {
  const char* scripted = std::getenv("VENNORICK_SCRIPTED_DIALOGS");
  scripted_ = scripted != nullptr && std::string(scripted) == "1";
}

void DialogSeam::set_scripted(bool scripted) { scripted_ = scripted; }

bool DialogSeam::scripted() const { return scripted_; }

void DialogSeam::script_file_dialog(std::optional<Text> path) { script_.script_file_dialog(std::move(path)); }

void DialogSeam::script_input(std::optional<Text> text) { script_.script_input(std::move(text)); }

void DialogSeam::script_message_answer(MessageAnswer answer) { script_.script_message_answer(answer); }

std::vector<ShownMessage> DialogSeam::messages() const { return script_.messages(); }

std::vector<Text> DialogSeam::tips() const { return script_.tips(); }

std::vector<std::pair<Text, Text>> DialogSeam::input_requests() const { return script_.input_requests(); }

std::vector<FileDialogKind> DialogSeam::dialog_shows() const { return script_.dialog_shows(); }

void DialogSeam::clear() { script_.clear(); }

bool DialogSeam::file_dialog(QWidget* parent, FileDialogKind kind, Text& file_name, std::string_view filter) {
  script_.record_file_dialog(kind);
  if (scripted_) {
    std::optional<Text> answer = script_.take_file_answer();
    if (!answer) return false;
    file_name = *answer;
    return true;
  }
  // The same title for every use; the filter is the program's text filter
  // unless a command offers more (the export), and the default extension
  // follows the filter chosen.
  PlainIconProvider icons;  // outlives the dialog that uses it
  QFileDialog dialog(parent, qstring_from_utf8(dialog_title));
  // Qt's widget dialog, so that what it reads is known: the options go
  // before the filters, which the combo box takes as they are set.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons |
                    QFileDialog::DontConfirmOverwrite);
  dialog.setOption(QFileDialog::HideNameFilterDetails, descriptions_show_patterns(filter));
  dialog.setIconProvider(&icons);
  dialog.setNameFilters(qt_name_filters(filter));
  if (auto* model = dialog.findChild<QFileSystemModel*>()) model->setOption(QFileSystemModel::DontWatchForChanges);
  dialog.setDefaultSuffix(qstring_from_utf8(dialog_default_extension).mid(1));
  const QStringList suffixes = filter_suffixes(filter);
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, suffixes](const QString& chosen) {
    const qsizetype at = dialog.nameFilters().indexOf(chosen);
    if (at >= 0 && at < suffixes.size()) dialog.setDefaultSuffix(suffixes[at]);
  });
  dialog.setAcceptMode(kind == FileDialogKind::open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(kind == FileDialogKind::open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setLabelText(QFileDialog::Accept,
                      kind == FileDialogKind::open ? QStringLiteral("打开") : QStringLiteral("保存"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
  const QString start = qstring_from_text(file_name);
  const QFileInfo start_info(start);
  const bool names_folder = !start.isEmpty() && start_info.path() != QStringLiteral(".");
  dialog.setDirectory(
      file_dialog_start_folder(names_folder ? start_info.absolutePath() : QDir::currentPath(), QDir::homePath()));
  dialog.selectFile(names_folder ? start_info.fileName() : start);
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    const QFileInfo info(chosen.front());
    if (kind == FileDialogKind::save && info.exists() && !confirm_replace(&dialog, info.absoluteFilePath())) {
      continue;  // back to the dialog, as Qt's own question does
    }
    file_name = text_from_qstring(QDir::toNativeSeparators(info.absoluteFilePath()));
    return true;
  }
}

std::optional<Text> DialogSeam::input_box(QWidget* parent, const Text& prompt, const Text& title) {
  script_.record_input(prompt, title);
  if (scripted_) return script_.take_input_answer();
  QInputDialog dialog(parent);
  dialog.setWindowTitle(qstring_from_text(title));
  dialog.setLabelText(qstring_from_text(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(QString());
  dialog.setOkButtonText(QStringLiteral("确定"));
  dialog.setCancelButtonText(QStringLiteral("取消"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return text_from_qstring(dialog.textValue());
}

MessageAnswer DialogSeam::message_box(QWidget* parent, const Text& text, const Text& title, MessageButtons buttons,
                                      MessageIcon icon) {
  script_.record_message(ShownMessage{text, title, buttons, icon});
  if (scripted_) {
    write_line("message", utf8_from_gbk(title) + ": " + utf8_from_gbk(text));
    return script_.take_message_answer();
  }
  QMessageBox box(icon == MessageIcon::information ? QMessageBox::Information : QMessageBox::NoIcon,
                  qstring_from_text(title), qstring_from_text(text),
                  buttons == MessageButtons::ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel, parent);
  name_buttons(box);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(buttons == MessageButtons::ok ? QMessageBox::Ok : QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok ? MessageAnswer::ok : MessageAnswer::cancel;
}

namespace {

// Shown from the event loop once no pop-up menu is open and the window
// system has settled: a tool tip hides at any change of focus or active
// window, and a menu that chose the command hands both back as it closes,
// partly through events the window system delivers a moment later.
void show_tip_when_settled(const QString& html) {
  if (QApplication::activePopupWidget() != nullptr) {
    QTimer::singleShot(tip_settle_ms, qApp, [html] { show_tip_when_settled(html); });
    return;
  }
  QToolTip::showText(QCursor::pos(), html, nullptr, QRect(), tip_show_ms);
}

}  // namespace

void DialogSeam::show_tip(const Text& text) {
  script_.record_tip(text);
  if (scripted_) {
    write_line("tip", utf8_from_gbk(text));
    return;
  }
  // A small information icon in front of the text, as the balloon had.
  const QString html = QStringLiteral(
                           "<table><tr><td valign=\"middle\"><img src=\":/tip.png\" width=\"16\" "
                           "height=\"16\"></td><td valign=\"middle\">&nbsp;%1</td></tr></table>")
                           .arg(qstring_from_text(text).toHtmlEscaped());
  // Later even without a pop-up now: the command may run inside the menu's
  // own handling of the click or the key, while the menu is closing.
  QTimer::singleShot(tip_settle_ms, qApp, [html] { show_tip_when_settled(html); });
}

}  // namespace vennorick
