// The main window driven as a user drives it: typing, pasting, clicking the
// channel buttons, moving the frame scroll bar, opening and dropping files.

#include "ui/panel/channel_chart.h"
#include "ui/panel/channel_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/window_look.h"

#include "tests/ui/widget_test_support.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace quendal;
using namespace quendal::testing;

// Each private slot runs as one Qt Test case, with init before it and cleanup after it, so every
// test starts from a newly built and shown window and never sees state left by an earlier test.
class MainWindowTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void startsEmptyWithTheChannelTable();
  void placesControlsAsLaidOut_data();
  void placesControlsAsLaidOut();
  void typingDecodesOnEveryKeystroke();
  void pastingDecodesTheWholeTextOnce();
  void valueBoxesShowTheFrame_data();
  void valueBoxesShowTheFrame();
  void regionalDecimalSeparator();
  void scrollBarStepsThroughFrames();
  void scrollBarKeysMoveAsTheyPoint_data();
  void scrollBarKeysMoveAsTheyPoint();
  void shorterTextMovesTheFrameDown();
  void framesOutsideTheStoresKeepTheBoxes();
  void optionButtonSelectsHighlightsAndCharts();
  void channelOutsideTheTableChartsNothing();
  void chartHasOneRowPerFrame();
  void chartCaptionDropsTrailingBlanksOnly();
  void openReplacesTheText();
  void ctrlOAsksForTheFileToOpen();
  void openNamesAnUnreadableFile();
  void dropsTextAtThePointAndFilesInPlace();

private:
  // Replaces the whole text in one setPlainText call, so a test reaches a given text with a single
  // textChanged, and so a single decode, rather than one decode per typed character.
  void paste(const QString &text) { inputBox()->setPlainText(text); }
  QPlainTextEdit *inputBox() const { return child<QPlainTextEdit>(*window_, "Text8"); }
  QScrollBar *frameScrollBar() const { return child<QScrollBar>(*window_, "HScroll1"); }
  // The frame counter box, read as text in the form "#frame / count" that the tests compare.
  QString counter() const { return child<QLineEdit>(*window_, "Text2")->text(); }
  QString chartCaption() const { return child<QGroupBox>(*window_, "Frame1")->title(); }
  // The radio button of a channel is found by its object name, "Option1_" followed by the channel
  // index, as the layout table names them.
  QRadioButton *option(int channel) const {
    return child<QRadioButton>(*window_, QStringLiteral("Option1_%1").arg(channel));
  }
  // The chart data behind the channel panel; its rows are numbered from 1, as rowValue and
  // rowLabel are used below.
  ChannelChart &chart() const { return window_->channelPanel().chart(); }
  // The chart's value in row r; NaN when the row has none.
  double rowValue(int r) const { return chart().data(r).value_or(qQNaN()); }
  // QList::value(0) gives null when the chart has no series, and qobject_cast passes that null on,
  // so callers get null rather than a crash when nothing has been charted.
  QLineSeries *drawnSeries() const {
    auto *view = child<QChartView>(*window_, "MSChart1");
    return qobject_cast<QLineSeries *>(view->chart()->series().value(0));
  }
  // Writes into the shared temporary directory and returns the full path, or an empty string when
  // writing failed; every caller checks for emptiness with QVERIFY before using the path.
  QString writeFile(const QString &name, const QByteArray &content) {
    const QString path = dir_.filePath(name);
    return writeTestFile(path, content) ? path : QString();
  }

  // Held in a unique_ptr so that cleanup can destroy the window, together with any dialogs and
  // message boxes parented to it, before the next test builds a new one.
  std::unique_ptr<MainWindow> window_;
  // One temporary directory for the whole test object, removed when that object is destroyed;
  // tests that both write "pass.log" overwrite the same file.
  QTemporaryDir dir_;
};

