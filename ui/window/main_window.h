#pragma once

// MainWindow, the program's main window.
//
// The road from a keystroke to the chart:
//
//   key press in the input box (Text8, an InputBox)
//     -> the box edits its document and emits textChanged, once per change,
//        whether typed, pasted, dropped, deleted or loaded from a file
//     -> MainWindow::onInputChanged
//          decodeTelemetryText(state, whole text as UTF-8, outcomes)   decoder/
//            the three counts restart from 0; frame n of a kind is written
//            into record n of its store (1..100); later frames are only
//            counted; every line's outcome is recorded (a frame and its
//            number, a blank or an ignored line)
//          the input box's gutter repaints the tags of the visible lines,
//            judging each (doubtful fields, near misses) as it paints it
//                                                              input_box
//          ChannelPanel::refreshAfterDecode                    channel_panel
//            PanelModel::afterDecode(v, the scroll bar's value)  panel_model
//              decides the whole panel from the state, without widgets: the
//              bound B (the highest count, at most 100) becomes the scroll
//              bar's maximum and v moves down to it when above; the counter
//              says "#v / B"; the 20 boxes get frame v's values in the
//              pattern "0.0" (stale when their frame lies above their kind's
//              count; the line, field and formula of their value in the
//              tooltip, doubtful when the field was); channel 5 is selected
//              and its box highlighted
//            present: each box through presentValueBox (value_box: the text
//              in a font that fits the box, muted, framed or highlighted as
//              the model says), the counter Text2, HScroll1 enabled with its
//              maximum (its own handler held back), Option1_5 checked
//            plotChannel(5)                                    channel_chart
//              the chart frame's caption becomes "Upper Panel Temp [C]", one
//              chart row per S2 frame; ChartAccess pushes the rows into the
//              QLineSeries when the plot ends, sets the axes to the rows with
//              data and notes the frames past 100; the view repaints whole.
//
// Listening (listen_menu, listening): "Listen > Audio file…" and "Listen >
// Sound card" decode Morse audio on a thread of their own; each decoded line
// comes back to the GUI thread as a queued signal and InputBox::appendLine
// puts it at the end of Text8 as one edit with a cursor of its own (the
// user's cursor and selection stay), which emits textChanged once: from there
// the road is the keystroke's, but for the panel, which follows the newest
// frame and keeps the charted channel (ChannelPanel::refreshAfterListenedLine). A strip below the
// client area (ListenStrip) shows level, tone, speed, SNR and a waterfall while listening.
//
// The screenshot button ("S", Command1) runs saveScreenshot over the client
// area, with the prefix that conf.ini gave at start-up, and the window reports
// the outcome in the status line (Text7) or a message box.
//
// Other events go the same way, model first, then present: a channel
// button's click (QButtonGroup::idClicked) runs ChannelPanel::selectChannel(i)
// (select, present, plotChannel(i)); a released or stepped frame scroll bar
// (tracking is off, so a drag counts when the thumb is let go) runs
// ChannelPanel::showScrolledFrame (scrollTo, present). "Open…" (Ctrl+O) and
// a dropped file run openTelemetryFile (readTextFile in text_file, then
// InputBox::replaceWholeText: one textChanged, one undo step); "Info" opens
// the one Info window; "Exit" (Ctrl+Q) closes every window and ends the
// program. The chart answers a tooltip event itself: a point's frame and value, else
// "graphical value".
//
// Keeping and sharing the copy is an object of its own (KeepAndShare,
// keep_and_share.h), as listening is: "Save", "Save text as…", "Export CSV…"
// and "Recover last text" in the File menu, the recovery file that follows
// the text, and the context menus of the channel panel (Frame2: "Copy
// frame") and the chart (MSChart1: "Copy rows", "Save chart as PNG…/SVG…").
// The window tells it when a file was opened (rememberTextFile); the name of
// a chart picture comes from the channel table, for the channel the panel
// model charted.
//
// The window owns the program's single TelemetryState. Everything but the
// audio decoding runs on the GUI thread, one event at a time; a control that
// the code writes runs its handler at once, inside the handler that wrote it.

#include "decoder/line_verdicts.h"
#include "decoder/telemetry_state.h"
#include "screenshot/screenshot.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;

namespace quendal {

class ArchiveKeeping;
class ChannelChart;
class ChannelPanel;
class InfoWindow;
class InputBox;
class KeepAndShare;
class ListenMenu;
struct PanelWidgets;

class MainWindow : public QMainWindow {
  Q_OBJECT

public:
  // Builds the window and sets it up: the channel panel gets its
  // captions and units, then the settings file at `configPath` (when there is
  // one) sets the screenshot prefix and shows or hides the "S" button; the
  // input box starts empty and focused, no decode runs, HScroll1 is disabled.
  // The window has a fixed size: the client area's, or on a screen too small
  // for that the screen's room, the client area scrolling inside
  // (client_scroller.h). Show it with centreOnScreen() first to open it
  // centred, with its title and menu bar on the screen.
  explicit MainWindow(const QString &configPath = defaultConfigPath(), QWidget *parent = nullptr);
  ~MainWindow() override;

