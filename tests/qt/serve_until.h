#pragma once
// For the window's tests: runs the event loop, as the program does, until
// done() holds or the time is up. (QTRY_ waits sleep between event passes,
// which would keep workers waiting for the window far longer than the
// program ever does.) Returns whether done() holds at the end.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace vennorick::test {

template <typename Done>
bool serve_until(Done done, int timeout_ms = 20000) {
  QEventLoop loop;
  QTimer check;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done() || clock.elapsed() > timeout_ms) loop.quit();
  });
  check.start(2);
  if (!done()) loop.exec();
  return done();
}

}  // namespace vennorick::test