// qWaitForWindowExposed makes later key, mouse and focus checks act on a window that is actually
// on screen; if it fails, the test slot is not run.
void MainWindowTest::init() {
  window_ = std::make_unique<MainWindow>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainWindowTest::cleanup() { window_.reset(); }

// Checks the state of a freshly shown window before any text is entered.
void MainWindowTest::startsEmptyWithTheChannelTable() {
  const MainWindow &w = *window_;
  QCOMPARE(w.windowTitle(), QStringLiteral("Quendal CW Telemetry Decoder (Orvane)"));
  QCOMPARE(w.centralWidget()->size(), QSize(663, 574));
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  QCOMPARE(w.minimumSize(), w.maximumSize());
  QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);

  // For each channel in the table, the option caption and unit label match the table entry, and
  // the value box starts empty, unchecked and read-only.
  for (const TelemetryChannel &channel : ChannelTable) {
    const int i = channel.index;
    QCOMPARE(option(i)->text(), QString::fromUtf8(channel.caption));
    QCOMPARE(child<QLabel>(w, QStringLiteral("Label2_%1").arg(i))->text(),
             QString::fromUtf8(channel.unit));
    QVERIFY(!option(i)->isChecked());
    QVERIFY(valueBox(w, i)->text().isEmpty());
    QVERIFY(valueBox(w, i)->isReadOnly());
  }
  // Label2_100 sits among the channel labels but holds no text.
  QVERIFY(child<QLabel>(w, "Label2_100")->text().isEmpty());

  // Until the first decode the scroll bar is disabled; its range is 1 to 32767 and it rests at 1.
  QVERIFY(!frameScrollBar()->isEnabled());
  QCOMPARE(frameScrollBar()->minimum(), 1);
  QCOMPARE(frameScrollBar()->maximum(), 32767);
  QCOMPARE(frameScrollBar()->value(), 1);
  QVERIFY(counter().isEmpty());
  QVERIFY(chartCaption().isEmpty());
  QCOMPARE(chart().rowCount(), 0);
  QCOMPARE(w.screenshotButton()->text(), QStringLiteral("S"));
  QVERIFY(w.screenshotButton()->isVisible());
  QVERIFY(w.statusLine()->text().isEmpty());
  QVERIFY(!w.statusLine()->isReadOnly());
  // Focus starts in the input box, so the user can type without clicking first.
  QCOMPARE(w.focusWidget(), inputBox());
  QCOMPARE(child<QChartView>(w, "MSChart1")->toolTip(), QStringLiteral("graphical value"));

  // The File menu is found by object name; shownCaption compares the caption as displayed rather
  // than the raw text.
  auto *file = child<QMenu>(w, "MnuFile");
  QCOMPARE(shownCaption(file->title()), QStringLiteral("File"));
  // "Open" first and "Exit" last; the entries between them keep and share the
  // text (keep_and_share_test).
  QCOMPARE(shownCaption(file->actions().first()->text()), QStringLiteral("Open…"));
  QCOMPARE(shownCaption(file->actions().last()->text()), QStringLiteral("Exit"));
  auto *info = child<QAction>(w, "MnuInfo");
  QCOMPARE(shownCaption(info->text()), QStringLiteral("Info"));
  // Info is a plain action, with no submenu and no shortcut.
  QVERIFY(info->menu() == nullptr);
  QVERIFY(info->shortcut().isEmpty());
}

