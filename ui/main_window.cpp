/*
 * Builds the main window's widgets at fixed twip positions, wires them to the decoding and display
 * routines, and applies the settings file once at start-up. The constructor works in order: menus,
 * then the client area and its controls, which fill the shared control record, then the tab order,
 * the channel panel's load step and the settings. Each edit of the input box decodes its whole
 * text again into the window's TelemetryState and refreshes panel and chart through that record.
 * The option buttons and the frame scroll bar call the same panel routines directly.
 */
#include "ui/main_window.h"

#include "config/config_file.h"
#include "decoder/frame_decoder.h"
#include "ui/channel_chart.h"
#include "ui/channel_panel.h"
#include "ui/info_window.h"
#include "ui/input_box.h"
#include "ui/window_look.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <string_view>

namespace quendal {
namespace {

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

// Keeps the last column whose firstChannel is not above the channel, so the table must stay sorted
// by firstChannel: channel 9 passes 0 and 6 but not 13, lands in the middle column on row 9 − 6 =
// 3, at top 360 + 240 × 3 = 1080 twips.
const PanelColumn &columnOf(int channel) {
  const PanelColumn *column = &kPanelColumns[0];
  for (const PanelColumn &candidate : kPanelColumns) {
    if (channel >= candidate.firstChannel)
      column = &candidate;
  }
  return *column;
}

// Joins the array name and the index with an underscore, giving names such as Option1_4.
QString elementName(const char *array, int index) {
  return QStringLiteral("%1_%2").arg(QLatin1String(array)).arg(index);
}

// A borderless single-line box on the window's button-face background.
QLineEdit *createFlatBox(QWidget *parent, const char *name, const QColor &text) {
  auto *box = new QLineEdit(parent);
  box->setObjectName(QLatin1String(name));
  box->setFrame(false);
  box->setFont(sansSerifFont(8.25));
  // Base takes the Button colour so that the borderless box blends into the window face.
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  palette.setColor(QPalette::Text, text);
  box->setPalette(palette);
  return box;
}

} // namespace

Form1::Form1(const QString &configPath, QWidget *parent)
    : QMainWindow(parent), state_(std::make_unique<TelemetryState>()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quendal CW Telemetry Decoder (Orvane)"));
  setWindowIcon(programIcon());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // The window font; of all controls only Frame1's caption uses it.
  setFont(sansSerifFont(9.75, QFont::Bold));

  createMenus();
  auto *client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(twipsSize(9945, 8610));
  setCentralWidget(client);
  createControls(client);
  setUpTabOrder();
  // The window takes the size of menu bar and client area and keeps it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // The load step. A missing or unreadable settings file changes nothing.
  initChannelPanel(controls_);
  // Each setting is optional and applied only when the file gave it; otherwise the empty prefix
  // and the button's own visibility stay.
  const ConfigSettings settings = readConfigFile(QFile::encodeName(configPath).toStdString());
  if (settings.imagePath)
    imagePath_ = QFile::decodeName(QByteArray::fromStdString(*settings.imagePath));
  if (settings.screenshotButtonVisible)
    command1_->setVisible(*settings.screenshotButtonVisible);

  text8_->setFocus();
}

// data() is null once the Info window has closed and deleted itself, and deleting null does
// nothing, so an open and a closed Info window are both handled.
Form1::~Form1() {
  // The Info window is a top-level window of its own; it goes with the
  // program's main window.
  delete info_.data();
}

void Form1::createMenus() {
  QMenuBar *bar = menuBar();
  // The menus keep the desktop's font, not the window font.
  QFont menuFont = QApplication::font(bar);
  // Marking every property resolved keeps the bar on the desktop font instead of inheriting the
  // bold window font set in the constructor.
  menuFont.setResolveMask(QFont::AllPropertiesResolved);
  bar->setFont(menuFont);
  QMenu *file = bar->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("MnuFile"));
  QAction *open = file->addAction(QStringLiteral("Open"));
  open->setObjectName(QStringLiteral("MenuFileOpen"));
  connect(open, &QAction::triggered, this, &Form1::onMenuFileOpen);
  QAction *exit = file->addAction(QStringLiteral("Exit"));
  exit->setObjectName(QStringLiteral("MenuFileExit"));
  connect(exit, &QAction::triggered, this, &Form1::exitProgram);
  QAction *info = bar->addAction(QStringLiteral("Info"));
  info->setObjectName(QStringLiteral("MnuInfo"));
  connect(info, &QAction::triggered, this, &Form1::showInfo);
}

