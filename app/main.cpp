// The program's entry: the process start order, then the message loop.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "app/qt_main_window.h"
#include "app/qt_translations.h"
#include "app/skin.h"
#include "app/source_status_page.h"
#include "net/http_request.h"
#include "shell/composition.h"
#include "shell/main_controller.h"
#include "shell/program_location.h"
#include "shell/user_source_file.h"
#include "text/text_codec.h"
#include "update/update_failure.h"

namespace {

// A request to end (logging out, kill, Ctrl-C) is written into a pipe by the
// signal handler and read on the GUI thread, where it destroys the window
// without the close question, so the destroy sequence still runs.
int quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  int saved = errno;
  char byte = 1;
  (void)!::write(quit_pipe[1], &byte, 1);
  errno = saved;
}

bool install_quit_signals() {
  if (::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vennorick;

  // Service objects: the thread starter, the lock service and the text
  // helpers keep no state that needs creating; the SQLite connection is the
  // controller's. libcurl is readied before any thread can use it.
  http_global_init();
  // The skin engine library is not mapped here: this platform cannot start
  // the 32-bit Windows code it holds, so the program runs without it.

  // The updater starts the old program again with the reason a failed
  // update gives; the check then leaves that update alone in this run.
  const std::optional<UpdateFailure> update_failure = read_update_failure(argc, argv);
  remember_update_failure(update_failure);

  QApplication app(argc, argv);
  install_qt_translations(app);
  const bool quit_signals = install_quit_signals();

  // The user's source file, before anything reads the catalogue: the window
  // and the run size themselves to it. A bad one is said once the window is
  // up, and the built-in sources are used.
  const std::optional<Text> source_file_fault = load_user_source_file();

  // The window reports nothing until it has its receiver, after the features
  // are wired.
  QtMainWindow window;
  MainController controller(window, program_paths_for(running_program_file()));
  controller.set_skin([&app] { attach_skin(app); }, [&app] { detach_skin(app); });
  AppFeaturesPtr features = wire_features(controller);
  follow_source_counts(*features, [&window](const std::vector<SourceStats>& sources, bool running) {
    window.source_status_page()->show_run(sources, running);
  });
  window.set_events(&controller);

  std::unique_ptr<QSocketNotifier> quit_notifier;
  if (quit_signals) {
    quit_notifier = std::make_unique<QSocketNotifier>(quit_pipe[0], QSocketNotifier::Read);
    QObject::connect(quit_notifier.get(), &QSocketNotifier::activated, &window, [&window] {
      char bytes[16];
      while (::read(quit_pipe[0], bytes, sizeof bytes) > 0) {
      }
      window.destroy_window();
    });
  }

  window.show();  // centred on the screen by the window itself
  if (source_file_fault) {
    QTimer::singleShot(0, &window, [&window, message = *source_file_fault] {
      window.message_box(message, gbk("提示"), MessageButtons::ok, MessageIcon::information);
    });
  }
  if (update_failure) {
    QTimer::singleShot(0, &window, [&window, message = update_failure_message(*update_failure)] {
      window.message_box(message, gbk("提示"), MessageButtons::ok, MessageIcon::information);
    });
  }
  return app.exec();
}
