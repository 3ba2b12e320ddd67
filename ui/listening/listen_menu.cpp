/*
 * Ties the Listen menu, the status-bar strip and one Listening object together. A file or live
 * input starts through listenToFile or setLive, both ending in begin, which resets the line count
 * and shows the strip. Listening's signals then send decided lines to the input box (onLine),
 * snapshots and the growing line to the indicator, and the end to onEnded, which hides the strip,
 * drops any live source and reports the outcome. While live, source_ is non-null, and a failed
 * signal or the deviceWatch_ timer stores the reason in failure_ and unchecks live, so onEnded can
 * tell why.
 */
#include "ui/listening/listen_menu.h"

#include "ui/input/input_box.h"
#include "ui/listening/listen_indicator.h"
#include "ui/window/message_boxes.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace quendal {
namespace {

// Recordings up to this length decode in a blink: no progress dialog.
constexpr double kQuietFileSeconds = 5;
// The dialog runs from 0 to this; a progressed fraction of 0.25 becomes the value 250.
constexpr int kProgressSteps = 1000;

// Why there is no input to listen to, and what the operator can do.
QString noInputMessage(SoundServer server) {
  // Unknown breaks out of the switch and gets the generic advice below it.
  switch (server) {
  case SoundServer::NotRunning:
    return QStringLiteral(
        "No sound input found: no sound server is running. Start the sound server "
        "(PulseAudio, or PipeWire with its PulseAudio service), or connect the receiver's "
        "audio output to the computer's line or microphone input, then choose \"Sound card\" "
        "again.");
  case SoundServer::Running:
    return QStringLiteral(
        "No sound input found: the sound server has no capture source. Route the receiver's "
        "or the SDR program's audio to one (the monitor of the sink it plays into), or connect "
        "the receiver to the computer's line or microphone input, then choose \"Sound card\" "
        "again.");
  case SoundServer::Unknown: break;
  }
  return QStringLiteral("No sound input found. Connect the receiver's audio output to the "
                        "computer's line or microphone input, then choose \"Sound card\" "
                        "again.");
}

// 1 gives "1 line"; 0 and 3 give "0 lines" and "3 lines".
QString linesText(int lines) {
  return lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines);
}

} // namespace

ListenMenu::ListenMenu(QMainWindow &window, InputBox &inputBox, QLineEdit &statusLine)
    : window_(window), inputBox_(inputBox), statusLine_(statusLine) {
  menu_ = new QMenu(QStringLiteral("&Listen"), &window);
  menu_->setObjectName(QStringLiteral("MnuListen"));
  fileAction_ = menu_->addAction(QStringLiteral("Audio &file…"));
  fileAction_->setObjectName(QStringLiteral("MenuListenFile"));
  connect(fileAction_, &QAction::triggered, this, &ListenMenu::chooseFile);
  liveAction_ = menu_->addAction(QStringLiteral("&Sound card"));
  liveAction_->setObjectName(QStringLiteral("MenuListenLive"));
  liveAction_->setCheckable(true);
  // setLive blocks this action's signals while it sets the check itself, so its own setChecked
  // calls never re-enter it through this connection.
  connect(liveAction_, &QAction::toggled, this, &ListenMenu::setLive);
  deviceMenu_ = menu_->addMenu(QStringLiteral("&Input device"));
  deviceMenu_->setObjectName(QStringLiteral("MenuListenDevice"));
  connect(deviceMenu_, &QMenu::aboutToShow, this, &ListenMenu::fillDeviceMenu);
  // While the menu is open and no sound server runs, it looks again now and
  // then: a server announces nothing before it runs.
  deviceMenuPoll_ = new QTimer(this);
  deviceMenuPoll_->setObjectName(QStringLiteral("ListenDeviceMenuPoll"));
  deviceMenuPoll_->setInterval(kDeviceMenuPollMs);
  // The poll stops itself once the menu has closed; aboutToHide below also stops it.
  connect(deviceMenuPoll_, &QTimer::timeout, this, [this] {
    if (deviceMenu_->isVisible())
      fillDeviceMenu();
    else
      deviceMenuPoll_->stop();
  });
  connect(deviceMenu_, &QMenu::aboutToHide, deviceMenuPoll_, &QTimer::stop);

  // The strip becomes the window's status bar and stays hidden until begin shows it.
  strip_ = new QStatusBar(&window);
  strip_->setObjectName(QStringLiteral("ListenStrip"));
  strip_->setSizeGripEnabled(false);
  indicator_ = new ListenIndicator(strip_);
  strip_->addWidget(indicator_, 1);
  strip_->hide();
  window.setStatusBar(strip_);

  setLiveInputs(soundCardInputs());

  deviceWatch_ = new QTimer(this);
  deviceWatch_->setObjectName(QStringLiteral("ListenDeviceWatch"));
  deviceWatch_->setInterval(kDeviceWatchMs);
  connect(deviceWatch_, &QTimer::timeout, this, &ListenMenu::checkInputStillThere);

  connect(&listening_, &Listening::lineDecoded, this, &ListenMenu::onLine);
  connect(&listening_, &Listening::signalSeen, indicator_, &ListenIndicator::showSignal);
  connect(&listening_, &Listening::lineGrowing, indicator_, &ListenIndicator::showLineInProgress);
  connect(&listening_, &Listening::ended, this, &ListenMenu::onEnded);
  // progress_ is a QPointer, so a dialog already deleted reads as null here and the fraction is
  // dropped.
  connect(&listening_, &Listening::progressed, this, [this](double fraction) {
    if (progress_ != nullptr)
      progress_->setValue(static_cast<int>(fraction * kProgressSteps));
  });
}