void Form1::createControls(QWidget *client) {
  text8_ = new InputBox(client);
  text8_->setObjectName(QStringLiteral("Text8"));
  text8_->setGeometry(twipsRect(120, 0, 9735, 1335));
  text8_->setFont(monospaceFont(9));
  text8_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text8_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text8_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text8_->setTabChangesFocus(true);
  QPalette inputPalette = text8_->palette();
  inputPalette.setColor(QPalette::Base, kInputBackground);
  text8_->setPalette(inputPalette);
  // Every change of the text, however made, runs a full decode; a dropped file goes through
  // openTelemetryFile, whose replacement of the text runs that same decode.
  connect(text8_, &QPlainTextEdit::textChanged, this, &Form1::onText8Changed);
  connect(text8_, &InputBox::fileDropped, this, &Form1::openTelemetryFile);

  auto *frame2 = new QGroupBox(QStringLiteral("Telemetry"), client);
  frame2->setObjectName(QStringLiteral("Frame2"));
  frame2->setGeometry(twipsRect(120, 1440, 9735, 2175));
  frame2->setFont(sansSerifFont(8.25, QFont::Bold));
  createChannelPanel(frame2);

  auto *frame1 = new QGroupBox(client);
  frame1->setObjectName(QStringLiteral("Frame1"));
  frame1->setGeometry(twipsRect(120, 3720, 9735, 4335));
  controls_.frame1 = frame1;
  chart_ = std::make_unique<ChannelChart>(frame1);
  chart_->view()->setGeometry(twipsRect(120, 240, 9495, 3975));
  chart_->view()->setToolTip(QStringLiteral("graphical value"));
  controls_.mschart1 = chart_.get();

  command1_ = new QPushButton(QStringLiteral("S"), client);
  command1_->setObjectName(QStringLiteral("Command1"));
  command1_->setGeometry(twipsRect(120, 8160, 495, 255));
  command1_->setFont(sansSerifFont(8.25));
  command1_->setAutoDefault(false);
  connect(command1_, &QPushButton::clicked, this, &Form1::onCommand1Clicked);

  text7_ = createFlatBox(client, "Text7", kStatusText);
  text7_->setGeometry(twipsRect(720, 8160, 6495, 255));

  QLineEdit *text2 = createFlatBox(client, "Text2", palette().color(QPalette::WindowText));
  text2->setGeometry(twipsRect(7320, 8160, 1335, 285));
  text2->setReadOnly(true);
  controls_.text2 = text2;

  auto *scroll = new QScrollBar(Qt::Horizontal, client);
  scroll->setObjectName(QStringLiteral("HScroll1"));
  scroll->setGeometry(twipsRect(8760, 8160, 1095, 375));
  // Frame numbers start at 1; refreshAfterDecode later sets the maximum to the decoded frame
  // count, and the bar stays disabled until that first decode.
  scroll->setRange(1, 32767);
  scroll->setValue(1);
  scroll->setSingleStep(1);
  scroll->setPageStep(1);
  // The frame changes when the thumb is let go, not while it is dragged.
  scroll->setTracking(false);
  scroll->setFocusPolicy(Qt::TabFocus);
  scroll->setEnabled(false);
  // Any value change, whether from a released thumb, a step or a lowered maximum, redraws the
  // panel from the current state.
  connect(scroll, &QScrollBar::valueChanged, this,
          [this] { showScrolledFrame(*state_, controls_); });
  controls_.hScroll1 = scroll;

  controls_.form1 = this;
}

