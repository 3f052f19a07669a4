#pragma once
// DialogSeam: every modal dialog of the Qt window (the file dialog, the input
// box, message boxes) and the balloon tip pass through here, so that tests
// can answer them. Owned by the main window; shows dialogs on the GUI thread.
//
// Scripted (set by a test, or VENNORICK_SCRIPTED_DIALOGS=1 in the
// environment for tests that run the program): no dialog is shown; answers
// come from the queues (none queued: the file dialog and the input box are
// cancelled, a message box answers OK), and every message box and tip is
// also written to standard error as one UTF-8 line "message: <title>: <text>"
// or "tip: <text>". What was shown is recorded in both modes.
//
// Shown dialogs name their buttons in Chinese themselves. The file dialog is
// Qt's own widget (the same on every desktop); it never reads a file to
// guess its type or icon, and does not open in /proc, /sys or /dev, where a
// read can hang the window. Saving over an existing file asks first, with
// 否 as the answer to Enter.

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include <QStringList>

#include "port/scripted_dialogs.h"
#include "port/window_form.h"
#include "port/window_port.h"
#include "text/text.h"

class QWidget;

namespace vennorick {

class DialogSeam {
 public:
  DialogSeam();

  void set_scripted(bool scripted);
  bool scripted() const;

  // Scripted answers for the next dialogs, in order. A file dialog answer is
  // the path chosen, nullopt for Cancel; an input answer the text typed.
  void script_file_dialog(std::optional<Text> path);
  void script_input(std::optional<Text> text);
  void script_message_answer(MessageAnswer answer);

  std::vector<ShownMessage> messages() const;
  std::vector<Text> tips() const;
  // Prompt and title of every input box shown.
  std::vector<std::pair<Text, Text>> input_requests() const;
  // Kind of the file dialog at each time it was shown.
  std::vector<FileDialogKind> dialog_shows() const;
  // Forgets the records and any answers still queued.
  void clear();

  // Shown by the window on the GUI thread. file_name is the name the dialog
  // starts with and, when the user confirmed, the full path chosen.
  bool file_dialog(QWidget* parent, FileDialogKind kind, Text& file_name, std::string_view filter = dialog_filter);
  std::optional<Text> input_box(QWidget* parent, const Text& prompt, const Text& title);
  MessageAnswer message_box(QWidget* parent, const Text& text, const Text& title, MessageButtons buttons,
                            MessageIcon icon);
  void show_tip(const Text& text);

 private:
  std::atomic<bool> scripted_{false};
  ScriptedDialogs script_;
};

// A filter in the "description|pattern|description|pattern" form as Qt name
// filters ("description (pattern)"); ";" between patterns becomes a blank.
QStringList qt_name_filters(std::string_view filter);

// True when every description of such a filter already names its patterns,
// as "文本文件（*.txt）|*.txt" does: the dialog then shows the descriptions
// alone rather than each pattern twice.
bool descriptions_show_patterns(std::string_view filter);

// True when path (or the nearest folder above it that exists) lies on a
// kernel's pseudo file system such as /proc, /sys or /dev, whose files are
// not documents and may block whoever reads them.
bool on_pseudo_file_system(const QString& path);

// The folder the file dialog opens in when asked for folder: folder itself
// when it is an existing folder on a real file system, otherwise home.
QString file_dialog_start_folder(const QString& folder, const QString& home);

}  // namespace vennorick
