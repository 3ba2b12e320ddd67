// quendal-telemetry-decoder [FILE]: the desktop program. Opens the main window,
// with FILE loaded when one is given.

#include "ui/main_window.h"
#include "ui/program_start.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Without a display Qt would abort with a long plugin message. Only when the
// platform is not chosen explicitly is the display looked for here.
bool displayExpected(int argc, char **argv) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv) {
  if (!displayExpected(argc, argv)) {
    std::fputs("quendal-telemetry-decoder: no display found; set DISPLAY or run under Xvfb\n",
               stderr);
    return 1;
  }
  QApplication app(argc, argv);
  quendal::nameApplication();
  const std::unique_ptr<quendal::MainWindow> window =
      quendal::openMainWindow(QApplication::arguments());
  return QApplication::exec();
}