ListenMenu::~ListenMenu() = default;

QProgressDialog *ListenMenu::progressDialog() const { return progress_; }

void ListenMenu::chooseFile() {
  const QString path = QFileDialog::getOpenFileName(
      &window_, QStringLiteral("Listen to an audio file"), QString(),
      QStringLiteral("Audio files (*.wav *.flac *.ogg *.opus *.aif *.aiff);;All files (*)"));
  if (!path.isEmpty())
    listenToFile(path);
}

bool ListenMenu::listenToFile(const QString &path) {
  const QString shown = QDir::toNativeSeparators(path);
  QString error;
  // One listening at a time; the refusal names what is running now.
  if (listening_.isRunning())
    error = QStringLiteral("listening to %1 goes on").arg(sourceName_);
  else
    listening_.startFile(path, error);
  if (!error.isEmpty()) {
    tell("FileNotAudio", QStringLiteral("Cannot listen to \"%1\": %2").arg(shown, error));
    return false;
  }
  // Live is greyed out while a file plays; onEnded enables it again.
  liveAction_->setEnabled(false);
  begin(QFileInfo(path).fileName());
  // begin runs first, so sourceName_ in the dialog's text is the file name. Recordings of five
  // seconds or less get no dialog.
  if (listening_.fileSeconds() > kQuietFileSeconds) {
    progress_ = new QProgressDialog(QStringLiteral("Listening to %1").arg(sourceName_),
                                    QStringLiteral("Stop"), 0, kProgressSteps, &window_);
    progress_->setObjectName(QStringLiteral("ListenProgress"));
    progress_->setWindowTitle(window_.windowTitle());
    // The operator may go on working in the window meanwhile.
    progress_->setWindowModality(Qt::NonModal);
    // Without auto close and reset the dialog stays at 100 % until onEnded hides and deletes it;
    // "Stop" only asks the listening to stop.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    connect(progress_, &QProgressDialog::canceled, &listening_, &Listening::stop);
    progress_->setValue(0);
    progress_->show();
  }
  return true;
}

