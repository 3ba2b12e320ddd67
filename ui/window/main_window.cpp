#include "ui/window/main_window.h"

#include "ui/archive/archive_keeping.h"

#include "config/config_file.h"
#include "decoder/frame_decoder.h"
#include "ui/core/text_file.h"
#include "ui/input/input_box.h"
#include "ui/keeping/keep_and_share.h"
#include "ui/listening/listen_menu.h"
#include "ui/panel/channel_chart.h"
#include "ui/panel/channel_panel.h"
#include "ui/panel/flat_box.h"
#include "ui/window/client_scroller.h"
#include "ui/window/focus_mark.h"
#include "ui/window/info_window.h"
#include "ui/window/message_boxes.h"
#include "ui/window/window_look.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QChartView>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <string_view>

namespace quendal {
namespace {

// `path` with the current directory before it when it is relative; a file
// that is there is named by its real path (no "." or ".." left).
QString wholePath(const QByteArray &path) {
  const QString name = QFile::decodeName(path);
  if (!path.contains('\0')) {
    const QString real = QFileInfo(name).canonicalFilePath();
    if (!real.isEmpty())
      return real;
  }
  return QDir::current().absoluteFilePath(name);
}

// The key scheme's keys for `key`; `fallback` where the scheme has none.
QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, const QKeySequence &fallback) {
  QList<QKeySequence> keys = QKeySequence::keyBindings(key);
  if (keys.isEmpty())
    keys << fallback;
  return keys;
}

// Where the channel panel's columns lie inside Frame2, in twips.
struct PanelColumn {
  int firstChannel;
  int optionLeft;
  int valueLeft;
  int unitLeft;
};
constexpr PanelColumn kPanelColumns[] = {
    {0, 120, 2040, 2760},
    {6, 3360, 5280, 6000},
    {13, 6600, 8520, 9240},
};
constexpr int kPanelTop = 360;
constexpr int kPanelRowPitch = 240;

const PanelColumn &columnOf(int channel) {
  const PanelColumn *column = &kPanelColumns[0];
  for (const PanelColumn &candidate : kPanelColumns) {
    if (channel >= candidate.firstChannel)
      column = &candidate;
  }
  return *column;
}

QString elementName(const char *array, int index) {
  return QStringLiteral("%1_%2").arg(QLatin1String(array)).arg(index);
}

} // namespace

MainWindow::MainWindow(const QString &configPath, QWidget *parent)
    : QMainWindow(parent), state_(std::make_unique<TelemetryState>()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quendal CW Telemetry Decoder (Orvane)"));
  setWindowIcon(programIcon());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // The window font; of all controls only Frame1's caption uses it.
  setFont(sansSerifFont(9.75, QFont::Bold));

  const Menus menus = createMenus();
  client_ = new QWidget;
  client_->setObjectName(QStringLiteral("client"));
  client_->setFixedSize(twipsSize(9945, 8610));
  // The client area scrolls inside the window where the screen is too small
  // for it; elsewhere it is the window's whole central widget.
  new ClientScroller(*this, client_);
  createControls(client_);
  setUpTabOrder();
  // Keeping and sharing: its entries go between "Open…" and "Exit".
  keepAndShare_ = std::make_unique<KeepAndShare>(*this, *menus.file, *menus.exit, *inputBox_,
                                                 *statusLine_, *panel_);
  // The Listen menu goes between File and Info; its strip below the client area.
  listenMenu_ = std::make_unique<ListenMenu>(*this, *inputBox_, *statusLine_);
  menuBar()->insertMenu(menus.info, listenMenu_->menu());
  // The window takes the size of menu bar and client area (or the part of it
  // that the screen has room for) and keeps it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // Set-up: the settings file. A missing or unreadable settings file changes
  // nothing.
  const ConfigSettings settings = readConfigFile(QFile::encodeName(configPath).toStdString());
  if (settings.imagePath)
    imagePath_ = QByteArray::fromStdString(*settings.imagePath);
  if (settings.screenshotButtonVisible)
    screenshotButton_->setVisible(*settings.screenshotButtonVisible);
  // The station archive: its File entries go before "Exit", listened lines
  // go into it.
  archiveKeeping_ = new ArchiveKeeping(
      *this, *menus.file, *menus.exit, *inputBox_, *statusLine_, listenMenu_->listening(),
      {settings.archivePath ? QFile::decodeName(QByteArray::fromStdString(*settings.archivePath))
                            : QString(),
       settings.archiveListened.value_or(true)},
      [this] { return keepAndShare_->textFile(); }, [this] { return listenMenu_->sourceName(); });

  inputBox_->setFocus();
}

