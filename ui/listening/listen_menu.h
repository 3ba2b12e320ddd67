#pragma once

// The main window's Listen menu (object name "MnuListen") and what its
// entries do: decoded Morse audio goes to the end of the input box, line by
// line, as if typed there (InputBox::appendLine), so the decode, the panel,
// the chart and the gutter follow as for any change of the text.
//
//   "Audio file…" (MenuListenFile)   decodes a recording; for one of more than
//                                    five seconds a progress dialog
//                                    (ListenProgress) whose "Stop" ends it;
//   "Sound card" (MenuListenLive)    checked: decodes the chosen input live;
//                                    unchecked: stops and decides the rest;
//   "Input device" (MenuListenDevice) the inputs there are, checkable, the
//                                    system's default first chosen: every
//                                    capture source of the sound server,
//                                    monitors too; followed while the menu
//                                    is open; none: "No input device" and
//                                    why ("no sound server is running",
//                                    "no capture source").
//
// While listening, a strip (ListenStrip) below the client area shows what is
// listened to, the level, tone, speed and SNR, a waterfall and the line
// being decoded as it grows (listen_indicator.h); the client area and its
// controls stay where they are, the window grows by the strip's height (never
// its width: the strip fits it) and shrinks again at the end.
//
// While listening live, ListenDeviceWatch looks every kDeviceWatchMs whether
// the input is still among the inputs there are: the sound server may move a
// stream whose source was unplugged to another source without a word.
//
// No input device, an input that fails or disappears, a file that is not
// audio or cannot be read to its end: a message box says so and names the
// reason (FileNotAudio, NoSoundInput, ListeningStopped); listening stops and
// the text stays. The status line (Text7) tells how a listening ended, until
// the next listening starts.

#include "ui/listening/listening.h"
#include "ui/listening/sound_input.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QLineEdit;
class QMainWindow;
class QMenu;
class QProgressDialog;
class QStatusBar;
class QTimer;

namespace quendal {

class InputBox;
class ListenIndicator;

// How often listening live looks whether its input is still there.
inline constexpr int kDeviceWatchMs = 500;
// How often the open "Input device" menu looks for a sound server that was
// not running.
inline constexpr int kDeviceMenuPollMs = 1000;

class ListenMenu : public QObject {
  Q_OBJECT

public:
  // Builds the menu and the strip for `window`; the window puts menu() into
  // its menu bar. `inputBox` and `statusLine` must outlive this object.
  ListenMenu(QMainWindow &window, InputBox &inputBox, QLineEdit &statusLine);
  // Stops any listening at once (nothing more is appended) and waits for its
  // thread.
  ~ListenMenu() override;

  QMenu *menu() const { return menu_; }

  // Where the sound inputs come from; soundCardInputs() unless a test says.
  void setLiveInputs(LiveInputs inputs);

  // What "Audio file…" does once a file is chosen: starts decoding it. False
  // when it cannot be listened to (listening already, not audio, a sample
  // rate the decoder does not take); a message box then says why.
  bool listenToFile(const QString &path);

  // What checking and unchecking "Sound card" does.
  void setLive(bool on);

  // The window ends: stops any listening and waits until the line being
  // decoded has been decided and appended, as unchecking "Sound card" does.
  void finishNow();

  bool isListening() const { return listening_.isRunning(); }
  // True while a line that the listening decoded goes into the input box:
  // the decode that this change runs follows the listening instead of
  // starting over (ChannelPanel::refreshAfterListenedLine).
  bool isAppendingLine() const { return appendingLine_; }
  Listening &listening() { return listening_; }
  // What is listened to, or was last ("pass.wav", "Sound card: …").
  const QString &sourceName() const { return sourceName_; }
  ListenIndicator *indicator() const { return indicator_; }
  QStatusBar *strip() const { return strip_; }
  // The progress dialog of the file being decoded; null when there is none.
  QProgressDialog *progressDialog() const;

private:
  void chooseFile();
  void fillDeviceMenu();
  void onLine(const QString &line);
  void onEnded(ListenEnd end, const QString &reason);
  void onSourceFailed(const QString &reason);
  void checkInputStillThere();
  // Lets go of the live source once control is back in the event loop: it
  // may be the one emitting the signal being handled.
  void dropSource();
  void begin(const QString &source);
  void tell(const char *name, const QString &text);

  QMainWindow &window_;
  InputBox &inputBox_;
  QLineEdit &statusLine_;
  QMenu *menu_ = nullptr;
  QAction *fileAction_ = nullptr;
  QAction *liveAction_ = nullptr;
  QMenu *deviceMenu_ = nullptr;
  QStatusBar *strip_ = nullptr;
  ListenIndicator *indicator_ = nullptr;
  QPointer<QProgressDialog> progress_;
  LiveInputs inputs_;
  QByteArray chosenDevice_; // empty: the system's default
  std::unique_ptr<LiveSource> source_;
  InputDevice liveInput_;                         // the input listened to live
  SoundServer liveServer_ = SoundServer::Unknown; // whether a server listed it
  QTimer *deviceWatch_ = nullptr;
  QTimer *deviceMenuPoll_ = nullptr;
  QString sourceName_;
  QString failure_; // why the live input stopped on its own
  int lines_ = 0;   // appended by the current listening
  bool appendingLine_ = false;
  QString endMessage_; // what the status line said when the last one ended
  Listening listening_;
};

} // namespace quendal