void Form1::createChannelPanel(QWidget *frame2) {
  // Label2(100) lies under the value boxes of channels 14 and 15, which hide
  // it; nothing reads or writes it.
  auto *hiddenLabel = new QLabel(frame2);
  hiddenLabel->setObjectName(elementName("Label2", 100));
  hiddenLabel->setGeometry(twipsRect(8760, 720, 375, 255));

  const QFont panelFont = sansSerifFont(8.25);
  option1Group_ = new QButtonGroup(this);
  option1Group_->setExclusive(true);
  // Each channel gets an option button, a value box and a unit label on one row; the button id is
  // the channel index, which idClicked passes to selectChannel.
  for (int i = 0; i < kChannelCount; ++i) {
    const PanelColumn &column = columnOf(i);
    // Channel 14 lies in the third column, which starts at 13, so its top is 360 + 240 × 1 = 600
    // twips.
    const int top = kPanelTop + kPanelRowPitch * (i - column.firstChannel);
    const auto slot = static_cast<std::size_t>(i);

    auto *option = new QRadioButton(frame2);
    option->setObjectName(elementName("Option1", i));
    option->setGeometry(twipsRect(column.optionLeft, top, 1815, 255));
    option->setFont(panelFont);
    option1Group_->addButton(option, i);
    controls_.option1[slot] = option;

    auto *value = new QLineEdit(frame2);
    value->setObjectName(elementName("Text1", i));
    value->setGeometry(twipsRect(column.valueLeft, top, 615, 285));
    value->setFont(panelFont);
    value->setReadOnly(true);
    value->setTextMargins(0, 0, 0, 0);
    controls_.text1[slot] = value;

    auto *unit = new QLabel(frame2);
    unit->setObjectName(elementName("Label2", i));
    unit->setGeometry(twipsRect(column.unitLeft, top, 375, 255));
    unit->setFont(panelFont);
    unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    controls_.label2[slot] = unit;
  }
  connect(option1Group_, &QButtonGroup::idClicked, this,
          [this](int index) { selectChannel(*state_, controls_, index); });
}

void Form1::setUpTabOrder() {
  // Only the controls that can take focus; frames and labels are left out.
  std::vector<QWidget *> order{controls_.text2, chart_->view(), controls_.hScroll1, text7_, text8_};
  // valueFirst puts the channel's value box before its option button in the chain; otherwise the
  // button comes first.
  const auto addChannel = [&](int i, bool valueFirst) {
    const auto slot = static_cast<std::size_t>(i);
    if (valueFirst)
      order.push_back(controls_.text1[slot]);
    order.push_back(controls_.option1[slot]);
    if (!valueFirst)
      order.push_back(controls_.text1[slot]);
  };
  // The chain runs channel 2 with its value first, then channels 0 and 1, then 3 upward, with 13
  // to 16 value first and the S button right after Text1_16's pair.
  addChannel(2, true);
  addChannel(0, false);
  addChannel(1, false);
  for (int i = 3; i < kChannelCount; ++i) {
    addChannel(i, i >= 13 && i <= 16);
    if (i == 16)
      order.push_back(command1_);
  }
  // Linking each pair of neighbours makes one chain from Text2 to the last channel's widget.
  for (std::size_t i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(order[i - 1], order[i]);
}

void Form1::onText8Changed() {
  // One character is one position for the decoder, also outside ASCII: it
  // counts UTF-8 sequences as single characters.
  const QByteArray text = text8_->toPlainText().toUtf8();
  decodeTelemetryText(*state_,
                      std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  refreshAfterDecode(*state_, controls_);
}

bool Form1::openTelemetryFile(const QString &path) {
  QFile file(path);
  QByteArray content;
  if (file.open(QIODevice::ReadOnly))
    content = file.readAll();
  // A failed open leaves the file closed and a failed read sets its error, so this one test
  // catches both; open() shows the box window-modal, returns at once, and the box deletes itself
  // when closed.
  if (!file.isOpen() || file.error() != QFileDevice::NoError) {
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("Cannot read the file \"%1\":\n%2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString()),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
  }
  // Replacing the text emits textChanged, so the decode runs through onText8Changed, not here.
  text8_->setPlainText(QString::fromUtf8(content));
  return true;
}

void Form1::onMenuFileOpen() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(),
                                   QStringLiteral("Text files (*.txt *.log);;All files (*)"));
  if (!path.isEmpty())
    openTelemetryFile(path);
}

Info *Form1::infoWindow() const { return info_; }

void Form1::showInfo() {
  // info_ turns null when the Info window closes and deletes itself, so the next click builds and
  // centres a fresh one.
  if (info_ == nullptr) {
    info_ = new Info;
    info_->setAttribute(Qt::WA_DeleteOnClose);
    centreOnScreen(*info_);
    info_->show();
    return;
  }
  info_->show();
  info_->raise();
  info_->activateWindow();
}

void Form1::exitProgram() {
  // Windows are closed first so each gets its close event; then the event loop is told to end with
  // status 0.
  QApplication::closeAllWindows();
  QCoreApplication::exit(0);
}

QString Form1::defaultConfigPath() {
  return QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("conf.ini");
}

void Form1::onCommand1Clicked() {
  // The central widget is the area captured; the S button and status line go along with it,
  // together with the prefix from the settings file and the replaceable clock and process start.
  saveScreenshot({centralWidget(), command1_, text7_}, imagePath_, screenshotSeams_);
}

} // namespace quendal
