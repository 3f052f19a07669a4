#pragma once
// Qt's own texts (the buttons and labels of its dialogs) in Chinese, from the
// translations Qt installs (Debian: qt6-translations-l10n).

class QCoreApplication;

namespace vennorick {

// Loads qtbase_zh_CN from Qt's translations folder and installs it in app
// (the translator is app's child). False when the file is not there: the
// dialogs then keep Qt's English texts wherever the program does not name
// a button itself.
bool install_qt_translations(QCoreApplication& app);

}  // namespace vennorick
