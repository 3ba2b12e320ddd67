// quendal-telemetry-decoder: the desktop program. Opens the main window.

#include "ui/main_window.h"
#include "ui/window_look.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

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
  QApplication::setApplicationName(QStringLiteral("quendal-telemetry-decoder"));
  QApplication::setWindowIcon(quendal::programIcon());

  quendal::MainWindow window;
  window.adjustSize();
  quendal::centreOnScreen(window);
  window.show();
  return QApplication::exec();
}
