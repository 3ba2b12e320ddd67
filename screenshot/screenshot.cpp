#include "screenshot/screenshot.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QWidget>

namespace quendal {

QString screenshotPath(const QString &imagePath, QDate date) {
  return imagePath + QStringLiteral("qdl_") + date.toString(QStringLiteral("ddMMyyyy")) +
         QStringLiteral(".bmp");
}

QStringList converterArguments(const QString &bitmapPath) {
  return {QStringLiteral("-out"),
          QStringLiteral("png"),
          QStringLiteral("-transpcolor"),
          QStringLiteral("240"),
          QStringLiteral("240"),
          QStringLiteral("240"),
          QStringLiteral("-colors"),
          QStringLiteral("256"),
          QStringLiteral("-quiet"),
          QStringLiteral("-D"),
          bitmapPath};
}

ScreenshotSeams defaultScreenshotSeams() {
  ScreenshotSeams seams;
  seams.startDetached = [](const QString &program, const QStringList &arguments) {
    return QProcess::startDetached(program, arguments);
  };
  return seams;
}

void saveScreenshot(const ScreenshotTarget &target, const QString &imagePath,
                    const ScreenshotSeams &seams) {
  target.button->hide();
  const QPixmap picture = target.clientArea->grab();
  const QString path = screenshotPath(imagePath, seams.today());

  if (!picture.save(path, "BMP")) {
    target.status->setText(path + QStringLiteral(" could not be written"));
  } else {
    target.status->setText(path + QStringLiteral(" saved"));
    if (!seams.startDetached(kConverterProgram, converterArguments(path))) {
      QMessageBox box(QMessageBox::Information, QStringLiteral("Error"),
                      QStringLiteral("nconvert.exe not found"), QMessageBox::Ok,
                      target.clientArea->window());
      box.setObjectName(QStringLiteral("ConverterNotFound"));
      box.exec();
    }
  }
  target.button->show();
}

} // namespace quendal
