/*
 * Turns SIGTERM, SIGHUP and SIGINT into received() calls. The handler only writes the signal
 * number as one byte into the non-blocking end of a socket pair, and a QSocketNotifier on the
 * other end wakes the event loop, where readSignals emits them. The constructor keeps the replaced
 * handlers in earlier_, and the destructor puts them back before closing both ends.
 */
#include "ui/window/ending_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendal {
namespace {

constexpr std::array<int, 3> kEndingSignals{SIGTERM, SIGHUP, SIGINT};

// The socket the handler writes to; -1 while no EndingSignals catches.
volatile std::sig_atomic_t writeEnd = -1;

void onEndingSignal(int signal) {
  // The write may change errno, so restoring it leaves the interrupted code's errno as it was.
  const int savedErrno = errno;
  const char number = static_cast<char>(signal);
  // Non-blocking: with the socket full, the signals already there will do.
  if (::write(writeEnd, &number, 1) < 0) {
  }
  errno = savedErrno;
}

} // namespace

EndingSignals::EndingSignals(QObject *parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_.data()) != 0) {
    sockets_ = {-1, -1};
    return;
  }
  ::shutdown(sockets_[0], SHUT_WR);
  const int writeFlags = ::fcntl(sockets_[1], F_GETFL);
  ::fcntl(sockets_[1], F_SETFL, writeFlags | O_NONBLOCK);
  writeEnd = sockets_[1];
  notifier_ = new QSocketNotifier(sockets_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &EndingSignals::readSignals);

  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, a system call that the signal interrupts resumes instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    ::sigaction(kEndingSignals[i], &action, &earlier_[i]);
}

EndingSignals::~EndingSignals() {
  if (sockets_[0] < 0)
    return;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    ::sigaction(kEndingSignals[i], &earlier_[i], nullptr);
  // This is cleared only after the old handlers are back, so no handler of ours writes to a
  // descriptor that is about to close.
  writeEnd = -1;
  delete notifier_;
  ::close(sockets_[0]);
  ::close(sockets_[1]);
}

void EndingSignals::readSignals() {
  char numbers[16];
  // A read takes up to 16 bytes per wake. A failed read returns a negative count and emits
  // nothing.
  const ssize_t got = ::read(sockets_[0], numbers, sizeof numbers);
  for (ssize_t i = 0; i < got; ++i)
    emit received(numbers[i]);
}

} // namespace quendal
