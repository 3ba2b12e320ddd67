#pragma once

// The signals that end the program from outside (SIGTERM when the system
// shuts down, SIGHUP when the user logs out, SIGINT for Ctrl+C in a
// terminal), as a Qt signal in the event loop, where the program may still
// write its files before it ends.
//
// The signal handler only writes the signal's number as one byte into a
// socket pair; a QSocketNotifier reads it on the thread that made the
// EndingSignals and emits received(). One EndingSignals at a time; destroying
// it puts back the handlers there were before.

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

namespace quendal {

class EndingSignals : public QObject {
  Q_OBJECT

public:
  // Catches SIGTERM, SIGHUP and SIGINT from now on. Without a socket pair
  // (the system has none to give) nothing is caught.
  explicit EndingSignals(QObject *parent = nullptr);
  ~EndingSignals() override;

signals:
  // `signal` arrived; the program has not ended.
  void received(int signal);

private:
  void readSignals();

  std::array<int, 2> sockets_{-1, -1};
  QSocketNotifier *notifier_ = nullptr;
  std::array<struct sigaction, 3> earlier_{};
};

} // namespace quendal
