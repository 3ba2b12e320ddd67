// The main window's part in keeping and sharing the copy: File > "Save",
// "Save text as…", "Export CSV…" and "Recover last text", the recovery timer,
// and the context menus of the channel panel and the chart. The work itself
// lies in file_writing, recovery_file, csv_export, copy_tables and
// chart_pictures; here the window asks for files and tells the outcome.

#include "files/file_writing.h"
#include "ui/channel_chart.h"
#include "ui/channel_panel.h"
#include "ui/chart_pictures.h"
#include "ui/copy_tables.h"
#include "ui/csv_export.h"
#include "ui/input_box.h"
#include "ui/main_window.h"
#include "ui/window_look.h"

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
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>

namespace quendal {
namespace {

const QString &recoveryHint() {
  static const QString hint =
      QStringLiteral("Text from an earlier session can be recovered: File > Recover last text");
  return hint;
}

QString shownPath(const QString &path) { return QDir::toNativeSeparators(path); }

// "Upper Panel Temp [C]" without its unit: the chart's channel, for a file name.
QString chartedCaption(const QString &frameTitle) {
  const qsizetype unit = frameTitle.lastIndexOf(QStringLiteral(" ["));
  const QString caption = unit < 0 ? frameTitle : frameTitle.left(unit);
  return caption.isEmpty() ? QStringLiteral("chart") : caption;
}

} // namespace

void MainWindow::createKeepAndShareEntries(QMenu *file, QAction *exit) {
  programTitle_ = windowTitle();

  // Between "Open" and "Exit": the entries that keep the text, then the one
  // that shares its values.
  recoverAction_ = new QAction(QStringLiteral("Recover last text"), file);
  recoverAction_->setObjectName(QStringLiteral("MenuFileRecover"));
  recoverAction_->setEnabled(false);
  connect(recoverAction_, &QAction::triggered, this, &MainWindow::recoverText);

  auto *save = new QAction(QStringLiteral("Save"), file);
  save->setObjectName(QStringLiteral("MenuFileSave"));
  save->setShortcut(QKeySequence::Save);
  connect(save, &QAction::triggered, this, &MainWindow::onMenuFileSave);

  auto *saveAs = new QAction(QStringLiteral("Save text as…"), file);
  saveAs->setObjectName(QStringLiteral("MenuFileSaveAs"));
  // The desktop's key for Save As; only some key schemes have one
  // (GNOME's, macOS's), the others get the usual Ctrl+Shift+S.
  QList<QKeySequence> saveAsKeys = QKeySequence::keyBindings(QKeySequence::SaveAs);
  if (saveAsKeys.isEmpty())
    saveAsKeys << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
  saveAs->setShortcuts(saveAsKeys);
  connect(saveAs, &QAction::triggered, this, &MainWindow::onMenuFileSaveAs);

  auto *exportCsv = new QAction(QStringLiteral("Export CSV…"), file);
  exportCsv->setObjectName(QStringLiteral("MenuFileExportCsv"));
  connect(exportCsv, &QAction::triggered, this, &MainWindow::onMenuFileExportCsv);

  file->insertActions(exit, {recoverAction_, save, saveAs});
  file->insertSeparator(exit);
  file->insertAction(exit, exportCsv);
  file->insertSeparator(exit);

  recoveryTimer_ = new QTimer(this);
  recoveryTimer_->setObjectName(QStringLiteral("RecoveryTimer"));
  recoveryTimer_->setSingleShot(true);
  recoveryTimer_->setInterval(kRecoveryDelayMs);
  connect(recoveryTimer_, &QTimer::timeout, this, &MainWindow::writeRecoveryFile);
}

void MainWindow::connectKeepAndShare() {
  // Both signals: an undo back to the saved text may announce the text before
  // the document calls itself unmodified.
  connect(inputBox_, &QPlainTextEdit::textChanged, this, &MainWindow::onTextChangedForRecovery);
  connect(inputBox_->document(), &QTextDocument::modificationChanged, this,
          &MainWindow::onTextChangedForRecovery);

  auto *panel = findChild<QGroupBox *>(QStringLiteral("Frame2"));
  panelMenu_ = new QMenu(this);
  panelMenu_->setObjectName(QStringLiteral("Frame2Menu"));
  QAction *copyFrame = panelMenu_->addAction(QStringLiteral("Copy frame"));
  copyFrame->setObjectName(QStringLiteral("CopyFrame"));
  connect(copyFrame, &QAction::triggered, this, &MainWindow::copyFrame);
  panel->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right click on a value box opens the panel's menu too (the box's own
  // menu would only copy a selection of its text).
  for (QLineEdit *box : panel_->widgets().valueBoxes)
    box->setContextMenuPolicy(Qt::NoContextMenu);
  connect(panel, &QWidget::customContextMenuRequested, this, [this, panel, copyFrame](QPoint at) {
    // Until the first decode the panel shows no frame.
    copyFrame->setEnabled(panel_->model().showsAFrame());
    panelMenu_->popup(panel->mapToGlobal(at));
  });

  QChartView *view = chart_->view();
  chartMenu_ = new QMenu(this);
  chartMenu_->setObjectName(QStringLiteral("MSChart1Menu"));
  QAction *copyRows = chartMenu_->addAction(QStringLiteral("Copy rows"));
  copyRows->setObjectName(QStringLiteral("CopyChartRows"));
  connect(copyRows, &QAction::triggered, this, &MainWindow::copyChartRows);
  chartMenu_->addSeparator();
  QAction *png = chartMenu_->addAction(QStringLiteral("Save chart as PNG…"));
  png->setObjectName(QStringLiteral("SaveChartPng"));
  connect(png, &QAction::triggered, this, [this] { onSaveChartPicture(PictureFormat::Png); });
  QAction *svg = chartMenu_->addAction(QStringLiteral("Save chart as SVG…"));
  svg->setObjectName(QStringLiteral("SaveChartSvg"));
  connect(svg, &QAction::triggered, this, [this] { onSaveChartPicture(PictureFormat::Svg); });
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the point in its viewport's coordinates.
  connect(view, &QWidget::customContextMenuRequested, this, [this, view, copyRows](QPoint at) {
    bool anyValue = false;
    for (int row = 1; row <= chart_->rowCount() && !anyValue; ++row)
      anyValue = chart_->data(row).has_value();
    copyRows->setEnabled(anyValue);
    chartMenu_->popup(view->viewport()->mapToGlobal(at));
  });
}

void MainWindow::keepRecoveryIn(const QString &folder) {
  const RecoveryStart start = claimRecoveryFile(recovery_, folder);
  switch (start.claim) {
  case RecoveryClaim::Claimed:
    earlierText_ = start.earlierText;
    recoverAction_->setEnabled(earlierText_.has_value());
    if (earlierText_)
      statusLine_->setText(recoveryHint());
    break;
  case RecoveryClaim::HeldElsewhere:
    statusLine_->setText(
        QStringLiteral("Another window keeps the recovery file; this window's text is not kept"));
    break;
  case RecoveryClaim::Unavailable:
    statusLine_->setText(
        QStringLiteral("The text cannot be kept for recovery: %1").arg(start.reason));
    break;
  }
}

void MainWindow::recoverText() {
  if (!earlierText_)
    return;
  inputBox_->replaceWholeText(*earlierText_);
  adoptRecoveryFile(recovery_);
  earlierText_.reset();
  recoverAction_->setEnabled(false);
  if (statusLine_->text() == recoveryHint())
    statusLine_->clear();
}

void MainWindow::onTextChangedForRecovery() {
  // Runs on every keystroke: no more than a look at two flags and the timer.
  if (recovery_.path.isEmpty())
    return;
  const QTextDocument *document = inputBox_->document();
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

void MainWindow::writeRecoveryFile() {
  recoveryTimer_->stop();
  const FileOutcome outcome = keepForRecovery(recovery_, inputBox_->toPlainText());
  if (!outcome.written) {
    statusLine_->setText(
        QStringLiteral("The text could not be kept for recovery: %1").arg(outcome.reason));
  }
}

void MainWindow::rememberTextFile(const QString &path) {
  textFile_ = QFileInfo(path).absoluteFilePath();
  setWindowTitle(QFileInfo(textFile_).fileName() + QStringLiteral(" - ") + programTitle_);
  // The text is now that of the file: unmodified until the next edit, and an
  // undo back to it counts as unmodified again.
  inputBox_->document()->setModified(false);
  recoveryTimer_->stop();
  dropRecoveryFile(recovery_);
}

bool MainWindow::saveTextTo(const QString &path) {
  const FileOutcome outcome = writeTextFile(path, inputBox_->toPlainText());
  if (!outcome.written) {
    showFileProblem(
        "TextNotSaved",
        QStringLiteral("Cannot save the text to \"%1\": %2").arg(shownPath(path), outcome.reason));
    return false;
  }
  rememberTextFile(path);
  statusLine_->setText(shownPath(path) + QStringLiteral(" saved"));
  statusLine_->setToolTip(QString());
  return true;
}

bool MainWindow::exportCsvTo(const QString &path) {
  const CsvExportOutcome outcome = exportCsv(inputBox_->toPlainText(), path);
  if (!outcome.file.written) {
    showFileProblem("CsvNotExported", QStringLiteral("Cannot write the CSV file \"%1\": %2")
                                          .arg(shownPath(path), outcome.file.reason));
    return false;
  }
  const StreamTotals &totals = outcome.totals;
  statusLine_->setText(QStringLiteral("%1 saved: %2 S1, %3 S2 and %4 H frames")
                           .arg(shownPath(path))
                           .arg(totals.framesOf(FrameKind::S1))
                           .arg(totals.framesOf(FrameKind::S2))
                           .arg(totals.framesOf(FrameKind::H)));
  statusLine_->setToolTip(QString());
  return true;
}

bool MainWindow::saveChartPictureTo(const QString &path, PictureFormat format) {
  const FileOutcome outcome =
      saveChartPicture(*panel_->widgets().chartFrame, *chart_->view(), path, format);
  if (!outcome.written) {
    showFileProblem(
        "ChartNotSaved",
        QStringLiteral("Cannot save the chart to \"%1\": %2").arg(shownPath(path), outcome.reason));
    return false;
  }
  statusLine_->setText(shownPath(path) + QStringLiteral(" saved"));
  statusLine_->setToolTip(QString());
  return true;
}

void MainWindow::onMenuFileSave() {
  if (textFile_.isEmpty())
    onMenuFileSaveAs();
  else
    saveTextTo(textFile_);
}

void MainWindow::onMenuFileSaveAs() {
  askForFileToWrite("SaveTextDialog", QStringLiteral("Save text as"), textFile_,
                    QStringLiteral("Text files (*.txt *.log);;All files (*)"), QString(),
                    [this](const QString &path) { saveTextTo(path); });
}

void MainWindow::onMenuFileExportCsv() {
  const QString name =
      textFile_.isEmpty() ? QStringLiteral("telemetry") : QFileInfo(textFile_).completeBaseName();
  askForFileToWrite("ExportCsvDialog", QStringLiteral("Export CSV"),
                    besideTextFile(name + QStringLiteral(".csv")),
                    QStringLiteral("CSV files (*.csv);;All files (*)"), QStringLiteral("csv"),
                    [this](const QString &path) { exportCsvTo(path); });
}

void MainWindow::onSaveChartPicture(PictureFormat format) {
  struct Choice {
    const char *dialog;
    QString caption, suffix, filter;
  };
  const Choice choice = format == PictureFormat::Png
                            ? Choice{"SaveChartPngDialog", QStringLiteral("Save chart as PNG"),
                                     QStringLiteral("png"), QStringLiteral("PNG images (*.png)")}
                            : Choice{"SaveChartSvgDialog", QStringLiteral("Save chart as SVG"),
                                     QStringLiteral("svg"), QStringLiteral("SVG drawings (*.svg)")};
  const QString name = chartedCaption(panel_->widgets().chartFrame->title()) + '.' + choice.suffix;
  askForFileToWrite(choice.dialog, choice.caption, besideTextFile(name), choice.filter,
                    choice.suffix,
                    [this, format](const QString &path) { saveChartPictureTo(path, format); });
}

void MainWindow::copyFrame() { QGuiApplication::clipboard()->setText(frameTable(panel_->model())); }

void MainWindow::copyChartRows() {
  QGuiApplication::clipboard()->setText(
      chartRowsTable(*chart_, panel_->widgets().chartFrame->title(), displayLocale()));
}

void MainWindow::askForFileToWrite(const char *name, const QString &caption,
                                   const QString &suggested, const QString &filter,
                                   const QString &suffix,
                                   std::function<void(const QString &)> then) {
  auto *dialog = new QFileDialog(this, caption, QString(), filter);
  dialog->setObjectName(QLatin1String(name));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(suffix);
  if (!suggested.isEmpty())
    dialog->selectFile(suggested);
  connect(dialog, &QFileDialog::fileSelected, this, std::move(then));
  dialog->open();
}

void MainWindow::showFileProblem(const char *name, const QString &text) {
  auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box->setObjectName(QLatin1String(name));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

QString MainWindow::besideTextFile(const QString &name) const {
  return textFile_.isEmpty() ? name : QFileInfo(textFile_).dir().filePath(name);
}

} // namespace quendal
