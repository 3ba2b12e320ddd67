/*
 * Starts the program from its command line in two passes. answerHelpOrVersion uses a parser that
 * knows only --help, --version and FILE, and answers before any application object exists.
 * openMainWindow then parses again, after Qt has taken its own options out. The window gets its
 * settings file, data folders and ending hooks, is sized, centred and shown, and only then loads a
 * given FILE. Statuses are either returned or passed straight to std::exit.
 */
#include "ui/window/program_start.h"

#include "ui/archive/archive_keeping.h"

#include "ui/keeping/keep_and_share.h"
#include "ui/window/ending_signals.h"
#include "ui/window/main_window.h"
#include "ui/window/program_version.h"
#include "ui/window/window_look.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSessionManager>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quendal {

const char kHelpText[] =
    "Usage: quendal-telemetry-decoder [OPTION] [FILE]\n"
    "Decodes the Morse-code (CW) telemetry beacon of the Quendal satellite into\n"
    "its 20 channels, in a window: beacon lines typed or pasted into the input\n"
    "box, a beacon log opened from a file, or the beacon's Morse audio, listened\n"
    "to from a recording or a sound card (Listen). It shows one frame's values,\n"
    "steps through the frames and charts one channel over all of them.\n"
    "\n"
    "  FILE           a beacon log to open at start, as File > Open does\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this text and exit\n"
    "  --help-all     print the options together with those of the Qt toolkit\n"
    "                 (-platform, -style, ...) and exit\n"
    "  -v, --version  print the program's name and version and exit\n"
    "\n"
    "Exit status:\n"
    "  0      the window was closed or File > Exit chosen; after --help,\n"
    "         --help-all and --version\n"
    "  1      no display found, a wrong option, or more than one FILE\n"
    "  128+N  ended by signal N: SIGTERM, SIGHUP or SIGINT (143, 129, 130),\n"
    "         after the text typed was kept for recovery\n";

std::optional<int> answerHelpOrVersion(const QStringList &arguments) {
  QCommandLineParser parser;
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QString());
  // A parse failure, for instance on an option only Qt knows, gives no answer here; the second
  // parse in openMainWindow then judges the line.
  if (!parser.parse(arguments) || !(parser.isSet(help) || parser.isSet(version)))
    return std::nullopt;
  // --version first, as Qt's parser answers both.
  const std::string text = parser.isSet(version)
                               ? std::string("quendal-telemetry-decoder ") + kProgramVersion + "\n"
                               : std::string(kHelpText);
  // Cleared so that, when the failing call sets no errno, the message says "write error" rather
  // than citing an older errno.
  errno = 0;
  // Output is buffered, so a failure may show only at the flush; both calls are checked.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "quendal-telemetry-decoder: cannot write the output: %s\n",
                 errno != 0 ? std::strerror(errno) : "write error");
    return 1;
  }
  return 0;
}

// Must run before findConfigFile, since AppConfigLocation is built from the application name set
// here.
void nameApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("quendal-telemetry-decoder"));
  QCoreApplication::setApplicationVersion(QLatin1String(kProgramVersion));
  QGuiApplication::setDesktopFileName(QLatin1String(kApplicationId));
  QApplication::setWindowIcon(programIcon());
}

QString findConfigFile() {
  const QString besideProgram = MainWindow::defaultConfigPath();
  if (QFileInfo(besideProgram).isFile())
    return besideProgram;
  // Empty when Qt finds no folder for the user; the path beside the program is then returned,
  // though that file is absent.
  const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  return userFolder.isEmpty() ? besideProgram : userFolder + QStringLiteral("/conf.ini");
}

void keepTypedTextAtTheEnd(MainWindow &window) {
  // Parented to the window, so the signal watcher goes with it; the window is also the context of
  // both connections.
  auto *ending = new EndingSignals(&window);
  QObject::connect(ending, &EndingSignals::received, &window, [&window](int signal) {
    window.keepTextAtTheEnd();
    // Ends the event loop with the shell's status for that signal: SIGINT, 2, gives 130.
    QCoreApplication::exit(128 + signal);
  });
#ifndef QT_NO_SESSIONMANAGER
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager &) { window.keepTextAtTheEnd(); });
#endif
}

std::unique_ptr<MainWindow> openMainWindow(const QStringList &arguments) {
  // The application object has taken its own options (-platform, ...) out of
  // the arguments: --help and --version answer here as before it existed.
  if (const std::optional<int> status = answerHelpOrVersion(arguments))
    std::exit(*status);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Decodes the CW telemetry beacon of the Quendal satellite: typed, opened "
                     "from a file, or listened to from a recording or a sound card."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("A beacon log to open, as File > Open does."),
                               QStringLiteral("[FILE]"));
  // process() prints and exits by itself on --help-all, on a wrong option (status 1), and on help
  // or version requests the first pass left unanswered.
  parser.process(arguments);
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fputs("quendal-telemetry-decoder: give one FILE at most\n", stderr);
    std::exit(EXIT_FAILURE);
  }

  auto window = std::make_unique<MainWindow>(findConfigFile());
  // Both folders are set before the ending hooks are connected, so a signal that comes early
  // already finds the recovery folder set.
  window->keepAndShare().keepRecoveryIn(userDataFolder());
  window->archiveKeeping().keepArchiveIn(userDataFolder());
  keepTypedTextAtTheEnd(*window);
  // The size is settled first because centreOnScreen places the window by its frame's size.
  window->adjustSize();
  centreOnScreen(*window);
  window->show();
  // Loaded after show(), so a failure's message box opens over a visible window.
  if (!files.isEmpty())
    window->openTelemetryFile(files.constFirst());
  return window;
}

} // namespace quendal