// Each row names a control, the object name of its parent widget, and its rectangle, built by
// twipsRect from the given values.
void MainWindowTest::placesControlsAsLaidOut_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("container");
  QTest::addColumn<QRect>("place");
  const QString client = QStringLiteral("client");
  QTest::newRow("Text8") << "Text8" << client << twipsRect(120, 0, 9735, 1335);
  QTest::newRow("Frame2") << "Frame2" << client << twipsRect(120, 1440, 9735, 2175);
  QTest::newRow("Frame1") << "Frame1" << client << twipsRect(120, 3720, 9735, 4335);
  // The chart view is placed inside Frame1, so its rectangle is relative to that group box and not
  // to the client area.
  QTest::newRow("MSChart1") << "MSChart1"
                            << "Frame1" << twipsRect(120, 240, 9495, 3975);
  QTest::newRow("Command1") << "Command1" << client << twipsRect(120, 8160, 495, 255);
  QTest::newRow("Text7") << "Text7" << client << twipsRect(720, 8160, 6495, 255);
  QTest::newRow("Text2") << "Text2" << client << twipsRect(7320, 8160, 1335, 285);
  QTest::newRow("HScroll1") << "HScroll1" << client << twipsRect(8760, 8160, 1095, 375);
  // Column 1 runs down from channel 0 to 5, columns 2 and 3 from 6 and 13.
  QTest::newRow("Option1_0 top of column 1") << "Option1_0"
                                             << "Frame2" << twipsRect(120, 360, 1815, 255);
  QTest::newRow("Text1_5 bottom of column 1") << "Text1_5"
                                              << "Frame2" << twipsRect(2040, 1560, 615, 285);
  QTest::newRow("Label2_6 top of column 2") << "Label2_6"
                                            << "Frame2" << twipsRect(6000, 360, 375, 255);
  QTest::newRow("Text1_12 bottom of column 2") << "Text1_12"
                                               << "Frame2" << twipsRect(5280, 1800, 615, 285);
  QTest::newRow("Option1_13 top of column 3") << "Option1_13"
                                              << "Frame2" << twipsRect(6600, 360, 1815, 255);
  QTest::newRow("Label2_19 bottom of column 3") << "Label2_19"
                                                << "Frame2" << twipsRect(9240, 1800, 375, 255);
  // Label2_100 sits in Frame2 on its own, apart from the three channel columns.
  QTest::newRow("Label2_100 under two value boxes") << "Label2_100"
                                                    << "Frame2" << twipsRect(8760, 720, 375, 255);
}

// Comparing the parent's name catches a control placed in the wrong container even when its
// rectangle matches, because geometry is always relative to the parent.
void MainWindowTest::placesControlsAsLaidOut() {
  QFETCH(QString, name);
  QFETCH(QString, container);
  QFETCH(QRect, place);
  const QWidget *control = child<QWidget>(*window_, name);
  QVERIFY(control != nullptr);
  QCOMPARE(control->parentWidget()->objectName(), container);
  QCOMPARE(control->geometry(), place);
}

void MainWindowTest::typingDecodesOnEveryKeystroke() {
  // A text without frames still enables navigation and charts channel 5.
  QTest::keyClick(inputBox(), Qt::Key_X);
  QVERIFY(frameScrollBar()->isEnabled());
  QCOMPARE(counter(), QStringLiteral("#1 / 0"));
  QCOMPARE(chartCaption(), QStringLiteral("Upper Panel Temp [C]"));
  QVERIFY(option(5)->isChecked());

  // Return starts a second line, whose last field is still one digit short: no S1 frame yet, so
  // the counter stays "#1 / 0".
  QTest::keyClick(inputBox(), Qt::Key_Return);
  QTest::keyClicks(inputBox(), "s1 80 ff 00 7");
  QCOMPARE(counter(), QStringLiteral("#1 / 0"));
  QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("0.0"));

  // The F completes "s1 80 ff 00 7f". Channel 0 reads 0x80 = 128, and (128 × 5) / 255 = 2.51 is
  // shown as "2.5".
  QTest::keyClick(inputBox(), Qt::Key_F);
  QCOMPARE(counter(), QStringLiteral("#1 / 1"));
  QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("2.5"));
  QCOMPARE(valueBox(*window_, 1)->text(), QStringLiteral("-11.7"));
  QCOMPARE(valueBox(*window_, 2)->text(), QStringLiteral("112.4"));
  QCOMPARE(valueBox(*window_, 3)->text(), QStringLiteral("26.5"));

  // An eleventh character makes it no frame; record 1 keeps its values.
  QTest::keyClick(inputBox(), Qt::Key_0);
  QCOMPARE(counter(), QStringLiteral("#1 / 0"));
  QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("2.5"));
  // Removing the extra character turns the line back into a frame, and the counter returns to 1.
  QTest::keyClick(inputBox(), Qt::Key_Backspace);
  QCOMPARE(counter(), QStringLiteral("#1 / 1"));
}

