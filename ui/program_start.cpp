/*
 * Starts the program: names the application, chooses the config file, reads the command line and
 * opens the main window. openMainWindow rejects more than one FILE before anything else, then
 * builds the window from the chosen config, points recovery at the user data folder, and makes
 * sure typed text is kept when the program is told to end. Only then does it size, centre and show
 * the window and open the given file.
 */
#include "ui/program_start.h"

#include "ui/ending_signals.h"
#include "ui/keep_and_share.h"
#include "ui/main_window.h"
#include "ui/program_version.h"
#include "ui/window_look.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSessionManager>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace quendal {

void nameApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("quendal-telemetry-decoder"));
  QCoreApplication::setApplicationVersion(QLatin1String(kProgramVersion));
  QGuiApplication::setDesktopFileName(QLatin1String(kApplicationId));
  QApplication::setWindowIcon(programIcon());
}

// The config beside the program wins when it exists. Otherwise conf.ini in the user's config
// folder is used, or the path beside the program when no such folder is known.
QString findConfigFile() {
  const QString besideProgram = MainWindow::defaultConfigPath();
  if (QFileInfo(besideProgram).isFile())
    return besideProgram;
  const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  return userFolder.isEmpty() ? besideProgram : userFolder + QStringLiteral("/conf.ini");
}

void keepTypedTextAtTheEnd(MainWindow &window) {
  auto *ending = new EndingSignals(&window);
  QObject::connect(ending, &EndingSignals::received, &window, [&window](int signal) {
    window.keepTextAtTheEnd();
    // Exits with 128 plus the signal number, as shells report a signal's end; signal 15 gives 143.
    QCoreApplication::exit(128 + signal);
  });
#ifndef QT_NO_SESSIONMANAGER
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager &) { window.keepTextAtTheEnd(); });
#endif
}

std::unique_ptr<MainWindow> openMainWindow(const QStringList &arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Decodes the CW telemetry beacon of the Quendal satellite."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("A beacon log to open, as File > Open does."),
                               QStringLiteral("[FILE]"));
  // process answers --help and --version itself and exits.
  parser.process(arguments);
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fputs("quendal-telemetry-decoder: give one FILE at most\n", stderr);
    std::exit(EXIT_FAILURE);
  }

  auto window = std::make_unique<MainWindow>(findConfigFile());
  window->keepAndShare().keepRecoveryIn(userDataFolder());
  keepTypedTextAtTheEnd(*window);
  // Sized and centred before show, so the window first appears in place; a file is opened only
  // once it is visible.
  window->adjustSize();
  centreOnScreen(*window);
  window->show();
  if (!files.isEmpty())
    window->openTelemetryFile(files.constFirst());
  return window;
}

} // namespace quendal