MainWindow::~MainWindow() {
  // The Info window is a top-level window of its own; it goes with the
  // program's main window.
  delete infoWindow_.data();
}

MainWindow::Menus MainWindow::createMenus() {
  QMenuBar *bar = menuBar();
  // The menus keep the desktop's font, not the window font.
  QFont menuFont = QApplication::font(bar);
  menuFont.setResolveMask(QFont::AllPropertiesResolved);
  bar->setFont(menuFont);
  // Every menu and entry has a mnemonic (the underlined letter, Alt+F opens
  // File); the captions read as they are without it.
  QMenu *file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("MnuFile"));
  // The desktop's keys, Ctrl+O and Ctrl+Q where its key scheme has none.
  QAction *open = file->addAction(QStringLiteral("&Open…"));
  open->setObjectName(QStringLiteral("MenuFileOpen"));
  open->setShortcuts(standardKeys(QKeySequence::Open, Qt::CTRL | Qt::Key_O));
  connect(open, &QAction::triggered, this, &MainWindow::onMenuFileOpen);
  QAction *exit = file->addAction(QStringLiteral("E&xit"));
  exit->setObjectName(QStringLiteral("MenuFileExit"));
  exit->setShortcuts(standardKeys(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q));
  connect(exit, &QAction::triggered, this, &MainWindow::exitProgram);
  QAction *info = bar->addAction(QStringLiteral("&Info"));
  info->setObjectName(QStringLiteral("MnuInfo"));
  connect(info, &QAction::triggered, this, &MainWindow::showInfo);
  // F10 goes to the menu bar, as on the desktops that have it: its first
  // menu opens, and the arrow keys go on from there.
  auto *menuKey = new QAction(this);
  menuKey->setObjectName(QStringLiteral("MenuBarKey"));
  menuKey->setShortcut(Qt::Key_F10);
  menuKey->setShortcutContext(Qt::WindowShortcut);
  connect(menuKey, &QAction::triggered, bar, [bar] {
    if (!bar->actions().isEmpty())
      bar->setActiveAction(bar->actions().first());
  });
  addAction(menuKey);
  return {file, exit, info};
}