// The spy counts textChanged; exactly one signal for the whole clipboard shows that Ctrl+V inserts
// the text in one edit, and so in one decode.
void MainWindowTest::pastingDecodesTheWholeTextOnce() {
  QSignalSpy changes(inputBox(), &QPlainTextEdit::textChanged);
  QFile sample(QStringLiteral(QUENDAL_SAMPLE_LOG));
  QVERIFY(sample.open(QIODevice::ReadOnly));
  QApplication::clipboard()->setText(QString::fromUtf8(sample.readAll()));
  QTest::keyClick(inputBox(), Qt::Key_V, Qt::ControlModifier);

  QCOMPARE(changes.count(), 1);
  // 13 S1, 14 S2 and 12 H lines: the counter names the largest count.
  QCOMPARE(counter(), QStringLiteral("#1 / 14"));
  // The scroll bar's maximum follows the largest frame count, as the counter does.
  QCOMPARE(frameScrollBar()->maximum(), 14);
  QCOMPARE(chart().rowCount(), 14);
  QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("2.5"));
  QCOMPARE(valueBox(*window_, 19)->text(), QStringLiteral("OFF"));
}

// Each row gives the text to decode, a channel, and the text its value box must show.
void MainWindowTest::valueBoxesShowTheFrame_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("channel");
  QTest::addColumn<QString>("shown");
  // FF = 255, and (255 × 5) / 255 = 5, which is shown as "5.0" with its one decimal.
  QTest::newRow("whole number keeps one decimal") << "S1 FF 00 00 00" << 0 << "5.0";
  QTest::newRow("negative value") << "s1 80 ff 00 7f" << 1 << "-11.7";
  // 11.03494835 - 0.015081062 * 732 = -0.0043...
  QTest::newRow("negative rounding to zero loses its sign") << hLine("02DC") << 8 << "0.0";
  // A value above one thousand is printed without a group separator.
  QTest::newRow("thousands without grouping") << hLine("8F3A", 453, 1998) << 13 << "1016.6";
  // The field 453 is read in tenths and shown as 45.3.
  QTest::newRow("decimal field in tenths") << hLine("8F3A", 453) << 12 << "45.3";
  QTest::newRow("heater on") << hLine("8F3A", 453, 1002, "1") << 19 << "ON";
  QTest::newRow("heater off") << hLine("8F3A", 453, 1002, "0") << 19 << "OFF";
  // Cutting the line to 50 characters drops its final "1", and the heater then reads OFF.
  QTest::newRow("50-character H line has the heater off")
      << hLine("8F3A", 453, 1002, "1").left(50) << 19 << "OFF";
  // The tenth character is a surrogate pair in UTF-16, yet one character and
  // so one position: this is an S1 line, and channel 3 reads "7".
  QTest::newRow("character outside the BMP is one position")
      << QStringLiteral("S1 80 FF 00 7\U0001F4E1") << 0 << "2.5";
}

// Pastes the row's text in one edit and checks one value box.
void MainWindowTest::valueBoxesShowTheFrame() {
  QFETCH(QString, text);
  QFETCH(int, channel);
  QFETCH(QString, shown);
  paste(text);
  QCOMPARE(valueBox(*window_, channel)->text(), shown);
}

void MainWindowTest::regionalDecimalSeparator() {
  // CTest runs this once more with a German locale and a decimal comma.
  const QString point = qEnvironmentVariable("QUENDAL_EXPECTED_DECIMAL", QStringLiteral("."));
  paste(QStringLiteral("s1 80 ff 00 7f\n") + hLine("8F3A", 453, 1998));
  QCOMPARE(valueBox(*window_, 1)->text(), QStringLiteral("-11") + point + QStringLiteral("7"));
  QCOMPARE(valueBox(*window_, 13)->text(), QStringLiteral("1016") + point + QStringLiteral("6"));
}