  // conf.ini in the folder of the program's executable.
  static QString defaultConfigPath();

  // The prefix of screenshot file names, as the settings file gave it.
  // Bytes as written there: a file name need not be UTF-8.
  const QByteArray &imagePath() const { return imagePath_; }
  // Replaces the clock and the process start of the screenshot (for tests).
  void setScreenshotSeams(ScreenshotSeams seams) { screenshotSeams_ = std::move(seams); }

  // The screenshot button ("S") and the status line.
  QPushButton *screenshotButton() const { return screenshotButton_; }
  QLineEdit *statusLine() const { return statusLine_; }

  // The channel panel, frame navigation and chart.
  ChannelPanel &channelPanel() { return *panel_; }

  // Replaces the whole text of Text8 with the text of the file at `path`
  // (readTextFile: UTF-8, else Windows-1252), as one edit that runs one
  // decode and that one Ctrl+Z takes back. A file that is not read (it
  // cannot be, or it is too big, not text, or more than the memory holds)
  // leaves Text8 unchanged and is named in a message box with the reason; the
  // result is then false.
  bool openTelemetryFile(const QString &path);

  // The Info window while it is open, else null.
  InfoWindow *infoWindow() const;

  // Save, Export CSV, the recovery file, and the copies and pictures of the
  // panel and the chart.
  KeepAndShare &keepAndShare() { return *keepAndShare_; }

  // The Listen menu: decoding audio files and the sound card into Text8.
  ListenMenu &listenMenu() { return *listenMenu_; }

  // The station archive: File > Add to archive, File > Archive…, and the
  // listened lines.
  ArchiveKeeping &archiveKeeping() { return *archiveKeeping_; }

public slots:
  // "Info": opens the Info window, or brings the open one to the front.
  void showInfo();
  // "Exit": closes every window at once and ends the program. With unsaved
  // text it asks first, as closing the window does.
  void exitProgram();
  // File > Open, or a file dropped on the input box: with unsaved text asks
  // first (Save, Discard, Cancel), then opens the file (openTelemetryFile).
  void openAfterAsking(const QString &path);
  // The program is being ended from outside (a signal, the session): the
  // line being listened to is decided and appended, and the text is written
  // to the recovery file now.
  void keepTextAtTheEnd();
  // "S": saves the client area as a BMP file and starts the converter; a
  // converter that cannot be started is told in a message box
  // (ConverterNotFound).
  void onScreenshotClicked();

  // Puts the input box's cursor on the line that value box `channel`'s value
  // came from (as a double click on the box does); false when it shows no
  // value of the current text.
  bool showSourceLine(int channel);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  // Closing the window first ends any listening (the line being decoded is
  // appended). Then, with unsaved text (KeepAndShare::hasUnsavedChanges), it
  // asks first, in the window-modal box UnsavedChanges: Save (writes the
  // text file, or asks for one; then closes; a failed save keeps the window
  // open), Discard (closes), Cancel (stays).
  void closeEvent(QCloseEvent *event) override;

private:
  // The entries that others put menus and entries beside.
  struct Menus {
    QMenu *file;   // MnuFile
    QAction *exit; // MenuFileExit
    QAction *info; // MnuInfo
  };
  Menus createMenus();
  void createControls(QWidget *client);
  void createChannelPanel(QWidget *frame2, PanelWidgets &widgets);
  void setUpTabOrder();
  void onInputChanged();
  // After a decode: the panel starts over, or follows a listening.
  void refreshPanel();
  void onMenuFileOpen();
  // Opens UnsavedChanges (or raises the open one), asking whether to save
  // the text before `before` ("closing"); Discard, or a save that succeeded,
  // then runs `proceed`.
  void askAboutUnsavedChanges(const QString &before, std::function<void()> proceed);
  // The user answered: closes the window, or ends the program when `exiting`.
  void endAfterAnswer(bool exiting);

  std::unique_ptr<TelemetryState> state_;
  // What the decoder found in each line of the input box; the box's gutter
  // shows it.
  TextOutcomes outcomes_;
  std::unique_ptr<ChannelChart> chart_;
  std::unique_ptr<ChannelPanel> panel_;
  // The fixed-size widget "client" that holds every control.
  QWidget *client_ = nullptr;
  InputBox *inputBox_ = nullptr;
  QLineEdit *statusLine_ = nullptr;
  QPushButton *screenshotButton_ = nullptr;
  QButtonGroup *channelButtonGroup_ = nullptr;
  QPointer<InfoWindow> infoWindow_;
  QPointer<QMessageBox> unsavedChangesBox_;
  // Set while the window closes after the user answered UnsavedChanges.
  bool closeAnswered_ = false;
  QByteArray imagePath_;
  ScreenshotSeams screenshotSeams_ = defaultScreenshotSeams();

  std::unique_ptr<KeepAndShare> keepAndShare_;
  // Last: destroyed first, it stops listening before the rest of the window goes.
  std::unique_ptr<ListenMenu> listenMenu_;
  ArchiveKeeping *archiveKeeping_ = nullptr; // a child of the window
};

} // namespace quendal
