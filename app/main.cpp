// quendal-telemetry-decoder [FILE]: the desktop program. Opens the main window,
// with FILE loaded when one is given.

#include "ui/window/main_window.h"
#include "ui/window/program_start.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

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

// --help-all lists Qt's own options, which only the application object
// knows; printing them needs no display.
bool asksForHelpAll(int argc, char **argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help-all") == 0)
      return true;
  }
  return false;
}

QStringList argumentsOf(int argc, char **argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

} // namespace

int main(int argc, char **argv) {
  // --help and --version answer as any program's do: no display needed.
  if (const std::optional<int> status = quendal::answerHelpOrVersion(argumentsOf(argc, argv)))
    return *status;
  if (!displayExpected(argc, argv)) {
    if (!asksForHelpAll(argc, argv)) {
      std::fputs("quendal-telemetry-decoder: no display found; set DISPLAY or run under Xvfb\n",
                 stderr);
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  quendal::nameApplication();
  const std::unique_ptr<quendal::MainWindow> window =
      quendal::openMainWindow(QApplication::arguments());
  return QApplication::exec();
}