void MainWindowTest::scrollBarStepsThroughFrames() {
  // Three S1, two S2 and five H frames; only H frame 3 has the heater on.
  paste(QStringList{"s1 10 00 00 00", "s1 20 00 00 00", "s1 30 00 00 00", s2Lines(2).join('\n'),
                    hLine(), hLine(), hLine("8F3A", 453, 1002, "1"), hLine(), hLine()}
            .join('\n'));
  QCOMPARE(counter(), QStringLiteral("#1 / 5"));
  QCOMPARE(frameScrollBar()->maximum(), 5);

  // The counter counts the frames of the selected channel's kind (S2 for 5).
  frameScrollBar()->setValue(3);
  QCOMPARE(counter(), QStringLiteral("#3 / 2"));
  QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("0.9"));
  QCOMPARE(valueBox(*window_, 5)->text(), QStringLiteral("0.0")); // no third S2 frame
  QCOMPARE(valueBox(*window_, 19)->text(), QStringLiteral("ON"));

  // A click keeps the counter; the next scroll counts the new kind.
  QTest::mouseClick(option(8), Qt::LeftButton);
  QCOMPARE(counter(), QStringLiteral("#3 / 2"));
  // One step moves to frame 4 and now counts the kind of channel 8 (H), of which there are five.
  frameScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  QCOMPARE(counter(), QStringLiteral("#4 / 5"));
  // H frame 4 has the heater off, unlike frame 3.
  QCOMPARE(valueBox(*window_, 19)->text(), QStringLiteral("OFF"));

  // While the thumb is dragged nothing changes; letting it go shows the frame.
  frameScrollBar()->setSliderDown(true);
  frameScrollBar()->setSliderPosition(1);
  QCOMPARE(counter(), QStringLiteral("#4 / 5"));
  frameScrollBar()->setSliderDown(false);
  // Releasing the thumb applies the position set while it was held: frame 1. Channel 0 reads 0x10
  // = 16, and (16 × 5) / 255 = 0.31, shown as "0.3".
  QCOMPARE(counter(), QStringLiteral("#1 / 5"));
  QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("0.3"));
}

void MainWindowTest::scrollBarKeysMoveAsTheyPoint_data() {
  QTest::addColumn<int>("key");   // pressed on the scroll bar, if not 0
  QTest::addColumn<int>("wheel"); // else the wheel turned by this angle
  QTest::addColumn<int>("frame"); // shown afterwards, starting at frame 3 of 5
  QTest::newRow("Right: the next frame") << int(Qt::Key_Right) << 0 << 4;
  QTest::newRow("Left: the one before") << int(Qt::Key_Left) << 0 << 2;
  QTest::newRow("Down: the next frame") << int(Qt::Key_Down) << 0 << 4;
  QTest::newRow("Up: the one before") << int(Qt::Key_Up) << 0 << 2;
  // The page keys move by one frame, just like the arrow keys.
  QTest::newRow("Page Down: the next frame") << int(Qt::Key_PageDown) << 0 << 4;
  QTest::newRow("Page Up: the one before") << int(Qt::Key_PageUp) << 0 << 2;
  QTest::newRow("Home: the first frame") << int(Qt::Key_Home) << 0 << 1;
  QTest::newRow("End: the last frame") << int(Qt::Key_End) << 0 << 5;
  // As in a document: the wheel turned towards the user goes on.
  QTest::newRow("wheel towards the user: on") << 0 << -120 << 4;
  QTest::newRow("wheel away from the user: back") << 0 << 120 << 2;
}

// Five S2 frames make channel 5's kind have five frames, so the counter reads "#n / 5" for any
// frame the scroll bar lands on.
void MainWindowTest::scrollBarKeysMoveAsTheyPoint() {
  QFETCH(int, key);
  QFETCH(int, wheel);
  QFETCH(int, frame);
  paste(s2Lines(5).join('\n'));
  QScrollBar *scroll = frameScrollBar();
  scroll->setValue(3);
  // Focus is put on the scroll bar so that the key click below reaches it rather than the input
  // box.
  scroll->setFocus();
  if (key != 0) {
    QTest::keyClick(scroll, static_cast<Qt::Key>(key));
  } else {
    // The wheel event is built at the centre of the scroll bar, with only an angle delta and no
    // pixel delta, and is sent to the scroll bar directly. In Qt a negative angle means the wheel
    // turned towards the user.
    const QPointF at = QRectF(scroll->rect()).center();
    QWheelEvent turn(at, scroll->mapToGlobal(at), QPoint(), QPoint(0, wheel), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll, &turn);
  }
  QCOMPARE(scroll->value(), frame);
  QCOMPARE(counter(), QStringLiteral("#%1 / 5").arg(frame));
}

