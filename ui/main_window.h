#pragma once

// Form1, the program's main window.
//
// The road from a keystroke to the chart:
//
//   key press in Text8 (InputBox, a QPlainTextEdit)
//     -> Text8 edits its document and emits textChanged, once per change,
//        whether typed, pasted, dropped, deleted or loaded from a file
//     -> Form1::onText8Changed
//          decodeTelemetryText(state, whole text as UTF-8)    decoder/
//            the three counts restart from 0; frame n of a kind is written
//            into record n of its store (1..100); later frames are only counted
//          refreshAfterDecode(state, controls)                 channel_panel
//            HScroll1 enabled, Text2 := "#v / B", HScroll1's maximum := B
//              (when that moves the value down, valueChanged runs
//               showScrolledFrame right there),
//            showFrame(v) fills the 20 value boxes,
//            selectChannel(5) highlights Text1(5) and calls plotChannel(5),
//            plotChannel(5) once more                          channel_chart
//              Frame1 caption := "Upper Panel Temp [C]", one chart row per
//              S2 frame; ChartAccess pushes the grid into the QLineSeries
//              when the plot ends.
//
// "S" (Command1) runs saveScreenshot over the client area, with the prefix
// that conf.ini gave at start-up.
//
// Other events: an option button's click (QButtonGroup::idClicked) runs
// selectChannel(i); a released or stepped HScroll1 (tracking is off, so a
// drag counts when the thumb is let go) runs showScrolledFrame; "Info" opens
// the one Info window; "Exit" closes every window and ends the program.
//
// The window owns the program's single TelemetryState. Everything runs on the
// GUI thread, one event at a time; a control that the code writes runs its
// handler at once, inside the handler that wrote it.

#include "decoder/telemetry_state.h"
#include "screenshot/screenshot.h"
#include "ui/form1_controls.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace quendal {

class ChannelChart;
class Info;
class InputBox;

class Form1 : public QMainWindow {
  Q_OBJECT

public:
  // Builds the window and runs its load step: the channel panel gets its
  // captions and units, then the settings file at `configPath` (when there is
  // one) sets the screenshot prefix and shows or hides the "S" button; the
  // input box starts empty and focused, no decode runs, HScroll1 is disabled.
  // The window has a fixed size; show it with centreOnScreen() first to open
  // it centred.
  explicit Form1(const QString &configPath = defaultConfigPath(), QWidget *parent = nullptr);
  ~Form1() override;

  // conf.ini in the folder of the program's executable.
  static QString defaultConfigPath();

  // The prefix of screenshot file names, as the settings file gave it.
  const QString &imagePath() const { return imagePath_; }
  // Replaces the clock and the process start of the screenshot (for tests).
  void setScreenshotSeams(ScreenshotSeams seams) { screenshotSeams_ = std::move(seams); }

  // The screenshot button ("S") and the status line.
  QPushButton *command1() const { return command1_; }
  QLineEdit *text7() const { return text7_; }

  // The controls the channel panel and the chart work on.
  Form1Controls &controls() { return controls_; }

  // Replaces the whole text of Text8 with the content of the file at `path`
  // (UTF-8), which runs one decode. A file that cannot be read leaves Text8
  // unchanged and is named in a message box; the result is then false.
  bool openTelemetryFile(const QString &path);

  // The Info window while it is open, else null.
  Info *infoWindow() const;

public slots:
  // "Info": opens the Info window, or brings the open one to the front.
  void showInfo();
  // "Exit": closes every window at once and ends the program.
  void exitProgram();
  // "S": saves the client area as a BMP file and starts the converter.
  void onCommand1Clicked();

private:
  void createMenus();
  void createControls(QWidget *client);
  void createChannelPanel(QWidget *frame2);
  void setUpTabOrder();
  void onText8Changed();
  void onMenuFileOpen();

  std::unique_ptr<TelemetryState> state_;
  std::unique_ptr<ChannelChart> chart_;
  Form1Controls controls_;
  InputBox *text8_ = nullptr;
  QLineEdit *text7_ = nullptr;
  QPushButton *command1_ = nullptr;
  QButtonGroup *option1Group_ = nullptr;
  QPointer<Info> info_;
  QString imagePath_;
  ScreenshotSeams screenshotSeams_ = defaultScreenshotSeams();
};

} // namespace quendal
