// Every command from the keyboard: the menus' mnemonics and F10, the Info
// window's keys to close it, the focus mark of the controls whose style
// draws none, and the tab order.

#include "ui/listening/listen_menu.h"
#include "ui/window/info_window.h"
#include "ui/window/main_window.h"

#include "tests/ui/widget_test_support.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <memory>

using namespace quendal;
using namespace quendal::testing;

// A fresh main window is built in init and destroyed in cleanup for every test function, so focus,
// open popups and the Info window never carry over from one test to the next.
class KeyboardTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void everyEntryHasItsOwnMnemonic_data();
  void everyEntryHasItsOwnMnemonic();
  void keysOpenTheMenus_data();
  void keysOpenTheMenus();
  void exportCsvWithoutAMouse();
  void infoWindowClosesWithItsKeys_data();
  void infoWindowClosesWithItsKeys();
  void tabGoesInReadingOrder();
  void focusIsMarkedOnScrollBarAndChart_data();
  void focusIsMarkedOnScrollBarAndChart();

private:
  // The key clicks below go to the focus widget of the active window, so a test that cannot make
  // its window active fails here instead of sending keys nowhere.
  void activate(QWidget &window) {
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
  }
  std::unique_ptr<MainWindow> window_;
};

void KeyboardTest::init() {
  // After show and activate, Text8 holds the focus; keysOpenTheMenus checks this before it presses
  // any key.
  window_ = std::make_unique<MainWindow>();
  // Two inputs, one with an "&" in its name.
  window_->listenMenu().setLiveInputs(
      {[] {
         return std::vector<InputDevice>{{"rig", "Rig & SDR monitor", false},
                                         {"mic", "Microphone", true}};
       },
       [](const InputDevice &, QString &error) -> std::unique_ptr<LiveSource> {
         error = QStringLiteral("not in this test");
         return nullptr;
       }});
  window_->show();
  activate(*window_);
}

void KeyboardTest::cleanup() {
  window_.reset();
  // Deletions that were scheduled with deleteLater happen now, before the next test builds its own
  // window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void KeyboardTest::everyEntryHasItsOwnMnemonic_data() {
  QTest::addColumn<QString>("menu");
  QTest::addColumn<QStringList>("captions");
  QTest::newRow("menu bar") << QString() << QStringList{"File", "Listen", "Info"};
  QTest::newRow("File") << "MnuFile" << QStringList{"Open…",       "Recover last text",
                                                    "Save",        "Save text as…",
                                                    "Export CSV…", "Add to archive",
                                                    "Archive…",    "Exit"};
  QTest::newRow("Listen") << "MnuListen"
                          << QStringList{"Audio file…", "Sound card", "Input device"};
  QTest::newRow("Input device") << "MenuListenDevice"
                                << QStringList{"1 Rig & SDR monitor", "2 Microphone"};
  QTest::newRow("channel panel") << "Frame2Menu" << QStringList{"Copy frame"};
  QTest::newRow("chart") << "MSChart1Menu"
                         << QStringList{"Copy rows", "Save chart as PNG…", "Save chart as SVG…"};
}

// The empty menu name stands for the menu bar itself; every other row looks up a popup menu by its
// object name.
void KeyboardTest::everyEntryHasItsOwnMnemonic() {
  QFETCH(QString, menu);
  QFETCH(QStringList, captions);
  QList<QAction *> entries;
  if (menu.isEmpty()) {
    entries = window_->menuBar()->actions();
  } else {
    auto *found = child<QMenu>(*window_, menu);
    QVERIFY(found != nullptr);
    emit found->aboutToShow(); // the device list is filled as it opens
    entries = found->actions();
  }
  QStringList shown;
  QSet<QString> keys;
  // Separators are skipped. Every other entry needs a mnemonic, and no two entries in the same
  // menu may share one, because the second entry could not be reached by that key.
  for (const QAction *entry : entries) {
    if (entry->isSeparator())
      continue;
    shown << shownCaption(entry->text());
    const QString key = QKeySequence::mnemonic(entry->text()).toString();
    QVERIFY2(!key.isEmpty(), qPrintable(entry->text()));
    QVERIFY2(!keys.contains(key), qPrintable(key + QStringLiteral(" twice")));
    keys.insert(key);
  }
  // The caption list is compared whole, so the order of the entries and any extra entry also
  // count.
  QCOMPARE(shown, captions);
}

void KeyboardTest::keysOpenTheMenus_data() {
  QTest::addColumn<QKeyCombination>("key");
  QTest::addColumn<QString>("menu");
  QTest::newRow("Alt+F") << QKeyCombination(Qt::AltModifier, Qt::Key_F) << "MnuFile";
  QTest::newRow("Alt+L") << QKeyCombination(Qt::AltModifier, Qt::Key_L) << "MnuListen";
  // F10 has no letter, so it is expected to open the first menu on the bar, File.
  QTest::newRow("F10") << QKeyCombination(Qt::Key_F10) << "MnuFile";
}