void MainWindow::createControls(QWidget *client) {
  inputBox_ = new InputBox(client);
  inputBox_->setObjectName(QStringLiteral("Text8"));
  inputBox_->setGeometry(twipsRect(120, 0, 9735, 1335));
  inputBox_->setFont(monospaceFont(9));
  inputBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  inputBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  inputBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  inputBox_->setTabChangesFocus(true);
  QPalette inputPalette = inputBox_->palette();
  inputPalette.setColor(QPalette::Base, kInputBackground);
  inputPalette.setColor(QPalette::Text, kInputText);
  inputBox_->setPalette(inputPalette);
  inputBox_->setOutcomes(&outcomes_);
  connect(inputBox_, &QPlainTextEdit::textChanged, this, &MainWindow::onInputChanged);
  connect(inputBox_, &InputBox::fileDropped, this, &MainWindow::openAfterAsking);
  connect(inputBox_, &InputBox::textRefused, this, [this](const QString &reason) {
    openMessageBox(*this, "TextNotPasted", QMessageBox::Warning, windowTitle(),
                   QStringLiteral("The text is not put in: %1.").arg(reason));
  });

  PanelWidgets panelWidgets;
  auto *panelFrame = new QGroupBox(QStringLiteral("Telemetry"), client);
  panelFrame->setObjectName(QStringLiteral("Frame2"));
  panelFrame->setGeometry(twipsRect(120, 1440, 9735, 2175));
  panelFrame->setFont(sansSerifFont(8.25, QFont::Bold));
  panelWidgets.panelFrame = panelFrame;
  createChannelPanel(panelFrame, panelWidgets);

  auto *chartFrame = new QGroupBox(client);
  chartFrame->setObjectName(QStringLiteral("Frame1"));
  chartFrame->setGeometry(twipsRect(120, 3720, 9735, 4335));
  panelWidgets.chartFrame = chartFrame;
  chart_ = std::make_unique<ChannelChart>(chartFrame);
  chart_->view()->setGeometry(twipsRect(120, 240, 9495, 3975));
  chart_->view()->setToolTip(QStringLiteral("graphical value"));
  panelWidgets.chart = chart_.get();

  screenshotButton_ = new QPushButton(QStringLiteral("S"), client);
  screenshotButton_->setObjectName(QStringLiteral("Command1"));
  screenshotButton_->setGeometry(twipsRect(120, 8160, 495, 255));
  screenshotButton_->setFont(sansSerifFont(8.25));
  screenshotButton_->setAutoDefault(false);
  connect(screenshotButton_, &QPushButton::clicked, this, &MainWindow::onScreenshotClicked);

  statusLine_ = new FlatBox(client, QStringLiteral("Text7"), FlatBox::Tone::Muted);
  statusLine_->setGeometry(twipsRect(720, 8160, 6495, 255));
  // A message's tooltip (the reason a screenshot failed) belongs to that
  // message: the next one starts without it, whoever sets it.
  connect(statusLine_, &QLineEdit::textChanged, statusLine_,
          [line = statusLine_] { line->setToolTip(QString()); });

  QLineEdit *counter = new FlatBox(client, QStringLiteral("Text2"), FlatBox::Tone::Plain);
  counter->setGeometry(twipsRect(7320, 8160, 1335, 285));
  counter->setReadOnly(true);
  panelWidgets.frameCounter = counter;

  auto *scroll = new QScrollBar(Qt::Horizontal, client);
  scroll->setObjectName(QStringLiteral("HScroll1"));
  scroll->setGeometry(twipsRect(8760, 8160, 1095, 375));
  scroll->setRange(1, 32767);
  scroll->setValue(1);
  scroll->setSingleStep(1);
  scroll->setPageStep(1);
  // The frame changes when the thumb is let go, not while it is dragged.
  scroll->setTracking(false);
  // Left and Right step as they point (see eventFilter).
  scroll->installEventFilter(this);
  scroll->setFocusPolicy(Qt::TabFocus);
  scroll->setEnabled(false);
  panelWidgets.frameScrollBar = scroll;

  // The panel writes captions and units; the channel buttons and the scroll
  // bar hand their events to it.
  panel_ = std::make_unique<ChannelPanel>(panelWidgets, *state_, outcomes_, *inputBox_);
  connect(channelButtonGroup_, &QButtonGroup::idClicked, this,
          [this](int index) { panel_->selectChannel(index); });
  connect(scroll, &QScrollBar::valueChanged, this, [this] { panel_->showScrolledFrame(); });
}

void MainWindow::createChannelPanel(QWidget *panelFrame, PanelWidgets &widgets) {
  // Label2(100) lies under the value boxes of channels 14 and 15, which hide
  // it; nothing reads or writes it.
  auto *hiddenLabel = new QLabel(panelFrame);
  hiddenLabel->setObjectName(elementName("Label2", 100));
  hiddenLabel->setGeometry(twipsRect(8760, 720, 375, 255));

  const QFont panelFont = sansSerifFont(kPanelPoints);
  channelButtonGroup_ = new QButtonGroup(this);
  channelButtonGroup_->setExclusive(true);
  for (int i = 0; i < kChannelCount; ++i) {
    const PanelColumn &column = columnOf(i);
    const int top = kPanelTop + kPanelRowPitch * (i - column.firstChannel);
    const auto slot = static_cast<std::size_t>(i);

    auto *option = new QRadioButton(panelFrame);
    option->setObjectName(elementName("Option1", i));
    option->setGeometry(twipsRect(column.optionLeft, top, 1815, 255));
    option->setFont(panelFont);
    channelButtonGroup_->addButton(option, i);
    widgets.channelButtons[slot] = option;

    auto *value = new QLineEdit(panelFrame);
    value->setObjectName(elementName("Text1", i));
    value->setGeometry(twipsRect(column.valueLeft, top, 615, 285));
    value->setFont(panelFont);
    value->setReadOnly(true);
    value->setTextMargins(0, 0, 0, 0);
    // A double click shows the line the value came from.
    value->installEventFilter(this);
    widgets.valueBoxes[slot] = value;

    auto *unit = new QLabel(panelFrame);
    unit->setObjectName(elementName("Label2", i));
    unit->setGeometry(twipsRect(column.unitLeft, top, 375, 255));
    unit->setFont(panelFont);
    unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    widgets.unitLabels[slot] = unit;
  }
}

