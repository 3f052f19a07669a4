#include "app/skin.h"

#include <QApplication>
#include <QFile>

// The resources are compiled into a static library; naming their
// initialiser keeps the linker from dropping them.
static void init_resources_once() {
  static const bool done = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)done;
}

namespace vennorick {

void init_window_resources() { init_resources_once(); }

QString skin_style_sheet() {
  init_window_resources();
  QFile file(QStringLiteral(":/skin.qss"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

void attach_skin(QApplication& app) { app.setStyleSheet(skin_style_sheet()); }

void detach_skin(QApplication& app) { app.setStyleSheet(QString()); }

}  // namespace vennorick
