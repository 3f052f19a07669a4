#pragma once
// MiningPage: the tab page 挖掘设置, where a user sets how a run mines in
// depth: how many levels, how many new keywords at most, the modifier lists
// a seed is also asked with (a-z and 0-9 joined with a blank, the shipped
// Chinese list joined without, a file of the user's), where the modifiers
// go, whether every level is modified, and the filters a keyword must pass.
//
// The page keeps its values in its controls; apply() turns them into one
// MiningOptions and writes it into the session (Session::mining, which the
// window's run reads as it starts) only when every value is good: a custom
// file that cannot be read, or a shortest length above the longest, gets a
// message through the dialog seam and leaves the session as it was. The
// window calls apply() at the start click and starts no run when it fails.
// Its defaults are the session's window defaults, so that an untouched page
// runs as the window always has.
//
// Lives on the GUI thread; the session and the dialog seam outlive it.

#include <optional>

#include <QWidget>

#ifndef Q_MOC_RUN
#include "app/dialog_seam.h"
#include "session/session.h"
#include "text/text.h"
#endif

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace vennorick {

class MiningPage : public QWidget {
  Q_OBJECT

 public:
  // dialog_parent: the window the page's dialogs belong to.
  MiningPage(Session& session, DialogSeam& dialogs, QWidget* dialog_parent, QWidget* parent = nullptr);

  // Writes the page's values into the session's mining options. False, with
  // a message shown and the session untouched, when a value is bad.
  bool apply();

  // The options the page's values make, or the message saying what is
  // wrong with them (GBK). Reads the custom modifier file.
  struct Result {
    std::optional<MiningOptions> options;
    Text problem;
  };
  Result options() const;

  // Back to the defaults (the 恢复默认 button).
  void reset();

  // The custom modifier file chosen (GBK), empty when none.
  const Text& custom_file() const { return custom_file_; }
  // Chooses the custom modifier file and ticks its box, as the file dialog does.
  void set_custom_file(const Text& path);

 private:
  void choose_custom_file();
  void show_custom_file_state();

  Session& session_;
  DialogSeam& dialogs_;
  QWidget* dialog_parent_;
  Text custom_file_;

  QSpinBox* depth_ = nullptr;
  QSpinBox* cap_ = nullptr;
  QCheckBox* letters_ = nullptr;
  QCheckBox* digits_ = nullptr;
  QCheckBox* chinese_ = nullptr;
  QCheckBox* custom_ = nullptr;
  QLineEdit* custom_path_ = nullptr;
  QLabel* custom_state_ = nullptr;
  QRadioButton* suffix_ = nullptr;
  QRadioButton* prefix_ = nullptr;
  QRadioButton* both_ = nullptr;
  QCheckBox* every_level_ = nullptr;
  QLineEdit* include_ = nullptr;
  QLineEdit* exclude_ = nullptr;
  QSpinBox* min_length_ = nullptr;
  QSpinBox* max_length_ = nullptr;
};

// The words of an include or exclude box: separated by commas (ASCII or
// full-width), 、 or blanks (full-width too); empty pieces dropped.
std::vector<Text> filter_words(const QString& text);

}  // namespace vennorick