void MainWindowTest::shorterTextMovesTheFrameDown() {
  paste(s2Lines(5).join('\n'));
  frameScrollBar()->setValue(5);
  // Channel 8 is selected before the shorter text is pasted; the move down to the new bound is
  // counted for channel 8's kind.
  QTest::mouseClick(option(8), Qt::LeftButton);

  // Two S1 frames and one H frame: the bound becomes 2 and frame 5 moves down
  // to 2. That move is handled at once, for the H channel still selected.
  paste(QStringList{"s1 10 00 00 00", "s1 20 00 00 00", hLine()}.join('\n'));
  QCOMPARE(frameScrollBar()->maximum(), 2);
  QCOMPARE(frameScrollBar()->value(), 2);
  QCOMPARE(counter(), QStringLiteral("#2 / 1"));
  // After the decode channel 0 shows the second S1 frame: 0x20 = 32, and (32 × 5) / 255 = 0.63,
  // shown as "0.6".
  QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("0.6"));
  QVERIFY(option(5)->isChecked());

  // A text without frames leaves the scroll bar at frame 1 of 1.
  paste(QString());
  // The maximum stays at 1 rather than 0, even with no frames.
  QCOMPARE(frameScrollBar()->maximum(), 1);
  QCOMPARE(counter(), QStringLiteral("#1 / 0"));
}

// Frames 0 and 101 have no record. Going back to frame 1 each time first makes the heater read ON
// again, so its change to OFF is checked for each frame number.
void MainWindowTest::framesOutsideTheStoresKeepTheBoxes() {
  paste(QStringLiteral("s1 80 ff 00 7f\n") + hLine("8F3A", 453, 1002, "1"));
  ChannelPanel &panel = window_->channelPanel();
  for (const int frame : {0, 101}) {
    panel.showFrame(1);
    QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("2.5"));
    QCOMPARE(valueBox(*window_, 19)->text(), QStringLiteral("ON"));
    panel.showFrame(frame);
    QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("2.5"));
    QCOMPARE(valueBox(*window_, 12)->text(), QStringLiteral("45.3"));
    QCOMPARE(valueBox(*window_, 19)->text(), QStringLiteral("OFF"));
  }
}

void MainWindowTest::channelOutsideTheTableChartsNothing() {
  paste(s2Lines(3).join('\n'));
  ChannelPanel &panel = window_->channelPanel();
  // 65541 is channel 5 once cut to 16 bits: it must not chart channel 5.
  for (const int index : {65541, -1, 20}) {
    // The caption is set to a marker first; if it is still there afterwards, selectChannel did not
    // chart anything.
    child<QGroupBox>(*window_, "Frame1")->setTitle(QStringLiteral("unchanged"));
    panel.selectChannel(index);
    // The model stores the out-of-range index exactly as given, without clamping or wrapping it.
    QCOMPARE(panel.model().selectedChannel(), index);
    QCOMPARE(chartCaption(), QStringLiteral("unchanged"));
    // No value box is highlighted for a channel outside the table.
    for (int i = 0; i < kChannelCount; ++i)
      QCOMPARE(boxBackground(valueBox(*window_, i)), kValueBoxWhite);
  }
}

void MainWindowTest::optionButtonSelectsHighlightsAndCharts() {
  // Two S2 frames and three H frames, with the channel 12 fields 453, 461 and 470 and the heater
  // on only in the last.
  paste(QStringList{s2Lines(2).join('\n'), hLine("8F3A", 453), hLine("8F3A", 461),
                    hLine("8F3A", 470, 1002, "1")}
            .join('\n'));
  QTest::mouseClick(option(12), Qt::LeftButton);
  QVERIFY(option(12)->isChecked());
  QVERIFY(!option(5)->isChecked());
  for (int i = 0; i < kChannelCount; ++i) {
    QCOMPARE(boxBackground(valueBox(*window_, i)), i == 12 ? kValueBoxHighlight : kValueBoxWhite);
  }
  QCOMPARE(chartCaption(), QStringLiteral("MM Hudimity [%]"));
  // Channel 12 is an H channel, so the chart has one row per H frame: three. Row 3 is 470 in
  // tenths, which is 47.0.
  QCOMPARE(chart().rowCount(), 3);
  QCOMPARE(rowValue(3), 47.0);

  // Clicking the chosen button again runs every step again.
  child<QGroupBox>(*window_, "Frame1")->setTitle(QStringLiteral("stale"));
  QTest::mouseClick(option(12), Qt::LeftButton);
  QCOMPARE(chartCaption(), QStringLiteral("MM Hudimity [%]"));

  // The heater has no unit and is charted as a number.
  QTest::mouseClick(option(19), Qt::LeftButton);
  QCOMPARE(chartCaption(), QStringLiteral("MM Heater"));
  // The heater is charted as 0 for off and 1 for on; only the third H line has "1".
  QCOMPARE(rowValue(1), 0.0);
  QCOMPARE(rowValue(3), 1.0);

  // Any decode ends with channel 5 chosen, highlighted and charted.
  QTest::keyClick(inputBox(), Qt::Key_Space);
  QVERIFY(option(5)->isChecked());
  QCOMPARE(boxBackground(valueBox(*window_, 5)), kValueBoxHighlight);
  QCOMPARE(boxBackground(valueBox(*window_, 19)), kValueBoxWhite);
  QCOMPARE(chartCaption(), QStringLiteral("Upper Panel Temp [C]"));
  // Back on channel 5, an S2 channel, the chart has two rows, one for each S2 frame.
  QCOMPARE(chart().rowCount(), 2);
}

