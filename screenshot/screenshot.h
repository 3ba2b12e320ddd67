#pragma once

// The "S" button's screenshot: the main window's client area goes into a BMP
// file named by the day, and the converter nconvert is started to make a PNG
// of it. The program never waits for the converter.

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QWidget;

namespace quendal {

// The file name for a screenshot taken on `date`: `imagePath` as a plain
// prefix, then "qdl_", the date as DDMMYYYY and ".bmp". An `imagePath`
// without a trailing separator runs straight into the file name.
QString screenshotPath(const QString &imagePath, QDate date);

// The converter and its arguments, each handed over as one argument (a path
// with blanks stays one argument).
inline const QString kConverterProgram = QStringLiteral("nconvert");
QStringList converterArguments(const QString &bitmapPath);

// What saveScreenshot needs from the world, replaceable in tests.
struct ScreenshotSeams {
  std::function<QDate()> today = [] { return QDate::currentDate(); };
  // Starts `program` with `arguments` without waiting; false when it cannot be started.
  std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
};
ScreenshotSeams defaultScreenshotSeams();

// The controls the screenshot works on.
struct ScreenshotTarget {
  QWidget *clientArea; // rendered with its controls into the bitmap
  QWidget *button;     // Command1: hidden while the picture is taken
  QLineEdit *status;   // Text7: the status line
};

// Takes the screenshot:
// 1. hides the button and renders the client area;
// 2. reads the date once and saves the image as BMP at screenshotPath(),
//    replacing a file of that name;
// 3. on success sets the status line to "<path> saved" and starts the
//    converter; when the converter cannot be started, shows the message box
//    "nconvert.exe not found" (title "Error", information icon), and the file
//    and status line stay;
//    when the file cannot be written, the status line says so, naming the
//    path, and the converter is not started;
// 4. shows the button again in every case.
void saveScreenshot(const ScreenshotTarget &target, const QString &imagePath,
                    const ScreenshotSeams &seams);

} // namespace quendal
