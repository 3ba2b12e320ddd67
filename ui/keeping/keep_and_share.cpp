/*
 * Connects the main window's save, export, recovery and copy actions to the file-writing helpers
 * and reports what they did. The constructor builds the File entries and the two context menus,
 * and ties text changes to a single-shot recovery timer. That timer writes nothing until
 * keepRecoveryIn has claimed a recovery file and so set recovery_.path. Saves, exports and chart
 * pictures go through askForFileToWrite, whose callback calls the matching *To method. That method
 * first refuses the recovery file's path, then writes the file and reports on the status line or
 * in a message box. textFile_ feeds Save, the window title and the suggested file names.
 */
#include "ui/keeping/keep_and_share.h"

#include "decoder/channel_table.h"
#include "files/file_writing.h"
#include "ui/core/core_text.h"
#include "ui/core/csv_export.h"
#include "ui/input/input_box.h"
#include "ui/keeping/copy_tables.h"
#include "ui/panel/channel_chart.h"
#include "ui/panel/channel_panel.h"
#include "ui/window/message_boxes.h"
#include "ui/window/window_look.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>

namespace quendal {
namespace {

// A single shared instance, because recoverText compares the status line against it to clear the
// hint only while it is still shown.
const QString &recoveryHint() {
  static const QString hint =
      QStringLiteral("Text from an earlier session can be recovered: File > Recover last text");
  return hint;
}

QString shownPath(const QString &path) { return QDir::toNativeSeparators(path); }

// The charted channel's caption from the channel table ("Upper Panel Temp"),
// for a file name; "chart" before anything is charted.
QString chartName(std::optional<int> charted) {
  if (!charted)
    return QStringLiteral("chart");
  // Uses the charted index directly into ChannelTable, so it must be a valid index there.
  return fromCore(ChannelTable[static_cast<std::size_t>(*charted)].caption);
}

} // namespace

KeepAndShare::KeepAndShare(QMainWindow &window, QMenu &file, QAction &exit, InputBox &inputBox,
                           QLineEdit &statusLine, ChannelPanel &panel)
    : window_(window), inputBox_(inputBox), statusLine_(statusLine), panel_(panel),
      programTitle_(window.windowTitle()) {
  createFileEntries(file, exit);
  createPanelMenu();
  createChartMenu();
  // Both signals: an undo back to the saved text may announce the text before
  // the document calls itself unmodified.
  connect(&inputBox_, &QPlainTextEdit::textChanged, this, &KeepAndShare::onTextChangedForRecovery);
  connect(inputBox_.document(), &QTextDocument::modificationChanged, this,
          &KeepAndShare::onTextChangedForRecovery);
  // The title's "[*]" shows a text file's unsaved edits; without a file the
  // recovery file keeps the text and the title shows nothing.
  connect(inputBox_.document(), &QTextDocument::modificationChanged, this,
          [this](bool modified) { window_.setWindowModified(modified && !textFile_.isEmpty()); });
}

// Writes only a pending change, that is, one the timer still holds.
KeepAndShare::~KeepAndShare() { keepTextForRecoveryNow(); }

void KeepAndShare::createFileEntries(QMenu &file, QAction &exit) {
  // Between "Open…" and "Exit": the entries that keep the text, then the one
  // that shares its values.
  recoverAction_ = new QAction(QStringLiteral("&Recover last text"), &file);
  recoverAction_->setObjectName(QStringLiteral("MenuFileRecover"));
  // Stays disabled until keepRecoveryIn finds text left by an earlier run.
  recoverAction_->setEnabled(false);
  connect(recoverAction_, &QAction::triggered, this, &KeepAndShare::recoverText);

  auto *save = new QAction(QStringLiteral("&Save"), &file);
  save->setObjectName(QStringLiteral("MenuFileSave"));
  save->setShortcut(QKeySequence::Save);
  connect(save, &QAction::triggered, this, &KeepAndShare::save);

  auto *saveAs = new QAction(QStringLiteral("Save text &as…"), &file);
  saveAs->setObjectName(QStringLiteral("MenuFileSaveAs"));
  // The desktop's key for Save As; only some key schemes have one
  // (GNOME's, macOS's), the others get the usual Ctrl+Shift+S.
  QList<QKeySequence> saveAsKeys = QKeySequence::keyBindings(QKeySequence::SaveAs);
  if (saveAsKeys.isEmpty())
    saveAsKeys << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
  saveAs->setShortcuts(saveAsKeys);
  connect(saveAs, &QAction::triggered, this, &KeepAndShare::saveAs);

  auto *exportCsv = new QAction(QStringLiteral("&Export CSV…"), &file);
  exportCsv->setObjectName(QStringLiteral("MenuFileExportCsv"));
  connect(exportCsv, &QAction::triggered, this, &KeepAndShare::exportCsv);

  // The resulting order is Recover, Save, Save text as, separator, Export CSV, separator, Exit.
  file.insertActions(&exit, {recoverAction_, save, saveAs});
  file.insertSeparator(&exit);
  file.insertAction(&exit, exportCsv);
  file.insertSeparator(&exit);

  // The timer and the menus belong to the window, as its other controls do.
  recoveryTimer_ = new QTimer(&window_);
  recoveryTimer_->setObjectName(QStringLiteral("RecoveryTimer"));
  // Started only by onTextChangedForRecovery, and only when it is not already running; each
  // timeout writes the file once.
  recoveryTimer_->setSingleShot(true);
  recoveryTimer_->setInterval(kRecoveryDelayMs);
  connect(recoveryTimer_, &QTimer::timeout, this, &KeepAndShare::writeRecoveryFile);
}

void KeepAndShare::createPanelMenu() {
  QGroupBox *panel = panel_.widgets().panelFrame;
  panelMenu_ = new QMenu(&window_);
  panelMenu_->setObjectName(QStringLiteral("Frame2Menu"));
  QAction *copyFrame = panelMenu_->addAction(QStringLiteral("&Copy frame"));
  copyFrame->setObjectName(QStringLiteral("CopyFrame"));
  connect(copyFrame, &QAction::triggered, this, &KeepAndShare::copyFrame);
  panel->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right click on a value box opens the panel's menu too (the box's own
  // menu would only copy a selection of its text).
  for (QLineEdit *box : panel_.widgets().valueBoxes)
    box->setContextMenuPolicy(Qt::NoContextMenu);
  // The entry's state is set each time the menu opens, so it reflects the panel at that moment.
  connect(panel, &QWidget::customContextMenuRequested, this, [this, panel, copyFrame](QPoint at) {
    // Until the first decode the panel shows no frame.
    copyFrame->setEnabled(panel_.model().showsAFrame());
    panelMenu_->popup(panel->mapToGlobal(at));
  });
}

void KeepAndShare::createChartMenu() {
  QChartView *view = panel_.chart().view();
  chartMenu_ = new QMenu(&window_);
  chartMenu_->setObjectName(QStringLiteral("MSChart1Menu"));
  QAction *copyRows = chartMenu_->addAction(QStringLiteral("&Copy rows"));
  copyRows->setObjectName(QStringLiteral("CopyChartRows"));
  connect(copyRows, &QAction::triggered, this, &KeepAndShare::copyChartRows);
  chartMenu_->addSeparator();
  QAction *png = chartMenu_->addAction(QStringLiteral("Save chart as &PNG…"));
  png->setObjectName(QStringLiteral("SaveChartPng"));
  connect(png, &QAction::triggered, this, [this] { saveChartPicture(PictureFormat::Png); });
  QAction *svg = chartMenu_->addAction(QStringLiteral("Save chart as S&VG…"));
  svg->setObjectName(QStringLiteral("SaveChartSvg"));
  connect(svg, &QAction::triggered, this, [this] { saveChartPicture(PictureFormat::Svg); });
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the point in its viewport's coordinates.
  connect(view, &QWidget::customContextMenuRequested, this, [this, view, copyRows](QPoint at) {
    const ChannelChart &chart = panel_.chart();
    bool anyValue = false;
    // Looks at rows 1 through rowCount and stops at the first one with a value.
    for (int row = 1; row <= chart.rowCount() && !anyValue; ++row)
      anyValue = chart.data(row).has_value();
    copyRows->setEnabled(anyValue);
    chartMenu_->popup(view->viewport()->mapToGlobal(at));
  });
}

void KeepAndShare::keepRecoveryIn(const QString &folder) {
  // The claim fills recovery_. When another window holds the file, the earlier-text fields and the
  // entry stay as they were.
  const RecoveryStart start = claimRecoveryFile(recovery_, folder);
  if (start.claim != RecoveryClaim::HeldElsewhere) {
    earlierText_ = start.earlierText;
    earlierTextFile_ = start.earlierTextFile;
    recoverAction_->setEnabled(earlierText_.has_value());
  }
  switch (start.claim) {
  case RecoveryClaim::Claimed:
    if (earlierText_)
      statusLine_.setText(recoveryHint());
    else if (!start.unread.isEmpty())
      statusLine_.setText(QStringLiteral("The recovery file is not read: %1").arg(start.unread));
    break;
  case RecoveryClaim::HeldElsewhere:
    statusLine_.setText(
        QStringLiteral("Another window keeps the recovery file; this window's text is not kept"));
    break;
  // Even when this window cannot keep its own text, text read from an earlier run is still
  // offered.
  case RecoveryClaim::Unavailable:
    statusLine_.setText(
        QStringLiteral("The text cannot be kept for recovery: %1").arg(start.reason) +
        (earlierText_ ? QStringLiteral(". ") + recoveryHint() : QString()));
    break;
  }
}

void KeepAndShare::recoverText() {
  if (!earlierText_)
    return;
  inputBox_.replaceWholeText(*earlierText_);
  // Reset right after use, so a second trigger does nothing.
  earlierText_.reset();
  // The text belongs to its file again, with edits not saved to it: the
  // title names it and Save writes it.
  if (!earlierTextFile_.isEmpty()) {
    textFile_ = earlierTextFile_;
    showTextFileInTitle();
  }
  earlierTextFile_.clear();
  recoverAction_->setEnabled(false);
  // Cleared only while the line still shows the hint, not when another message has replaced it.
  if (statusLine_.text() == recoveryHint())
    statusLine_.clear();
  // Without a claimed recovery file there is nothing to write.
  if (recovery_.path.isEmpty())
    return;
  // The recovery file holds the window's text now (the recovered text is
  // written there when it had been moved aside).
  recoveryTimer_->stop();
  showRecoveryOutcome(adoptRecoveryFile(recovery_, inputBox_.toPlainText(), textFile_));
}

void KeepAndShare::onTextChangedForRecovery() {
  // Runs on every keystroke: no more than a look at two flags and the timer.
  if (recovery_.path.isEmpty())
    return;
  const QTextDocument *document = inputBox_.document();
  // An empty or unmodified text needs no recovery copy.
  if (document->isEmpty() || !document->isModified()) {
    // Emptied, or back to the text of the file last opened or saved.
    recoveryTimer_->stop();
    dropRecoveryFile(recovery_);
    return;
  }
  // A running timer is kept, not restarted: while the operator types, the
  // file is written every kRecoveryDelayMs.
  if (!recoveryTimer_->isActive())
    recoveryTimer_->start();
}

void KeepAndShare::keepTextForRecoveryNow() {
  if (recoveryTimer_->isActive())
    writeRecoveryFile();
}

void KeepAndShare::writeRecoveryFile() {
  // Stopped in case this was called directly from keepTextForRecoveryNow, so the timer does not
  // fire later with the same text.
  recoveryTimer_->stop();
  showRecoveryOutcome(keepForRecovery(recovery_, inputBox_.toPlainText(), textFile_));
}

void KeepAndShare::showRecoveryOutcome(const FileOutcome &outcome) {
  if (outcome.written) {
    // A failure told earlier is over.
    if (!keepFailure_.isEmpty() && statusLine_.text() == keepFailure_)
      statusLine_.clear();
    keepFailure_.clear();
    return;
  }
  keepFailure_ = QStringLiteral("The text could not be kept for recovery: %1").arg(outcome.reason);
  statusLine_.setText(keepFailure_);
}

void KeepAndShare::rememberTextFile(const QString &path) {
  // Made absolute so Save, besideTextFile and the title do not depend on the working directory.
  textFile_ = QFileInfo(path).absoluteFilePath();
  showTextFileInTitle();
  // The text is now that of the file: unmodified until the next edit, and an
  // undo back to it counts as unmodified again.
  inputBox_.document()->setModified(false);
  window_.setWindowModified(false);
  recoveryTimer_->stop();
  // The file now holds the text, so the recovery copy is dropped.
  dropRecoveryFile(recovery_);
}

void KeepAndShare::showTextFileInTitle() {
  // Qt shows the "[*]" placeholder as its modified mark, or hides it: "run.log[*] - Program" is
  // shown as "run.log* - Program" when modified.
  window_.setWindowTitle(QFileInfo(textFile_).fileName() + QStringLiteral("[*] - ") +
                         programTitle_);
  window_.setWindowModified(inputBox_.document()->isModified());
}

bool KeepAndShare::hasUnsavedChanges() const {
  const QTextDocument *document = inputBox_.document();
  // An empty text never counts as unsaved, even when modified.
  return !document->isEmpty() && document->isModified();
}

QString KeepAndShare::refusalToWrite(const QString &path) const {
  if (isRecoveryFile(recovery_, path))
    return QStringLiteral(
        "it is where the program keeps unsaved text for recovery; choose another name");
  return {};
}

bool KeepAndShare::saveTextTo(const QString &path) {
  const QString refusal = refusalToWrite(path);
  // A refusal becomes a failed outcome, so both cases share the one report below.
  const FileOutcome outcome = refusal.isEmpty() ? writeTextFile(path, inputBox_.toPlainText())
                                                : FileOutcome{false, refusal};
  if (!outcome.written) {
    showFileProblem(
        "TextNotSaved",
        QStringLiteral("Cannot save the text to \"%1\": %2").arg(shownPath(path), outcome.reason));
    return false;
  }
  // Reached only after a successful write; a failed save leaves textFile_ and the recovery file
  // untouched.
  rememberTextFile(path);
  statusLine_.setText(shownPath(path) + QStringLiteral(" saved"));
  return true;
}

bool KeepAndShare::exportCsvTo(const QString &path, CsvFormat format) {
  const QString refusal = refusalToWrite(path);
  const CsvExportOutcome outcome = refusal.isEmpty()
                                       ? quendal::exportCsv(inputBox_.toPlainText(), path, format)
                                       : CsvExportOutcome{FileOutcome{false, refusal}, {}};
  if (!outcome.file.written) {
    showFileProblem("CsvNotExported", QStringLiteral("Cannot write the CSV file \"%1\": %2")
                                          .arg(shownPath(path), outcome.file.reason));
    return false;
  }
  const StreamTotals &totals = outcome.totals;
  statusLine_.setText(
      QStringLiteral("%1 saved: %2")
          .arg(shownPath(path), QString::fromStdString(describeFrameCounts(totals))));
  return true;
}

bool KeepAndShare::saveChartPictureTo(const QString &path, PictureFormat format) {
  const QString refusal = refusalToWrite(path);
  // The frame gives the caption and font; the view is rendered as the picture.
  const FileOutcome outcome = refusal.isEmpty()
                                  ? quendal::saveChartPicture(*panel_.widgets().chartFrame,
                                                              *panel_.chart().view(), path, format)
                                  : FileOutcome{false, refusal};
  if (!outcome.written) {
    showFileProblem(
        "ChartNotSaved",
        QStringLiteral("Cannot save the chart to \"%1\": %2").arg(shownPath(path), outcome.reason));
    return false;
  }
  statusLine_.setText(shownPath(path) + QStringLiteral(" saved"));
  return true;
}

void KeepAndShare::save() { saveThen({}); }

void KeepAndShare::saveThen(std::function<void()> then) {
  if (textFile_.isEmpty()) {
    // With no text file, Save becomes Save As and takes `then` along.
    saveAsThen(std::move(then));
    return;
  }
  // `then` runs only after a successful write.
  if (saveTextTo(textFile_) && then)
    then();
}

void KeepAndShare::saveAs() { saveAsThen({}); }

void KeepAndShare::saveAsThen(std::function<void()> then) {
  // Suggests the current text file; with none, no file is preselected. A name typed without a
  // suffix gets ".log".
  askForFileToWrite("SaveTextDialog", QStringLiteral("Save text as"), textFile_,
                    QStringLiteral("Text files (*.txt *.log);;All files (*)"),
                    QStringLiteral("log"),
                    [this, then = std::move(then)](const QString &path, const QString &) {
                      if (saveTextTo(path) && then)
                        then();
                    });
}

void KeepAndShare::exportCsv() {
  // completeBaseName drops only the last suffix, so "run.2.log" suggests "run.2.csv" in the same
  // folder; with no text file the suggestion is "telemetry.csv".
  const QString name =
      textFile_.isEmpty() ? QStringLiteral("telemetry") : QFileInfo(textFile_).completeBaseName();
  askForFileToWrite("ExportCsvDialog", QStringLiteral("Export CSV"),
                    besideTextFile(name + QStringLiteral(".csv")), csvExportFilters(),
                    QStringLiteral("csv"), [this](const QString &path, const QString &filter) {
                      // The chosen name filter, not the file's suffix, decides the CSV format.
                      exportCsvTo(path, csvFormatOfFilter(filter));
                    });
}

void KeepAndShare::saveChartPicture(PictureFormat format) {
  struct Choice {
    const char *dialog;
    QString caption, suffix, filter;
  };
  const Choice choice = format == PictureFormat::Png
                            ? Choice{"SaveChartPngDialog", QStringLiteral("Save chart as PNG"),
                                     QStringLiteral("png"), QStringLiteral("PNG images (*.png)")}
                            : Choice{"SaveChartSvgDialog", QStringLiteral("Save chart as SVG"),
                                     QStringLiteral("svg"), QStringLiteral("SVG drawings (*.svg)")};
  // For example "Upper Panel Temp.png" in the text file's folder, or "chart.svg" before anything
  // is charted.
  const QString name = chartName(panel_.model().chartedChannel()) + '.' + choice.suffix;
  askForFileToWrite(
      choice.dialog, choice.caption, besideTextFile(name), choice.filter, choice.suffix,
      [this, format](const QString &path, const QString &) { saveChartPictureTo(path, format); });
}

void KeepAndShare::copyFrame() {
  QGuiApplication::clipboard()->setText(frameTable(panel_.model()));
}

void KeepAndShare::copyChartRows() {
  QGuiApplication::clipboard()->setText(
      chartRowsTable(panel_.chart(), panel_.widgets().chartFrame->title(), displayLocale()));
}

void KeepAndShare::askForFileToWrite(const char *name, const QString &caption,
                                     const QString &suggested, const QString &filter,
                                     const QString &suffix,
                                     std::function<void(const QString &, const QString &)> then) {
  // Parented to the window and deleted on close. open() shows it window-modal and returns at once,
  // so `then` runs later from fileSelected.
  auto *dialog = new QFileDialog(&window_, caption, QString(), filter);
  dialog->setObjectName(QLatin1String(name));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(suffix);
  if (!suggested.isEmpty())
    dialog->selectFile(suggested);
  // A name without a suffix gets `suffix`, also where the desktop's own
  // dialog leaves the default suffix out.
  connect(dialog, &QFileDialog::fileSelected, this,
          [dialog, suffix, then = std::move(then)](const QString &path) {
            QString chosen = path;
            // "data" becomes "data.csv" and "data." becomes "data.csv"; "data.txt" stays as it is.
            if (!suffix.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
              chosen +=
                  (chosen.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + suffix;
            then(chosen, dialog->selectedNameFilter());
          });
  dialog->open();
}

void KeepAndShare::showFileProblem(const char *name, const QString &text) {
  // The message box takes the window's current title, which names the text file once there is one.
  openMessageBox(window_, name, QMessageBox::Warning, window_.windowTitle(), text);
}

QString KeepAndShare::besideTextFile(const QString &name) const {
  // With a text file, the name goes in that file's folder; otherwise it is the bare name, which
  // the dialog resolves.
  return textFile_.isEmpty() ? name : QFileInfo(textFile_).dir().filePath(name);
}

} // namespace quendal
