#pragma once

// Keeping and sharing the copy, the main window's File entries and context
// menus that do it:
//
//   "Recover last text" (MenuFileRecover)  an earlier run's text back, as one
//                                          edit that Ctrl+Z takes back;
//   "Save" (MenuFileSave, Ctrl+S)          the text file again, or as Save as;
//   "Save text as…" (MenuFileSaveAs)       the text as UTF-8 with LF;
//   "Export CSV…" (MenuFileExportCsv)      what quendal-decode writes, one row
//                                          per value or (chosen by the
//                                          dialog's filter) one per frame;
//   the channel panel's menu (Frame2Menu)  "Copy frame" (CopyFrame);
//   the chart's menu (MSChart1Menu)        "Copy rows" (CopyChartRows),
//                                          "Save chart as PNG…/SVG…"
//                                          (SaveChartPng, SaveChartSvg).
//
// The work lies in files/file_writing (all or nothing), recovery_file,
// csv_export, copy_tables and chart_pictures; this object asks for files in
// window-modal dialogs (SaveTextDialog, ExportCsvDialog, SaveChartPngDialog,
// SaveChartSvgDialog) and tells the outcome: the status line (Text7) on
// success, a message box (TextNotSaved, CsvNotExported, ChartNotSaved) with
// the file and the reason otherwise.
//
// The recovery file follows the text: the input box's textChanged and its
// document's modificationChanged start the single-shot RecoveryTimer when the
// text is modified and not empty, unless it runs already (so the file is
// written at most every kRecoveryDelayMs while the operator types); an empty
// or unmodified text stops it and drops the file; its timeout writes it.

#include "csv/csv_output.h"
#include "ui/core/recovery_file.h"
#include "ui/keeping/chart_pictures.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QLineEdit;
class QMainWindow;
class QMenu;
class QTimer;

namespace quendal {

class ChannelPanel;
class InputBox;

class KeepAndShare : public QObject {
  Q_OBJECT

public:
  // Puts the entries into `file` before `exit`, and the context menus on the
  // panel's frame (Frame2) and the chart. `window` names the program in its
  // title as it does now; the title then names the text file too. All the
  // arguments must outlive this object.
  KeepAndShare(QMainWindow &window, QMenu &file, QAction &exit, InputBox &inputBox,
               QLineEdit &statusLine, ChannelPanel &panel);
  // What was typed since the recovery file was last written is written too
  // (keepTextForRecoveryNow).
  ~KeepAndShare() override;

  // The text file that "Save" writes: the last file opened or saved; empty
  // until there is one.
  const QString &textFile() const { return textFile_; }

  // Whether the text is saved nowhere: not empty, and edited since the text
  // file was opened or saved, or never saved at all. With a text file the
  // title then shows "[*]" as "*".
  bool hasUnsavedChanges() const;

  // What "Save" does (the text file again, or Save as when there is none);
  // `then` runs once the text is written, not when the save failed or the
  // file dialog was cancelled.
  void saveThen(std::function<void()> then);

  // The text now is that of the file at `path` (opened, or just saved): it
  // becomes the text file, named in the title; the document and the window
  // count as unmodified; the recovery file goes.
  void rememberTextFile(const QString &path);

  // Writes the text of Text8 to `path` (writeTextFile: UTF-8, LF line ends,
  // all or nothing). Written: `path` becomes the text file, named in the
  // title; the recovery file goes; the status line says so; true. Not
  // written: a message box names the file and the reason; the text, the text
  // file and the recovery file stay; false. The recovery file and its lock
  // are never written (also by way of ".." or a link): a message says so.
  bool saveTextTo(const QString &path);
  // Writes the CSV of the text to `path` in `format` as quendal-decode writes
  // it for the same text (exportCsv): every frame, also past the 100 the
  // window keeps. The status line names the file and the frames; a message
  // box says why a file was not written; the result says whether it was.
  bool exportCsvTo(const QString &path, CsvFormat format = CsvFormat::Long);
  // Saves a picture of the chart (MSChart1) under the caption of its frame
  // (Frame1) to `path` (saveChartPicture); reports as exportCsvTo.
  bool saveChartPictureTo(const QString &path, PictureFormat format);

  // Keeps the text for recovery in `folder` (the program passes the user's
  // data folder at start; without this call the window keeps no recovery
  // file). Claims the recovery file there (claimRecoveryFile); when an earlier
  // run left text in it, "Recover last text" is enabled and the status line
  // says so, also when this window cannot keep its own text there. The status line also says when
  // another window keeps the file, the folder cannot be used, or what lies there is not read ("The
  // recovery file is not read: it is a FIFO …"). Call once, before the text first changes.
  void keepRecoveryIn(const QString &folder);

  // Writes the recovery file now when the text has changed since it was last
  // written (the recovery timer runs), as the timer would; else nothing.
  void keepTextForRecoveryNow();

  // "Recover last text": replaces the whole text with the earlier run's text
  // as one undoable edit; the entry is then disabled. Without such a text,
  // nothing happens.
  void recoverText();

private:
  void createFileEntries(QMenu &file, QAction &exit);
  void createPanelMenu();
  void createChartMenu();
  void onTextChangedForRecovery();
  void writeRecoveryFile();
  void save();
  void saveAs();
  void saveAsThen(std::function<void()> then);
  // Tells on the status line that the text could not be kept for recovery,
  // or takes that message back once it could.
  void showRecoveryOutcome(const FileOutcome &outcome);
  void exportCsv();
  void saveChartPicture(PictureFormat format);
  void copyFrame();
  void copyChartRows();
  // Asks for a file to write in a window-modal file dialog named `name`,
  // starting at `suggested`; `then` runs with the chosen path and the name
  // filter chosen with it.
  void askForFileToWrite(const char *name, const QString &caption, const QString &suggested,
                         const QString &filter, const QString &suffix,
                         std::function<void(const QString &path, const QString &filter)> then);
  void showFileProblem(const char *name, const QString &text);
  // Why `path` may not be written by a save or an export (it is the recovery
  // file or its lock); empty when it may.
  QString refusalToWrite(const QString &path) const;
  QString besideTextFile(const QString &name) const;
  // The title names the text file, "[*]" marking edits not saved to it.
  void showTextFileInTitle();

  QMainWindow &window_;
  InputBox &inputBox_;
  QLineEdit &statusLine_;
  ChannelPanel &panel_;
  // The window's title without a file name.
  QString programTitle_;
  QString textFile_;
  RecoveryFile recovery_;
  // The text an earlier run left in the recovery file, until recovered.
  std::optional<QString> earlierText_;
  // The text file the earlier text belonged to; empty when none.
  QString earlierTextFile_;
  // What the status line said when the recovery file could not be written.
  QString keepFailure_;
  QTimer *recoveryTimer_ = nullptr;  // RecoveryTimer
  QAction *recoverAction_ = nullptr; // MenuFileRecover
  QMenu *panelMenu_ = nullptr;       // Frame2Menu
  QMenu *chartMenu_ = nullptr;       // MSChart1Menu
};

} // namespace quendal