void MainWindowTest::chartHasOneRowPerFrame() {
  // Upper Panel Temp of the fields 0x50..0x54 of s2Lines, worked out from
  // ((0.000004 × x²) − (0.0453 × x)) + 112.83 with x = (r / 255) × 5000; for
  // r = 0x50: x = 1568.627451, 9.842368 − 71.058824 + 112.83 = 51.613545.
  const double upperPanelTemp[] = {51.6135447904652, 50.9729065743945, 50.3353440984237,
                                   49.7008573625529, 49.069446366782};

  paste(s2Lines(5).join('\n'));
  QCOMPARE(chart().rowCount(), 5);
  // Each row's label is its own number, starting at 1.
  for (int r = 1; r <= 5; ++r) {
    QCOMPARE(rowValue(r), upperPanelTemp[r - 1]);
    QCOMPARE(chart().rowLabel(r), QString::number(r));
  }
  // The drawn series has one point per row; the fifth point, at index 4, sits at x = 5.
  QCOMPARE(drawnSeries()->points().size(), 5);
  QCOMPARE(drawnSeries()->at(4), QPointF(5, upperPanelTemp[4]));

  // Fewer frames, fewer rows.
  paste(s2Lines(3).join('\n'));
  QCOMPARE(chart().rowCount(), 3);
  QCOMPARE(drawnSeries()->points().size(), 3);

  // The stores end at frame 100: row 101 is there, without value or label.
  paste(s2Lines(101).join('\n'));
  QCOMPARE(chart().rowCount(), 101);
  QCOMPARE(rowValue(100), 3.11077662437524); // field 0xB3 = 179
  QCOMPARE(chart().rowLabel(100), QStringLiteral("100"));
  QVERIFY(!chart().data(101).has_value());
  QVERIFY(chart().rowLabel(101).isEmpty());
  // Row 101 has no value, so it is not drawn: the series keeps 100 points.
  QCOMPARE(drawnSeries()->points().size(), 100);

  // A count beyond the chart's row numbers changes no row.
  paste(s2Lines(32768).join('\n'));
  QCOMPARE(chartCaption(), QStringLiteral("Upper Panel Temp [C]"));
  QCOMPARE(chart().rowCount(), 101);

  // A text without frames empties both the chart rows and the drawn series.
  paste(QStringLiteral("no frames here"));
  QCOMPARE(chart().rowCount(), 0);
  QVERIFY(drawnSeries()->points().isEmpty());
}

// Only the trailing blanks of the option text are dropped; the leading blanks stay, and the unit
// is added in brackets.
void MainWindowTest::chartCaptionDropsTrailingBlanksOnly() {
  option(3)->setText(QStringLiteral("  Panel +Y Temp   "));
  QTest::mouseClick(option(3), Qt::LeftButton);
  QCOMPARE(chartCaption(), QStringLiteral("  Panel +Y Temp [C]"));
}

