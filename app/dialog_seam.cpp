#include "app/dialog_seam.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QToolTip>

#include "port/window_form.h"
#include "app/qt_text.h"

namespace vennorick {
namespace {

constexpr int tip_show_ms = 4000;

void write_line(const char* kind, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kind, line.c_str());
  std::fflush(stderr);
}


}  // namespace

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

bool DialogSeam::file_dialog(QWidget* parent, FileDialogKind kind, Text& file_name) {
  script_.record_file_dialog(kind);
  if (scripted_) {
    std::optional<Text> answer = script_.take_file_answer();
    if (!answer) return false;
    file_name = *answer;
    return true;
  }
  // The same title, filter and extension for every use, the save dialogs too.
  QFileDialog dialog(parent, qstring_from_utf8(dialog_title));
  dialog.setNameFilters(qt_name_filters(dialog_filter));
  dialog.setDefaultSuffix(qstring_from_utf8(dialog_default_extension).mid(1));
  dialog.setAcceptMode(kind == FileDialogKind::open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(kind == FileDialogKind::open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QString start = qstring_from_text(file_name);
  const QFileInfo start_info(start);
  if (!start.isEmpty() && start_info.path() != QStringLiteral(".")) {
    dialog.setDirectory(start_info.absolutePath());
    dialog.selectFile(start_info.fileName());
  } else {
    dialog.selectFile(start);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  file_name = text_from_qstring(QDir::toNativeSeparators(QFileInfo(chosen.front()).absoluteFilePath()));
  return true;
}

std::optional<Text> DialogSeam::input_box(QWidget* parent, const Text& prompt, const Text& title) {
  script_.record_input(prompt, title);
  if (scripted_) return script_.take_input_answer();
  QInputDialog dialog(parent);
  dialog.setWindowTitle(qstring_from_text(title));
  dialog.setLabelText(qstring_from_text(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(QString());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return text_from_qstring(dialog.textValue());
}

MessageAnswer DialogSeam::message_box(QWidget* parent, const Text& text, const Text& title,
                                      MessageButtons buttons, MessageIcon icon) {
  script_.record_message(ShownMessage{text, title, buttons, icon});
  if (scripted_) {
    write_line("message", utf8_from_gbk(title) + ": " + utf8_from_gbk(text));
    return script_.take_message_answer();
  }
  QMessageBox box(icon == MessageIcon::information ? QMessageBox::Information : QMessageBox::NoIcon,
                  qstring_from_text(title), qstring_from_text(text),
                  buttons == MessageButtons::ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(buttons == MessageButtons::ok ? QMessageBox::Ok : QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok ? MessageAnswer::ok : MessageAnswer::cancel;
}

void DialogSeam::show_tip(const Text& text) {
  script_.record_tip(text);
  if (scripted_) {
    write_line("tip", utf8_from_gbk(text));
    return;
  }
  // A small information icon in front of the text, as the balloon had.
  const QString html = QStringLiteral("<table><tr><td valign=\"middle\"><img src=\":/tip.png\" width=\"16\" "
                                      "height=\"16\"></td><td valign=\"middle\">&nbsp;%1</td></tr></table>")
                           .arg(qstring_from_text(text).toHtmlEscaped());
  QToolTip::showText(QCursor::pos(), html, nullptr, QRect(), tip_show_ms);
}

}  // namespace vennorick