void MainWindow::setUpTabOrder() {
  // Reading order, top to bottom and left to right: the input box, the
  // channels (each button, then its value box) column by column, the chart,
  // then the bottom row. Frames and labels take no focus.
  const PanelWidgets &panel = panel_->widgets();
  std::vector<QWidget *> order{inputBox_};
  for (std::size_t i = 0; i < static_cast<std::size_t>(kChannelCount); ++i) {
    order.push_back(panel.channelButtons[i]);
    order.push_back(panel.valueBoxes[i]);
  }
  order.insert(order.end(), {chart_->view(), screenshotButton_, statusLine_, panel.frameCounter,
                             panel.frameScrollBar});
  for (std::size_t i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(order[i - 1], order[i]);
  // The style marks neither the scroll bar nor the chart when it has the focus.
  new FocusMark(*panel.frameScrollBar);
  new FocusMark(*chart_->view());
}

void MainWindow::onInputChanged() {
  // One character is one position for the decoder, also outside ASCII: it
  // counts UTF-8 sequences as single characters.
  const QByteArray text = inputBox_->toPlainText().toUtf8();
  decodeTelemetryText(*state_,
                      std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                      outcomes_);
  inputBox_->outcomesChanged();
  unsetCursor();
  refreshPanel();
}

void MainWindow::refreshPanel() {
  // A line that a listening appended: the panel follows the newest frame and
  // the chart keeps the operator's channel. Any other change starts over at
  // channel 5.
  if (listenMenu_ != nullptr && listenMenu_->isAppendingLine())
    panel_->refreshAfterListenedLine();
  else
    panel_->refreshAfterDecode();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    const auto &boxes = panel_->widgets().valueBoxes;
    const auto box = std::find(boxes.begin(), boxes.end(), watched);
    if (box != boxes.end()) {
      showSourceLine(static_cast<int>(box - boxes.begin()));
      return true;
    }
  }
  // Qt's horizontal scroll bar inverts its controls, so that Page Up/Down,
  // Up/Down and the wheel move as in a document; that inverts Left and Right
  // too. Here they step as they point: Right shows the next frame.
  auto *scroll = qobject_cast<QScrollBar *>(watched);
  if (scroll != nullptr && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<const QKeyEvent *>(event);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
      const bool onwards = (key->key() == Qt::Key_Right) != scroll->isRightToLeft();
      scroll->triggerAction(onwards ? QAbstractSlider::SliderSingleStepAdd
                                    : QAbstractSlider::SliderSingleStepSub);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::showSourceLine(int channel) {
  if (channel < 0 || channel >= kChannelCount)
    return false;
  const int line = panel_->model().box(channel).sourceLine;
  const QTextBlock block = inputBox_->document()->findBlockByNumber(line);
  if (line < 0 || !block.isValid())
    return false;
  QTextCursor cursor(block);
  inputBox_->setTextCursor(cursor);
  inputBox_->centerCursor();
  inputBox_->setFocus(Qt::OtherFocusReason);
  return true;
}

bool MainWindow::openTelemetryFile(const QString &path) {
  const TextFileContent content = readTextFile(path);
  if (!content.text) {
    openMessageBox(*this, "FileNotOpened", QMessageBox::Warning, windowTitle(),
                   QStringLiteral("Cannot open the file \"%1\": %2")
                       .arg(QDir::toNativeSeparators(path), content.refusal));
    return false;
  }
  inputBox_->replaceWholeText(*content.text);
  keepAndShare_->rememberTextFile(path);
  return true;
}

void MainWindow::onMenuFileOpen() {
  // Window-modal and opened without waiting, as the save dialogs are.
  auto *dialog = new QFileDialog(this, QStringLiteral("Open"), QString(),
                                 QStringLiteral("Text files (*.txt *.log);;All files (*)"));
  dialog->setObjectName(QStringLiteral("OpenDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  connect(dialog, &QFileDialog::fileSelected, this,
          [this](const QString &path) { openAfterAsking(path); });
  dialog->open();
}

InfoWindow *MainWindow::infoWindow() const { return infoWindow_; }

void MainWindow::showInfo() {
  if (infoWindow_ == nullptr) {
    infoWindow_ = new InfoWindow;
    infoWindow_->setAttribute(Qt::WA_DeleteOnClose);
    centreOnScreen(*infoWindow_);
    infoWindow_->show();
    // It takes the keyboard, so that Esc closes it at once.
    infoWindow_->activateWindow();
    return;
  }
  infoWindow_->show();
  infoWindow_->raise();
  infoWindow_->activateWindow();
}

void MainWindow::exitProgram() {
  if (!closeAnswered_) {
    listenMenu_->finishNow();
    if (keepAndShare_->hasUnsavedChanges()) {
      askAboutUnsavedChanges(QStringLiteral("closing"), [this] { endAfterAnswer(true); });
      return;
    }
  }
  QApplication::closeAllWindows();
  QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent *event) {
  if (!closeAnswered_) {
    // The line being decoded goes into the text before the text is judged.
    listenMenu_->finishNow();
    if (keepAndShare_->hasUnsavedChanges()) {
      event->ignore();
      askAboutUnsavedChanges(QStringLiteral("closing"), [this] { endAfterAnswer(false); });
      return;
    }
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::keepTextAtTheEnd() {
  listenMenu_->finishNow();
  keepAndShare_->keepTextForRecoveryNow();
}

void MainWindow::endAfterAnswer(bool exiting) {
  closeAnswered_ = true;
  if (exiting)
    exitProgram();
  else
    close();
  closeAnswered_ = false;
}

void MainWindow::openAfterAsking(const QString &path) {
  if (!keepAndShare_->hasUnsavedChanges()) {
    openTelemetryFile(path);
    return;
  }
  askAboutUnsavedChanges(QStringLiteral("opening \"%1\"").arg(QFileInfo(path).fileName()),
                         [this, path] { openTelemetryFile(path); });
}

void MainWindow::askAboutUnsavedChanges(const QString &before, std::function<void()> proceed) {
  if (unsavedChangesBox_ != nullptr) {
    unsavedChangesBox_->raise();
    unsavedChangesBox_->activateWindow();
    return;
  }
  const QString file = QFileInfo(keepAndShare_->textFile()).fileName();
  const QString question =
      file.isEmpty() ? QStringLiteral("Save the text before %1?").arg(before)
                     : QStringLiteral("Save the changes to \"%1\" before %2?").arg(file, before);
  QMessageBox *box =
      openMessageBox(*this, "UnsavedChanges", QMessageBox::Question, windowTitle(), question,
                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box->setDefaultButton(QMessageBox::Save);
  box->setEscapeButton(QMessageBox::Cancel);
  unsavedChangesBox_ = box;
  connect(box, &QMessageBox::finished, this, [this, box, proceed = std::move(proceed)] {
    const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
    if (answer == QMessageBox::Discard)
      proceed();
    // Without a text file Save asks for one first; a save that fails says why
    // in a box of its own and goes no further.
    else if (answer == QMessageBox::Save)
      keepAndShare_->saveThen(proceed);
  });
}

QString MainWindow::defaultConfigPath() {
  return QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("conf.ini");
}

void MainWindow::onScreenshotClicked() {
  const ScreenshotOutcome outcome =
      saveScreenshot({client_, screenshotButton_}, imagePath_, screenshotSeams_);
  // The status line names the file with its whole path, so that the user
  // knows where it went: IMAGE_PATH may be relative or absent. It shows the
  // name as well as it can, a NUL byte as "\0"; the file itself has exactly
  // the bytes of the settings file's prefix.
  const QString shownPath = wholePath(outcome.path).replace(QChar(u'\0'), QStringLiteral("\\0"));
  if (!outcome.written) {
    statusLine_->setText(shownPath + QStringLiteral(" could not be written: ") +
                         outcome.writeError);
    statusLine_->setToolTip(outcome.writeError);
    return;
  }
  statusLine_->setText(shownPath + QStringLiteral(" saved"));
  if (outcome.converter.result == ConverterStart::Result::NotFound) {
    openMessageBox(*this, "ConverterNotFound", QMessageBox::Information, QStringLiteral("Error"),
                   QStringLiteral("nconvert.exe not found"));
  } else if (outcome.converter.result == ConverterStart::Result::CannotRun) {
    openMessageBox(
        *this, "ConverterNotRun", QMessageBox::Information, QStringLiteral("Error"),
        QStringLiteral("The converter %1 cannot be run: %2")
            .arg(QString::fromLocal8Bit(outcome.converter.file), outcome.converter.reason));
  }
}

} // namespace quendal