void ListenMenu::setLive(bool on) {
  // Each setChecked in this method would emit toggled back into setLive; the blocker holds that
  // off until it returns.
  const QSignalBlocker blocker(liveAction_);
  if (!on) {
    liveAction_->setChecked(false);
    if (source_ != nullptr) {
      listening_.stop();
      dropSource();
    }
    return;
  }
  liveAction_->setChecked(true);
  // Already running: a file run leaves source_ null, so the check is taken back; a live run keeps
  // it checked.
  if (listening_.isRunning()) {
    liveAction_->setChecked(source_ != nullptr);
    return;
  }
  const auto refuse = [&](const char *name, const QString &text) {
    liveAction_->setChecked(false);
    tell(name, text);
  };
  const InputList inputs = inputs_.devices();
  const std::vector<InputDevice> &devices = inputs.devices;
  if (devices.empty()) {
    refuse("NoSoundInput", noInputMessage(inputs.server));
    return;
  }
  const InputDevice *device = chooseInput(devices, chosenDevice_);
  QString error;
  // If open returns null, startLive is skipped and open's error is the one reported.
  std::unique_ptr<LiveSource> source = inputs_.open(*device, error);
  if (source != nullptr)
    listening_.startLive(source->device(), source->format(), error);
  if (!error.isEmpty()) {
    refuse("NoSoundInput",
           QStringLiteral("Cannot listen to \"%1\": %2.").arg(device->description, error));
    return;
  }
  // The source is kept only after both steps succeed; from here its failures are heard and the
  // watch runs. failure_ is cleared so a reason from an earlier run is not reported again.
  source_ = std::move(source);
  liveInput_ = *device;
  liveServer_ = inputs.server;
  connect(source_.get(), &LiveSource::failed, this, &ListenMenu::onSourceFailed);
  deviceWatch_->start();
  failure_.clear();
  fileAction_->setEnabled(false);
  begin(QStringLiteral("Sound card: %1").arg(device->description));
}

// The old watch is disconnected first, so its changed signal cannot refill the menu after it is
// replaced.
void ListenMenu::setLiveInputs(LiveInputs inputs) {
  if (inputs_.watch != nullptr)
    disconnect(inputs_.watch.get(), nullptr, this, nullptr);
  inputs_ = std::move(inputs);
  if (inputs_.watch != nullptr) {
    connect(inputs_.watch.get(), &InputWatch::changed, this, [this] {
      if (deviceMenu_->isVisible())
        fillDeviceMenu();
    });
  }
}

void ListenMenu::fillDeviceMenu() {
  // Rebuilt from the current inputs each time, so the list matches what the sound server has now.
  deviceMenu_->clear();
  const InputList inputs = inputs_.devices();
  const std::vector<InputDevice> &devices = inputs.devices;
  // A server started while the menu is open comes in by itself.
  if (inputs.server == SoundServer::NotRunning && deviceMenu_->isVisible())
    deviceMenuPoll_->start();
  else
    deviceMenuPoll_->stop();
  if (devices.empty()) {
    QString caption = QStringLiteral("No input device");
    if (inputs.server == SoundServer::NotRunning)
      caption += QStringLiteral(": no sound server is running");
    else if (inputs.server == SoundServer::Running)
      caption += QStringLiteral(": no capture source");
    QAction *none = deviceMenu_->addAction(caption);
    none->setObjectName(QStringLiteral("MenuListenNoDevice"));
    none->setEnabled(false);
    return;
  }
  const InputDevice *listened = chooseInput(devices, chosenDevice_);
  auto *group = new QActionGroup(deviceMenu_);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const InputDevice &device = devices[i];
    // The first nine are numbered, the number as their mnemonic; an "&" in
    // a name is shown as it is.
    QString caption = QString(device.description).replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (i < 9)
      caption = QStringLiteral("&%1 %2").arg(i + 1).arg(caption);
    QAction *action = deviceMenu_->addAction(caption);
    action->setObjectName(QStringLiteral("MenuListenDevice_%1").arg(i));
    action->setCheckable(true);
    // The chosen entry is found by address, as an element of this same list.
    action->setChecked(&device == listened);
    group->addAction(action);
    // Choosing the input already chosen does nothing.
    connect(action, &QAction::triggered, this, [this, id = device.id] {
      if (id == chosenDevice_)
        return;
      chosenDevice_ = id;
      // Listening live goes on with the new input.
      if (source_ != nullptr) {
        // While live, listening stops and, once ended fires, starts again with the new
        // chosenDevice_. onEnded was connected to ended first, so Qt runs it before this
        // single-shot slot: the strip and action are reset before setLive(true).
        setLive(false);
        QObject::connect(
            &listening_, &Listening::ended, this, [this] { setLive(true); },
            Qt::SingleShotConnection);
      }
    });
  }
}

