// The installed desktop entry and icon, as a desktop finds them: the entry
// under the program's desktop file name, naming the installed program, its
// window class and the icon; the icon in the hicolor theme under the
// program's id, with the pictures built into the program at each size; and
// the windows showing it.
//
// The offscreen platform has no icon theme of its own, so the test sets the
// theme's search paths as a desktop's platform theme does: the icons folders
// of XDG_DATA_DIRS, which CTest points at the installation first and then at
// the system's hicolor theme.

#include "ui/window/main_window.h"
#include "ui/window/program_start.h"
#include "ui/window/window_look.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QTest>

#include <optional>

using namespace quendal;

namespace {

const QString kRoot = QStringLiteral(QUENDAL_INSTALL_ROOT);

// The value of `key` in the desktop entry's text, if the key is there.
std::optional<QString> entryValue(const QString &entry, const QString &key) {
  for (const QString &line : entry.split(QLatin1Char('\n'))) {
    if (line.startsWith(key + QLatin1Char('=')))
      return line.mid(key.size() + 1);
  }
  return std::nullopt;
}

} // namespace

class InstalledIconTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void desktopEntryNamesProgramAndIcon();
  void themeIconIsTheProgramsPicture_data();
  void themeIconIsTheProgramsPicture();
  void windowsShowTheThemeIcon();
};

void InstalledIconTest::initTestCase() {
  QStringList searchPaths;
  for (const QString &dir :
       qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    searchPaths << dir + QStringLiteral("/icons");
  }
  QVERIFY2(searchPaths.value(0).startsWith(kRoot), "XDG_DATA_DIRS starts with the installation");
  QIcon::setThemeSearchPaths(searchPaths);
  QIcon::setThemeName(QStringLiteral("hicolor"));
  nameApplication();
}

void InstalledIconTest::desktopEntryNamesProgramAndIcon() {
  QFile file(kRoot + QStringLiteral("/usr/share/applications/") +
             QGuiApplication::desktopFileName() + QStringLiteral(".desktop"));
  QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
  const QString entry = QString::fromUtf8(file.readAll());
  QCOMPARE(entryValue(entry, QStringLiteral("Icon")), QString::fromLatin1(kApplicationId));
  const QStringList exec = entryValue(entry, QStringLiteral("Exec")).value_or(QString()).split(' ');
  QCOMPARE(exec.value(1), QStringLiteral("%f"));
  QVERIFY2(QFileInfo(kRoot + QStringLiteral("/usr/bin/") + exec.value(0)).isExecutable(),
           qPrintable(exec.value(0)));
  // Under X11 the desktop ties the window to its entry by the window class,
  // which Qt takes from the application name.
  QCOMPARE(entryValue(entry, QStringLiteral("StartupWMClass")),
           QCoreApplication::applicationName());
}

void InstalledIconTest::themeIconIsTheProgramsPicture_data() {
  QTest::addColumn<int>("size");
  for (const int size : {16, 32, 48, 256})
    QTest::addRow("%d px", size) << size;
}

void InstalledIconTest::themeIconIsTheProgramsPicture() {
  QFETCH(int, size);
  QVERIFY(QIcon::hasThemeIcon(QString::fromLatin1(kApplicationId)));
  const QIcon icon = QIcon::fromTheme(QString::fromLatin1(kApplicationId));
  const QImage fromTheme =
      icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage picture = QImage(QStringLiteral(QUENDAL_RESOURCES "/icon-%1.png").arg(size))
                             .convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(fromTheme.size(), QSize(size, size));
  QVERIFY(fromTheme == picture);
}

void InstalledIconTest::windowsShowTheThemeIcon() {
  const QString id = QString::fromLatin1(kApplicationId);
  // A built-in icon has no name; one from the theme has the name it was
  // looked up by.
  QCOMPARE(programIcon().name(), id);
  QCOMPARE(QApplication::windowIcon().name(), id);
  const MainWindow window;
  QCOMPARE(window.windowIcon().name(), id);
}

QTEST_MAIN(InstalledIconTest)
#include "installed_icon_test.moc"
