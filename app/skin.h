#pragma once
// The skin: the program's style sheet, carried in the resources, dressing
// every window of the application. Attached as the first step of the window
// start-up sequence and detached in the destroy sequence. GUI thread only.

#include <QString>

class QApplication;

namespace vennorick {

void attach_skin(QApplication& app);
void detach_skin(QApplication& app);

// The style sheet text; empty when the resources lack it.
QString skin_style_sheet();

// Makes the resources of the window library available; idempotent.
void init_window_resources();

}  // namespace vennorick