// The status line is cleared only while it still shows the last end message; anything written
// since then is left alone.
void ListenMenu::begin(const QString &source) {
  sourceName_ = source;
  lines_ = 0;
  // The last listening's outcome is old news now; any other message stays.
  if (!endMessage_.isEmpty() && statusLine_.text() == endMessage_)
    statusLine_.clear();
  endMessage_.clear();
  // Lines that cannot be dated though they should be: the status line says
  // why, until the listening ends.
  if (!listening_.startNote().isEmpty())
    statusLine_.setText(listening_.startNote());
  indicator_->startShowing(source);
  strip_->show();
}

void ListenMenu::onLine(const QString &line) {
  // The flag is true only for the duration of appendLine, so isAppendingLine reports it to code
  // reacting to that change.
  appendingLine_ = true;
  inputBox_.appendLine(line);
  appendingLine_ = false;
  ++lines_;
}

void ListenMenu::onSourceFailed(const QString &reason) {
  // A reason arriving after the source was dropped (from the watch or from failed) is ignored, so
  // a failure is reported only once.
  if (source_ == nullptr)
    return;
  failure_ = reason;
  setLive(false);
}

void ListenMenu::checkInputStillThere() {
  // The watch stops itself once listening live has ended.
  if (source_ == nullptr) {
    deviceWatch_->stop();
    return;
  }
  const InputList inputs = inputs_.devices();
  // The input counts as gone when no listed input has its id.
  if (std::none_of(inputs.devices.begin(), inputs.devices.end(),
                   [&](const InputDevice &d) { return d.id == liveInput_.id; })) {
    // An input of the sound server went with the server.
    const bool serverGone =
        liveServer_ == SoundServer::Running && inputs.server == SoundServer::NotRunning;
    // "the sound server stopped" only when a running server listed the input at start and no
    // server runs now.
    onSourceFailed(serverGone ? QStringLiteral("the sound server stopped")
                              : inputGoneReason(liveInput_.description));
  }
}

void ListenMenu::dropSource() {
  deviceWatch_->stop();
  // release hands ownership to deleteLater, so the source outlives a failed signal that it may be
  // emitting right now.
  if (source_ != nullptr)
    source_.release()->deleteLater();
}

void ListenMenu::finishNow() {
  if (!listening_.isRunning())
    return;
  // For live listening the source is let go first, then the thread is waited for until its last
  // line is appended.
  if (source_ != nullptr)
    setLive(false);
  listening_.stopAndWait();
}

void ListenMenu::onEnded(ListenEnd end, const QString &reason) {
  // Any progress dialog is hidden at once and deleted later; the null makes later progressed
  // values do nothing.
  if (progress_ != nullptr) {
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
  }
  strip_->hide();
  indicator_->showLineInProgress(QString());
  fileAction_->setEnabled(true);
  liveAction_->setEnabled(true);
  {
    // Unchecking here must not call setLive again, which would stop listening a second time.
    const QSignalBlocker blocker(liveAction_);
    liveAction_->setChecked(false);
  }
  dropSource();
  // A failed end carries its own reason; any other end reports a failure the live source stored,
  // if there was one.
  const QString why = end == ListenEnd::Failed ? reason : failure_;
  failure_.clear();
  if (!why.isEmpty()) {
    // For example "Listening to pass.wav stopped: 3 lines decoded" on the status line, with the
    // reason in a warning box.
    endMessage_ = QStringLiteral("Listening to %1 stopped: %2")
                      .arg(sourceName_, linesText(lines_) + QStringLiteral(" decoded"));
    statusLine_.setText(endMessage_);
    tell("ListeningStopped", QStringLiteral("Listening to %1 stopped: %2. The decoded text stays.")
                                 .arg(sourceName_, why));
    return;
  }
  // For example "Listened to pass.wav: 1 line decoded", or "Stopped listening to …" when stopped.
  endMessage_ = QStringLiteral("%1 %2: %3 decoded")
                    .arg(end == ListenEnd::Stopped ? QStringLiteral("Stopped listening to")
                                                   : QStringLiteral("Listened to"),
                         sourceName_, linesText(lines_));
  statusLine_.setText(endMessage_);
}

// Every warning carries the window's title and is opened over the window.
void ListenMenu::tell(const char *name, const QString &text) {
  openMessageBox(window_, name, QMessageBox::Warning, window_.windowTitle(), text);
}

} // namespace quendal
