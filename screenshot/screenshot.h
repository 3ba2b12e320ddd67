#pragma once

// The "S" button's screenshot: the main window's client area goes into a BMP
// file named by the day, and the converter nconvert is started to make a PNG
// of it. The program never waits for the converter.
//
// File names are kept as bytes from the settings file to the system calls:
// a folder whose name is not UTF-8 is still the folder the user wrote.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace quendal {

// The file name for a screenshot taken on `date`: `imagePath` as a plain
// prefix, then "qdl_", the date as DDMMYYYY and ".bmp". An `imagePath`
// without a trailing separator runs straight into the file name.
QByteArray screenshotPath(const QByteArray &imagePath, QDate date);

// The converter and its arguments, each handed over as one argument (a path
// with blanks stays one argument). A path that starts with "-" is handed over
// as "./-…", so that the converter cannot take it for an option.
inline const QByteArray kConverterProgram = QByteArrayLiteral("nconvert");
QList<QByteArray> converterArguments(const QByteArray &bitmapPath);

// What became of starting the converter.
struct ConverterStart {
  enum class Result {
    NotTried,  // no bitmap was written
    Started,   // it runs, and is not waited for
    NotFound,  // PATH holds no program of its name
    CannotRun, // PATH leads to a file of its name that the system does not run
  };
  Result result = Result::NotTried;
  QByteArray file; // CannotRun: the file PATH led to
  QString reason;  // CannotRun: why it does not run, as words for the user

  bool operator==(const ConverterStart &) const = default;
};

// What saveScreenshot needs from the world, replaceable in tests.
struct ScreenshotSeams {
  std::function<QDate()> today = [] { return QDate::currentDate(); };
  // Starts `program` (looked up in PATH) with `arguments` without waiting;
  // tells whether it started, and why not.
  std::function<ConverterStart(const QByteArray &program, const QList<QByteArray> &arguments)>
      startDetached;
};
ScreenshotSeams defaultScreenshotSeams();

// The controls the screenshot works on.
struct ScreenshotTarget {
  QWidget *clientArea; // rendered with its controls into the bitmap
  QWidget *button;     // Command1: hidden while the picture is taken
};

// What became of a screenshot; the window tells the user.
struct ScreenshotOutcome {
  QByteArray path;      // the bitmap's file name
  bool written = false; // the whole file is there
  QString writeError;   // why it is not, when it is not
  ConverterStart converter;

  bool operator==(const ScreenshotOutcome &) const = default;
};

// Takes the screenshot:
// 1. hides the button and renders the client area; a file name with a NUL
//    byte (from IMAGE_PATH) is refused here: nothing is written or started;
// 2. reads the date once and writes the image as BMP to screenshotPath(),
//    all or nothing (writeWholeFile, files/file_writing.h): a file of that
//    name is replaced only by a complete new one, and stays as it was when
//    the new one cannot be written;
// 3. starts the converter only when the file was written, and tells whether
//    it started or why not (not found, or found and not runnable);
// 4. shows the button again in every case.
ScreenshotOutcome saveScreenshot(const ScreenshotTarget &target, const QByteArray &imagePath,
                                 const ScreenshotSeams &seams);

} // namespace quendal
