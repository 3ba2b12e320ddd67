#pragma once

// How the desktop program starts, in the order main() runs it: the names it
// gives itself for Qt and the desktop, then its command line, the settings
// file and the main window.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quendal {

class MainWindow;

// The program's reverse-DNS id: the name of its desktop entry
// (org.quendal.TelemetryDecoder.desktop), its AppStream id and the name of its
// icon in the icon theme.
inline constexpr char kApplicationId[] = "org.quendal.TelemetryDecoder";

// Names the running QApplication: application name "quendal-telemetry-decoder"
// (no organisation name, so the user's settings folder is
// $XDG_CONFIG_HOME/quendal-telemetry-decoder, by default
// ~/.config/quendal-telemetry-decoder), version, desktop file name
// kApplicationId and the window icon.
void nameApplication();

// The settings file to read at start-up: conf.ini beside the executable
// (MainWindow::defaultConfigPath()) when that file exists, else conf.ini in the
// user's settings folder (QStandardPaths::AppConfigLocation), which need not
// exist either.
QString findConfigFile();

// Keeps what was typed into `window` for recovery (writes the recovery file
// at once when it is behind the text) when the program is ended from outside
// or the desktop session asks it to save its data:
// - SIGTERM, SIGHUP, SIGINT (EndingSignals): then the event loop ends with
//   status 128 + the signal's number, as a program killed by it would;
// - QGuiApplication::commitDataRequest (before a logout): the program runs on.
void keepTypedTextAtTheEnd(MainWindow &window);

// The text of --help: what the program does, its options and its exit
// statuses. The manual page is made from it.
extern const char kHelpText[];

// Answers --help (-h) and --version (-v) on the command line `arguments`
// (the program's name first) before there is an application object, so that
// they need no display: prints the text to standard output and returns the
// exit status, 0 (1 when standard output cannot be written). Returns nothing
// when the command line asks for neither, or holds an option that only the
// application object knows (Qt's own, such as -platform); openMainWindow
// then reads it.
std::optional<int> answerHelpOrVersion(const QStringList &arguments);

// Reads the command line `arguments` (the program's name first):
//   [FILE]     a beacon log to load at start, as File > Open does;
//   --help, --version
//              as answerHelpOrVersion();
//   --help-all the options with Qt's own, printed by Qt's parser, which
//              knows them once the application object exists; status 0.
// A wrong option, or more than one FILE, is named on standard error and ends
// the program with status 1. Otherwise opens the main window with the
// settings of findConfigFile(), keeping its text for recovery in the user's
// data folder (QStandardPaths::AppLocalDataLocation, by default
// ~/.local/share/quendal-telemetry-decoder) also when it is ended from
// outside (keepTypedTextAtTheEnd), centred, then loads FILE into
// it: a file that cannot be read gets File > Open's message box over the
// window, which stays open and empty. The caller runs the event loop.
std::unique_ptr<MainWindow> openMainWindow(const QStringList &arguments);

} // namespace quendal