void MainWindowTest::openReplacesTheText() {
  paste(QStringLiteral("old text"));
  // The file uses CR LF line ends; the check below shows the text box receives plain "\n" ends.
  const QString path = writeFile("pass.log", "s1 80 ff 00 7f\r\ns2 6a 5c 41 b2\r\n");
  QVERIFY(!path.isEmpty());
  QSignalSpy changes(inputBox(), &QPlainTextEdit::textChanged);
  // Opening replaces the old text with a single textChanged signal.
  QVERIFY(window_->openTelemetryFile(path));
  QCOMPARE(changes.count(), 1);
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 80 ff 00 7f\ns2 6a 5c 41 b2\n"));
  // There is one S2 frame for channel 5, so the counter reads "#1 / 1".
  QCOMPARE(counter(), QStringLiteral("#1 / 1"));
  QCOMPARE(valueBox(*window_, 5)->text(), QStringLiteral("44.1"));
}

void MainWindowTest::ctrlOAsksForTheFileToOpen() {
  paste(QStringLiteral("old text"));
  const QString path = writeFile("pass.log", "s2 6a 5c 41 b2\n");
  QVERIFY(!path.isEmpty());
  QTest::keySequence(inputBox(), QKeySequence(Qt::CTRL | Qt::Key_O));
  // The test continues while the dialog is open, so the dialog is looked up among the window's
  // children by its object name.
  auto *asked = window_->findChild<QFileDialog *>(QStringLiteral("OpenDialog"));
  QVERIFY(asked != nullptr);
  QVERIFY(asked->isVisible());
  QCOMPARE(asked->fileMode(), QFileDialog::ExistingFile);
  // Until a file is chosen the text stays.
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("old text"));
  asked->selectFile(path);
  static_cast<QDialog *>(asked)->accept(); // as the dialog's Open button does
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s2 6a 5c 41 b2\n"));
  QCOMPARE(valueBox(*window_, 5)->text(), QStringLiteral("44.1"));
}

// A missing file leaves the text as it was, and a message box shows the path with native
// separators.
void MainWindowTest::openNamesAnUnreadableFile() {
  paste(QStringLiteral("s1 80 ff 00 7f"));
  const QString missing = dir_.filePath("missing.log");
  QVERIFY(!window_->openTelemetryFile(missing));
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 80 ff 00 7f"));
  auto *box = window_->findChild<QMessageBox *>();
  QVERIFY(box != nullptr);
  QVERIFY(box->isVisible());
  QVERIFY(box->text().contains(QDir::toNativeSeparators(missing)));
  // The box is closed so it does not remain open while cleanup destroys the window.
  box->close();
}

void MainWindowTest::dropsTextAtThePointAndFilesInPlace() {
  QWidget *target = inputBox()->viewport();
  // Sends a drag-enter and then a drop at the same point, in the order of a real drag, and reports
  // whether the input box accepted the drop.
  const auto drop = [target](QMimeData *mime) {
    const QPointF at(5, 5); // the start of the first line
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
  };

  paste(QStringLiteral("\ns2 6a 5c 41 b2"));
  QMimeData text;
  text.setText(QStringLiteral("s1 80 ff 00 7f"));
  QVERIFY(drop(&text));
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 80 ff 00 7f\ns2 6a 5c 41 b2"));
  QCOMPARE(counter(), QStringLiteral("#1 / 1"));

  // A file holding one H line, dropped as a file URL rather than as text.
  const QString path = writeFile("dropped.log", hLine().toUtf8());
  QVERIFY(!path.isEmpty());
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(path)});
  QVERIFY(drop(&file));
  // The typed text is saved nowhere: the window asks before the file
  // replaces it.
  auto *ask = window_->findChild<QMessageBox *>(QStringLiteral("UnsavedChanges"));
  QVERIFY(ask != nullptr);
  QCOMPARE(ask->text(), QStringLiteral("Save the text before opening \"dropped.log\"?"));
  // Discarding loads the file in place of the typed text; channel 12 then shows the H field 453 as
  // 45.3.
  ask->button(QMessageBox::Discard)->click();
  QCOMPARE(inputBox()->toPlainText(), hLine());
  QCOMPARE(valueBox(*window_, 12)->text(), QStringLiteral("45.3"));
}

// QTEST_MAIN provides a main function that creates the QApplication these widget tests need; the
// moc include after it builds the meta-object for the Q_OBJECT class defined in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