void KeyboardTest::keysOpenTheMenus() {
  QFETCH(QKeyCombination, key);
  QFETCH(QString, menu);
  QWidget *input = child<QWidget>(*window_, "Text8");
  // The key starts from the input box, as it would for a user who is typing there.
  QCOMPARE(QApplication::focusWidget(), input);
  QTest::keyClick(input, key.key(), key.keyboardModifiers());
  // QTRY waits for the popup, which may appear only after later event processing.
  QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
  QCOMPARE(QApplication::activePopupWidget()->objectName(), menu);
  // Escape closes the popup, so it is not still open when cleanup runs.
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
}

void KeyboardTest::exportCsvWithoutAMouse() {
  QWidget *input = child<QWidget>(*window_, "Text8");
  QTest::keyClick(input, Qt::Key_F, Qt::AltModifier);
  QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
  // E must be the mnemonic of "Export CSV…" in the File menu, and choosing it must open the named
  // file dialog.
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_E);
  auto *dialog = window_->findChild<QFileDialog *>(QStringLiteral("ExportCsvDialog"));
  QVERIFY(dialog != nullptr);
  QVERIFY(dialog->isVisible());
  dialog->reject();

  // Info, on the menu bar itself, opens with Alt+I.
  QTest::keyClick(input, Qt::Key_I, Qt::AltModifier);
  QTRY_VERIFY(window_->infoWindow() != nullptr);
}

void KeyboardTest::infoWindowClosesWithItsKeys_data() {
  QTest::addColumn<QKeyCombination>("key");
  QTest::newRow("Esc") << QKeyCombination(Qt::Key_Escape);
  QTest::newRow("Ctrl+W") << QKeyCombination(Qt::ControlModifier, Qt::Key_W);
}

void KeyboardTest::infoWindowClosesWithItsKeys() {
  QFETCH(QKeyCombination, key);
  window_->showInfo();
  QPointer<InfoWindow> info = window_->infoWindow();
  QVERIFY(info != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(info));
  activate(*info);
  QTest::keyClick(info, key.key(), key.keyboardModifiers());
  // The key either deletes the Info window, which leaves the QPointer null, or hides it; both
  // count as closed.
  QTRY_VERIFY(info == nullptr || !info->isVisible());
  // Flushing the pending deletions lets the check below see that the main window has let go of its
  // Info window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(window_->infoWindow() == nullptr);
  QVERIFY(window_->isVisible());
}

void KeyboardTest::tabGoesInReadingOrder() {
  // In the expected order, 46 names follow one another: Text8, then 20 pairs of Option1_i and
  // Text1_i, then the five controls at the bottom.
  QStringList expected{"Text8"};
  for (int i = 0; i < 20; ++i)
    expected << QStringLiteral("Option1_%1").arg(i) << QStringLiteral("Text1_%1").arg(i);
  expected << "MSChart1"
           << "Command1"
           << "Text7"
           << "Text2"
           << "HScroll1";
  const QSet<QString> named(expected.begin(), expected.end());

  QWidget *start = child<QWidget>(*window_, "Text8");
  QStringList chain{start->objectName()};
  // One full turn around the focus chain, starting and ending at Text8. Widgets without one of
  // these names are left out, so unnamed helper widgets do not break the comparison.
  for (QWidget *w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
    if (named.contains(w->objectName()))
      chain << w->objectName();
  }
  QCOMPARE(chain, expected);

  // Tab goes the same way, from the last channel to the chart.
  QWidget *last = valueBox(*window_, 19);
  // TabFocusReason gives the focus the way a Tab key would, before the real Tab is pressed.
  last->setFocus(Qt::TabFocusReason);
  QTest::keyClick(last, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("MSChart1"));
}

void KeyboardTest::focusIsMarkedOnScrollBarAndChart_data() {
  QTest::addColumn<QString>("control");
  QTest::newRow("frame scroll bar") << "HScroll1";
  QTest::newRow("chart") << "MSChart1";
}

void KeyboardTest::focusIsMarkedOnScrollBarAndChart() {
  QFETCH(QString, control);
  auto *input = child<QPlainTextEdit>(*window_, "Text8");
  input->setPlainText(s2Lines(3).join(QLatin1Char('\n'))); // enables the scroll bar
  QWidget *marked = child<QWidget>(*window_, control);
  QVERIFY(marked->isEnabled());
  // The mark is expected in the active palette's highlight colour.
  const QColor highlight = marked->palette().color(QPalette::Active, QPalette::Highlight);
  // The left edge, half way down: on the mark, away from the scroll bar's
  // arrows and the chart's axes.
  const auto edge = [&] {
    const QImage shot = marked->grab().toImage();
    // Each call grabs a fresh picture, so the QTRY checks below see repaints as they happen.
    return shot.pixelColor(0, shot.height() / 2);
  };
  input->setFocus(Qt::TabFocusReason);
  // The control starts without focus and without the mark, so a colour that is there all the time
  // cannot pass the test.
  QVERIFY(!marked->hasFocus());
  QVERIFY(edge() != highlight);
  marked->setFocus(Qt::TabFocusReason);
  QVERIFY(marked->hasFocus());
  // QTRY waits for the repaint that follows the change of focus.
  QTRY_COMPARE(edge(), highlight);
  input->setFocus(Qt::TabFocusReason);
  // The mark has to go again once the focus returns to the input box.
  QTRY_VERIFY(edge() != highlight);
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
