// The Listen menu: Morse audio from a file or a sound input decoded into the
// end of Text8 line by line, the user's cursor kept, and the messages when
// there is nothing to listen to. Sound inputs are generated samples delivered
// as QAudioSource delivers them.

#include "archive/archive.h"
#include "cw/audio_reader.h"
#include "cw/cw_decoder.h"
#include "decoder/time_line.h"
#include "tests/cw_support/audio_file_writer.h"
#include "tests/cw_support/cw_signal.h"
#include "tests/cw_support/sample_recording.h"
#include "ui/archive/archive_keeping.h"
#include "ui/input/input_box.h"
#include "ui/keeping/keep_and_share.h"
#include "ui/listening/listen_indicator.h"
#include "ui/listening/listen_menu.h"
#include "ui/panel/channel_chart.h"
#include "ui/panel/channel_panel.h"
#include "ui/window/main_window.h"

#include "tests/ui/widget_test_support.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace quendal;
using namespace quendal::testing;

namespace {

const std::string kTwoLines = "S1 80 FF 00 7F\nS2 6A 5C 41 B2\n";

// The text without its time lines ("@ 2026-12-14T10:22:03Z"), which live
// listening writes from the clock.
QString withoutTimeLines(QString text) {
  static const QRegularExpression timeLine(QStringLiteral("(^|\n)@ [^\n]*\n"));
  text.replace(timeLine, QStringLiteral("\\1"));
  return text;
}

CwSignalSettings testSignal(int sampleRate = 8000) {
  CwSignalSettings settings;
  settings.sampleRate = sampleRate;
  settings.wordsPerMinute = 30;
  settings.snrDb = 20;
  settings.leadSeconds = 0.5;
  settings.tailSeconds = 0.5;
  settings.lineGapDits = 30;
  return settings;
}

// Beacon-like lines "S1 80 FF 00 <nn>", each different.
std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += QStringLiteral("S1 80 FF 00 %1\n").arg(i + 10).toStdString();
  return text;
}

// Bytes of `samples` in `format`: the signal on the first channel, its
// negative on the others.
QByteArray encode(const std::vector<float> &samples, const QAudioFormat &format) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(samples.size()) * format.bytesPerFrame());
  for (const float x : samples) {
    for (int channel = 0; channel < format.channelCount(); ++channel) {
      const float v = channel == 0 ? x : -x;
      char sample[4];
      switch (format.sampleFormat()) {
      case QAudioFormat::Int16: {
        const auto s = static_cast<qint16>(std::lround(v * 32767));
        std::memcpy(sample, &s, 2);
        break;
      }
      case QAudioFormat::Float: std::memcpy(sample, &v, 4); break;
      default: return {};
      }
      bytes.append(sample, format.bytesPerSample());
    }
  }
  return bytes;
}

// A sound input of generated samples: every 10 ms it offers the next 200 ms
// of audio and says readyRead, as QAudioSource's pull mode does.
class GeneratedInput : public QIODevice {
public:
  GeneratedInput(QByteArray bytes, int bytesPer200Ms)
      : bytes_(std::move(bytes)), step_(bytesPer200Ms) {
    open(QIODevice::ReadOnly);
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      released_ = std::min(released_ + step_, bytes_.size());
      emit readyRead();
      if (released_ == bytes_.size())
        timer_.stop();
    });
    timer_.start();
  }
  bool isSequential() const override { return true; }
  bool allDelivered() const { return read_ == bytes_.size(); }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const qint64 n = std::min(maxSize, released_ - read_);
    std::memcpy(data, bytes_.constData() + read_, static_cast<std::size_t>(n));
    read_ += n;
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }
  qint64 bytesAvailable() const override { return released_ - read_ + QIODevice::bytesAvailable(); }

private:
  QByteArray bytes_;
  qsizetype step_;
  qsizetype released_ = 0;
  qsizetype read_ = 0;
  QTimer timer_;
};

// `tailSeconds` of silence follow the last line; with none, the last line
// is still being decoded when the input has given everything.
class GeneratedSource : public LiveSource {
public:
  GeneratedSource(const std::string &text, const QAudioFormat &format, double tailSeconds = 0.5)
      : format_(format),
        input_(std::make_unique<GeneratedInput>(
            encode(generateCwSignal(text, withTail(testSignal(format.sampleRate()), tailSeconds)),
                   format),
            format.bytesForDuration(200'000))) {}
  QIODevice *device() const override { return input_.get(); }
  QAudioFormat format() const override { return format_; }
  bool allDelivered() const { return input_ == nullptr || input_->allDelivered(); }
  void disappear() { emit failed(QStringLiteral("the sound input \"Generated\" is gone")); }
  // As a sound server's stream that fails: the input's device is destroyed
  // first, then the failure is told.
  void breakDown() {
    input_.reset();
    emit failed(QStringLiteral("the sound input failed"));
  }

private:
  static CwSignalSettings withTail(CwSignalSettings settings, double tailSeconds) {
    settings.tailSeconds = tailSeconds;
    return settings;
  }
  QAudioFormat format_;
  std::unique_ptr<GeneratedInput> input_;
};

QAudioFormat audioFormat(int rate, int channels, QAudioFormat::SampleFormat sampleFormat) {
  QAudioFormat format;
  format.setSampleRate(rate);
  format.setChannelCount(channels);
  format.setSampleFormat(sampleFormat);
  return format;
}

} // namespace

class ListenTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void audioFileEndsWithItsLinesInTheInputBox();
  void recordingWithItsStartInItsNameDatesItsLines();
  void listenedLinesGoIntoTheArchiveAsTheyAreDecoded();
  void doubtfulCharactersComeAsStarsAndAreFlagged();
  void stripFitsTheWindowAndTheLastOutcomeGoes();
  void decodedLineGrowsInTheStripFirst();
  void lineInProgressKeepsItsNewestCharactersInView();
  void whatIsReadButNotDecidedShowsDimmedAfterTheLine();
  void waterfallHasAScaleAndMarksTheTone();
  void readoutTellsWhatTheDecoderKnows_data();
  void readoutTellsWhatTheDecoderKnows();
  void listenedLinesFollowTheNewestFrame_data();
  void listenedLinesFollowTheNewestFrame();
  void appendedLinesKeepTheUsersCursor_data();
  void appendedLinesKeepTheUsersCursor();
  void soundInputDecodesIntoTheInputBox_data();
  void soundInputDecodesIntoTheInputBox();
  void noInputDeviceSaysSo_data();
  void noInputDeviceSaysSo();
  void deviceMenuFollowsInputsWhileOpen();
  void fileThatIsNoAudioSaysWhy_data();
  void fileThatIsNoAudioSaysWhy();
  void onlyRegularFilesAreListenedTo();
  void cutRecordingStopsWithTheReason_data();
  void cutRecordingStopsWithTheReason();
  void stoppingAFileKeepsItsLines();
  void endingTheWindowKeepsTheLineBeingDecoded_data();
  void endingTheWindowKeepsTheLineBeingDecoded();
  void closingTheWindowWhileListeningStops_data();
  void closingTheWindowWhileListeningStops();

private:
  InputBox *inputBox() const { return child<InputBox>(*window_, "Text8"); }
  QAction *action(const char *name) const { return window_->findChild<QAction *>(name); }
  ListenMenu &menu() const { return window_->listenMenu(); }
  QMessageBox *messageBox(const char *name) const {
    return window_->findChild<QMessageBox *>(name);
  }
  QString writeWav(const QString &name, const std::string &text,
                   const CwSignalSettings &settings = testSignal()) {
    const QString path = dir_.filePath(name);
    const std::string error =
        writeAudioFile(path.toStdString(), generateCwSignal(text, settings), settings.sampleRate, 1,
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return error.empty() ? path : QString();
  }
  // Waits until the listening has ended.
  bool listeningEnds(int milliseconds = 60'000) {
    return QTest::qWaitFor([&] { return !menu().isListening(); }, milliseconds);
  }

  std::unique_ptr<MainWindow> window_;
  QTemporaryDir dir_;
  GeneratedSource *liveSource_ = nullptr;
};

void ListenTest::init() {
  window_ = std::make_unique<MainWindow>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void ListenTest::cleanup() { window_.reset(); }

void ListenTest::audioFileEndsWithItsLinesInTheInputBox() {
  const QString path = writeWav(QStringLiteral("two-lines.wav"), kTwoLines);
  QVERIFY(!path.isEmpty());
  // The operator has typed a note and left the cursor at its end.
  QTest::keyClicks(inputBox(), QStringLiteral("pass 5 march"));
  const int typedEnd = inputBox()->textCursor().position();
  const QRect stripless = window_->geometry();
  const QRect clientPlace = window_->centralWidget()->geometry();

  QVERIFY(menu().listenToFile(path));
  QVERIFY(menu().strip()->isVisible());
  QCOMPARE(window_->centralWidget()->geometry(), clientPlace);
  QVERIFY(window_->height() > stripless.height());
  QVERIFY(listeningEnds());

  QCOMPARE(inputBox()->toPlainText(),
           QStringLiteral("pass 5 march\n") + QString::fromStdString(kTwoLines));
  QCOMPARE(inputBox()->textCursor().position(), typedEnd);
  // The decode followed: the gutter tags the frames, the counter counts them.
  QCOMPARE(inputBox()->lineTagText(1), QStringLiteral("S1 1"));
  QCOMPARE(inputBox()->lineTagText(2), QStringLiteral("S2 1"));
  QCOMPARE(child<QLineEdit>(*window_, "Text7")->text(),
           QStringLiteral("Listened to two-lines.wav: 2 lines decoded"));
  QVERIFY(!menu().strip()->isVisible());
  QTRY_COMPARE(window_->height(), stripless.height());
  // Each line is one undo step.
  inputBox()->undo();
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("pass 5 march\nS1 80 FF 00 7F\n"));
}

void ListenTest::recordingWithItsStartInItsNameDatesItsLines() {
  // kTwoLines' first line starts half a second into the recording.
  const QString dated = writeWav(QStringLiteral("gqrx_20261214_102203_145825000.wav"), kTwoLines);
  QVERIFY(menu().listenToFile(dated));
  QVERIFY(listeningEnds());
  const QStringList lines = inputBox()->toPlainText().split(u'\n');
  QCOMPARE(lines.size(), 5);
  QCOMPARE(lines[0], QStringLiteral("@ 2026-12-14T10:22:03Z"));
  QCOMPARE(lines[1], QStringLiteral("S1 80 FF 00 7F"));
  QVERIFY(lines[2] > QStringLiteral("@ 2026-12-14T10:22:05Z"));
  QVERIFY(lines[2] < QStringLiteral("@ 2026-12-14T10:22:30Z"));
  QCOMPARE(lines[3], QStringLiteral("S2 6A 5C 41 B2"));
  // The time lines are no frames, and the copy assistant keeps quiet.
  QCOMPARE(inputBox()->lineTagText(0), QString());
  QCOMPARE(inputBox()->lineTagText(1), QStringLiteral("S1 1"));
  QCOMPARE(inputBox()->lineTagText(3), QStringLiteral("S2 1"));

  inputBox()->clear();
  const QString impossible = writeWav(QStringLiteral("pass_2026-13-45T10-22-03.wav"), kTwoLines);
  QVERIFY(menu().listenToFile(impossible));
  QCOMPARE(child<QLineEdit>(*window_, "Text7")->text(),
           QStringLiteral("The lines of %1 are not dated: its name's date and time, "
                          "2026-13-45T10-22-03, cannot be a time of 2000-2099")
               .arg(QDir::toNativeSeparators(impossible)));
  QVERIFY(listeningEnds());
  QCOMPARE(inputBox()->toPlainText(), QString::fromStdString(kTwoLines));
}

void ListenTest::listenedLinesGoIntoTheArchiveAsTheyAreDecoded() {
  window_->archiveKeeping().keepArchiveIn(dir_.path());
  const QString dated = writeWav(QStringLiteral("gqrx_20261214_102203_145825000.wav"), kTwoLines);
  QVERIFY(menu().listenToFile(dated));
  QVERIFY(listeningEnds());
  // The same recording again adds nothing.
  QVERIFY(menu().listenToFile(dated));
  QVERIFY(listeningEnds());
  archive::Archive archive;
  QVERIFY(archive
              .open(dir_.filePath(QStringLiteral("archive.sqlite")).toStdString(),
                    archive::Archive::Mode::ReadOnly)
              .ok);
  std::vector<archive::StoredFrame> frames;
  QVERIFY(archive.page({}, 0, 10, frames).ok);
  QCOMPARE(frames.size(), std::size_t{2});
  QCOMPARE(frames[0].time, std::optional<UtcSeconds>(1797243723)); // 2026-12-14T10:22:03Z
  QCOMPARE(frames[0].line, std::string("S1 80 FF 00 7F"));
  QCOMPARE(frames[0].sourceKind, archive::SourceKind::Recording);
  QCOMPARE(frames[0].sourceName, std::string("gqrx_20261214_102203_145825000.wav"));
  QCOMPARE(frames[1].kind, FrameKind::S2);
}

void ListenTest::doubtfulCharactersComeAsStarsAndAreFlagged() {
  // Below the noise some characters are coin tosses: the input box gets '*'
  // for them, not the decoder's guess, and the copy assistant flags their
  // lines.
  CwSignalSettings weak;
  weak.snrDb = -13;
  weak.seed = 5;
  const std::string sent = "S1 80 FF 00 7F\nS2 6A 5C 41 B2\nS1 80 FF 00 7F\nS2 6A 5C 41 B2\n";
  const QString path = writeWav(QStringLiteral("weak.wav"), sent, weak);
  QVERIFY(!path.isEmpty());
  // What the decoder makes of the file's samples, as the window reads them.
  cw::AudioReader reader;
  QVERIFY(reader.openFile(path.toStdString()));
  cw::CwDecoder decoder(reader.sampleRate());
  std::vector<float> block(4096);
  for (std::size_t got; (got = reader.read(block, 0)) > 0;)
    decoder.feed(std::span<const float>(block.data(), got));
  decoder.finish();
  cw::CwOutput guessed = decoder.take();
  QVERIFY(!guessed.doubtful.empty());
  cw::CwOutput starred = guessed;
  cw::starDoubtful(starred);

  QVERIFY(menu().listenToFile(path));
  QVERIFY(listeningEnds());
  QCOMPARE(inputBox()->toPlainText(), QString::fromStdString(starred.text));
  // Every S1 or S2 line with a star is flagged, also one whose start is the
  // star ("the start of this line was not heard").
  const QStringList lines = inputBox()->toPlainText().split(u'\n');
  int flagged = 0;
  for (int line = 0; line < lines.size(); ++line) {
    const QString &text = lines.at(line);
    if (text.contains(u'*') &&
        (text.startsWith(u"S1") || text.startsWith(u"S2") || text.startsWith(u'*'))) {
      QVERIFY2(inputBox()->lineTagText(line).startsWith(QStringLiteral("⚠")), qPrintable(text));
      ++flagged;
    }
  }
  QVERIFY(flagged > 0);
}

void ListenTest::stripFitsTheWindowAndTheLastOutcomeGoes() {
  // A long input name and a full readout are wider than the window.
  const QString device =
      QStringLiteral("Generated input of the roof aerial's receiver, analogue stereo line in");
  menu().setLiveInputs({[&] {
                          return std::vector<InputDevice>{{"gen", device, true}};
                        },
                        [&](const InputDevice &, QString &) -> std::unique_ptr<LiveSource> {
                          return std::make_unique<GeneratedSource>(
                              kTwoLines, audioFormat(8000, 1, QAudioFormat::Int16));
                        }});
  const QRect stripless = window_->geometry();
  auto *statusLine = child<QLineEdit>(*window_, "Text7");
  for (int listening = 1; listening <= 2; ++listening) {
    action("MenuListenLive")->trigger();
    QVERIFY(menu().isListening());
    // The outcome of the last listening goes once the next one starts.
    QCOMPARE(statusLine->text(), QString());
    SignalSnapshot loud;
    loud.levelDb = -23;
    loud.estimates.toneFound = true;
    loud.estimates.toneHz = 702;
    loud.estimates.wordsPerMinute = 25;
    loud.estimates.snrDb = 9.6;
    menu().indicator()->showSignal(loud);
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY(window_->height() > stripless.height());
    QCOMPARE(window_->width(), stripless.width());
    // The readout has the room its text needs; the input's name is what is cut.
    const QLabel *readout = child<QLabel>(*window_, "ListenReadout");
    QVERIFY(readout->width() >= readout->fontMetrics().horizontalAdvance(readout->text()));
    // Every part of the strip lies inside the window; the labels keep their
    // whole text.
    for (const QWidget *part : menu().indicator()->findChildren<QWidget *>()) {
      const QRect place(part->mapTo(window_.get(), QPoint(0, 0)), part->size());
      QVERIFY2(window_->rect().contains(place), qPrintable(part->objectName()));
    }
    QCOMPARE(child<QLabel>(*window_, "ListenSource")->text(),
             QStringLiteral("Sound card: ") + device);

    action("MenuListenLive")->trigger();
    QVERIFY(listeningEnds());
    QVERIFY2(statusLine->text().startsWith(QStringLiteral("Stopped listening to Sound card: ")),
             qPrintable(statusLine->text()));
    QTRY_COMPARE(window_->geometry(), stripless);
  }
  // A message of something else stays when a listening starts.
  statusLine->setText(QStringLiteral("/tmp/shot.bmp saved"));
  action("MenuListenLive")->trigger();
  QCOMPARE(statusLine->text(), QStringLiteral("/tmp/shot.bmp saved"));
  action("MenuListenLive")->trigger();
  QVERIFY(listeningEnds());
}

// The sample recording: the strip shows each line as the decoder decides its
// characters, before the whole line goes into the text; nothing is left in
// it once the listening ended.
void ListenTest::decodedLineGrowsInTheStripFirst() {
  const QLabel *shown = child<QLabel>(*window_, "LineInProgress");
  // What the listening handed over, in order, and what the strip showed then.
  struct Heard {
    bool finished;
    QString line;
    QString tentative;
    QString stripShows;
  };
  std::vector<Heard> heard;
  {
    QObject listener;
    connect(&menu().listening(), &Listening::lineGrowing, &listener,
            [&](const QString &line, const QString &tentative) {
              heard.push_back({false, line, tentative, shown->text()});
            });
    connect(&menu().listening(), &Listening::lineDecoded, &listener, [&](const QString &line) {
      heard.push_back({true, line, {}, {}});
    });
    QVERIFY(menu().listenToFile(QStringLiteral(QUENDAL_CW_SAMPLE)));
    QVERIFY(menu().strip()->isVisible());
    QVERIFY(listeningEnds());
  }
  QCOMPARE(shown->text(), QString());

  QStringList finished;
  QStringList grown; // since the last finished line
  for (const Heard &h : heard) {
    if (!h.finished) {
      // What is read but not decided follows the decided part, up to the
      // line's end.
      QCOMPARE(h.stripShows, h.line + h.tentative);
      QVERIFY(!h.tentative.contains('\n'));
      grown << h.line;
      continue;
    }
    const bool sawItGrow = std::any_of(grown.begin(), grown.end(), [&](const QString &part) {
      return !part.isEmpty() && part.size() < h.line.size() && h.line.startsWith(part);
    });
    QVERIFY2(sawItGrow, qPrintable(h.line + QStringLiteral(" after: ") + grown.join('|')));
    finished << h.line;
    grown.clear();
  }
  const QString sent = QString::fromUtf8(kSampleRecordingText.data(),
                                         static_cast<qsizetype>(kSampleRecordingText.size()));
  QCOMPARE(finished.join('\n') + '\n', sent);
  QCOMPARE(inputBox()->toPlainText(), sent);
}

// A line longer than the strip shows its end: its newest characters are in
// view, its first ones are cut (stripFitsTheWindowAndTheLastOutcomeGoes
// keeps the label inside the window's width).
void ListenTest::lineInProgressKeepsItsNewestCharactersInView() {
  menu().indicator()->startShowing(QStringLiteral("pass.wav"));
  menu().strip()->show();
  QLabel *shown = child<QLabel>(*window_, "LineInProgress");
  QTRY_VERIFY(shown->isVisible() && shown->width() > 0);
  const QString line = QString::fromStdString(numberedLines(20)).replace('\n', ' ').trimmed();
  QVERIFY(shown->fontMetrics().horizontalAdvance(line) > window_->width());
  const auto picture = [&](const QString &text) {
    emit menu().listening().lineGrowing(text, QString());
    return shown->grab().toImage();
  };

  const QImage whole = picture(line);
  QCOMPARE(shown->text(), line);
  // Another last character shows; another first one does not.
  QVERIFY(picture(QString(line).replace(line.size() - 1, 1, QLatin1Char('Z'))) != whole);
  QVERIFY(picture(QString(line).replace(0, 1, QLatin1Char('Z'))) == whole);
}

// The decoder's reading that it has not decided yet follows the decided
// part of the line, fainter: the same text with its last characters not
// decided shows the decided part as before and the rest in weaker ink.
void ListenTest::whatIsReadButNotDecidedShowsDimmedAfterTheLine() {
  menu().indicator()->startShowing(QStringLiteral("pass.wav"));
  menu().strip()->show();
  QLabel *shown = child<QLabel>(*window_, "LineInProgress");
  QTRY_VERIFY(shown->isVisible() && shown->width() > 0);
  const auto picture = [&](const QString &line, const QString &tentative) {
    emit menu().listening().lineGrowing(line, tentative);
    return shown->grab().toImage();
  };
  const QString decided = QStringLiteral("S1 80 FF");
  const int split = shown->contentsRect().left() + shown->fontMetrics().horizontalAdvance(decided);
  const QImage allDecided = picture(decided + QStringLiteral(" 00"), {});
  const QImage partly = picture(decided, QStringLiteral(" 00"));
  QCOMPARE(shown->text(), decided + QStringLiteral(" 00"));
  const QImage blank = picture({}, {});
  const auto part = [](const QImage &image, int from, int to) {
    return image.copy(from, 0, to - from, image.height());
  };
  // How far the strongest ink of a part stands from the strip's background.
  const QColor background = blank.pixelColor(0, 0);
  const auto ink = [&](const QImage &image) {
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        strongest = std::max(strongest, std::abs(c.red() - background.red()) +
                                            std::abs(c.green() - background.green()) +
                                            std::abs(c.blue() - background.blue()));
      }
    return strongest;
  };
  const int settledInk = ink(part(allDecided, 0, split));
  QVERIFY(settledInk > 0);
  QCOMPARE(ink(part(partly, 0, split)), settledInk);
  QCOMPARE(ink(part(allDecided, split, allDecided.width())), settledInk);
  const int tentativeInk = ink(part(partly, split, partly.width()));
  QVERIFY2(tentativeInk > 0 && tentativeInk < settledInk * 4 / 5,
           qPrintable(QStringLiteral("%1 against %2").arg(tentativeInk).arg(settledInk)));
}

// Read from the picture the waterfall draws, as the operator sees it.
void ListenTest::waterfallHasAScaleAndMarksTheTone() {
  ListenIndicator indicator;
  indicator.startShowing(QStringLiteral("Sound card: Rig"));
  indicator.resize(indicator.sizeHint());
  ListenWaterfall *waterfall = indicator.waterfall();
  const QColor quiet = waterfall->colourAt(0, 0);
  const auto shot = [&](std::optional<double> toneHz) {
    SignalSnapshot snapshot;
    snapshot.spectrumDb.fill(-200); // quiet everywhere: only the mark differs
    snapshot.estimates.toneFound = toneHz.has_value();
    snapshot.estimates.toneHz = toneHz.value_or(0);
    indicator.showSignal(snapshot);
    return waterfall->grab().toImage();
  };
  const QImage plain = shot(std::nullopt);

  // The picture: the quiet colour's span in the middle column, and where it
  // starts and ends in the middle row.
  const int middle = plain.width() / 2;
  int rows = 0;
  for (int y = 0; y < plain.height(); ++y)
    rows += plain.pixelColor(middle, y) == quiet;
  int left = middle;
  while (left > 0 && plain.pixelColor(left - 1, plain.height() / 2) == quiet)
    --left;
  int right = middle;
  while (right + 1 < plain.width() && plain.pixelColor(right + 1, plain.height() / 2) == quiet)
    ++right;
  // Tall enough to see a tone move: 100 Hz of the 200-3000 Hz are two rows.
  QVERIFY2(rows * 100 / 2800 >= 2, qPrintable(QString::number(rows)));

  // Left of it, the frequency scale: ticks and figures drawn on the
  // background, darker than it where the text is dark.
  const QColor background = waterfall->palette().color(QPalette::Window);
  const QColor ink = waterfall->palette().color(QPalette::WindowText);
  int inked = 0;
  for (int x = 0; x < left; ++x) {
    for (int y = 0; y < plain.height(); ++y) {
      const QColor pixel = plain.pixelColor(x, y);
      inked += std::abs(pixel.lightness() - background.lightness()) >
               std::abs(ink.lightness() - background.lightness()) / 2;
    }
  }
  // Four figures of three or four digits and "Hz" take far more than this.
  QVERIFY2(inked > 100, qPrintable(QString::number(inked)));

  // Right of it, the tone followed is marked at its height: a higher tone
  // higher up; a lost tone is not marked.
  const auto markHeight = [&](const QImage &marked) {
    double sum = 0;
    int count = 0;
    for (int x = right + 1; x < marked.width(); ++x) {
      for (int y = 0; y < marked.height(); ++y) {
        if (marked.pixelColor(x, y) != plain.pixelColor(x, y)) {
          sum += y;
          ++count;
        }
      }
    }
    return count > 0 ? sum / count : -1.0;
  };
  const double low = markHeight(shot(702));
  const double high = markHeight(shot(2500));
  QVERIFY(low >= 0 && high >= 0);
  QVERIFY2(high + 20 < low, qPrintable(QStringLiteral("%1 %2").arg(high).arg(low)));
  QCOMPARE(shot(std::nullopt), plain);
}

void ListenTest::readoutTellsWhatTheDecoderKnows_data() {
  QTest::addColumn<bool>("found");
  QTest::addColumn<bool>("lost");
  QTest::addColumn<double>("wpm");
  QTest::addColumn<QString>("readout");
  QTest::newRow("nothing yet") << false << false << 0.0
                               << QStringLiteral("Level -23 dB   Tone - Hz   - WPM   SNR - dB");
  QTest::newRow("following") << true << false << 25.0
                             << QStringLiteral(
                                    "Level -23 dB   Tone 702 Hz   25.0 WPM   SNR 9.6 dB");
  QTest::newRow("lost") << false << true << 25.0
                        << QStringLiteral("Level -23 dB   Tone lost   25.0 WPM   SNR 9.6 dB");
}

void ListenTest::readoutTellsWhatTheDecoderKnows() {
  QFETCH(bool, found);
  QFETCH(bool, lost);
  QFETCH(double, wpm);
  QFETCH(QString, readout);
  SignalSnapshot snapshot;
  snapshot.levelDb = -23;
  snapshot.estimates.toneFound = found;
  snapshot.estimates.toneLost = lost;
  snapshot.estimates.toneHz = found ? 702 : 0;
  snapshot.estimates.wordsPerMinute = wpm;
  snapshot.estimates.snrDb = 9.6;
  QCOMPARE(ListenIndicator::readoutText(snapshot), readout);
}

void ListenTest::listenedLinesFollowTheNewestFrame_data() {
  QTest::addColumn<int>("leftAt"); // where the operator leaves the scroll bar at 3 frames
  QTest::addColumn<int>("shown");  // the frame shown after two more lines
  QTest::newRow("at the newest frame: follows") << 3 << 5;
  QTest::newRow("moved away: stays") << 2 << 2;
}

void ListenTest::listenedLinesFollowTheNewestFrame() {
  QFETCH(int, leftAt);
  QFETCH(int, shown);
  auto *scroll = child<QScrollBar>(*window_, "HScroll1");
  auto *chartFrame = child<QGroupBox>(*window_, "Frame1");
  const auto option = [&](int channel) {
    return child<QRadioButton>(*window_, QStringLiteral("Option1_%1").arg(channel));
  };
  const auto counter = [&] { return child<QLineEdit>(*window_, "Text2")->text(); };
  // The lines come as the listening hands them over; each one is a change of
  // the text, decoded as a whole.
  const QStringList lines = s2Lines(6);
  const auto hear = [&](int line) {
    emit menu().listening().lineDecoded(lines.at(line), cw::CwEstimates{});
  };

  // From the first line on, the scroll bar moves with the newest frame.
  for (int line = 0; line < 3; ++line) {
    hear(line);
    QCOMPARE(scroll->value(), line + 1);
    QCOMPARE(counter(), QStringLiteral("#%1 / %1").arg(line + 1));
  }
  QVERIFY(option(5)->isChecked());

  // The operator watches Panel +Z Temp, at the newest frame or an earlier one.
  QTest::mouseClick(option(4), Qt::LeftButton);
  scroll->setValue(leftAt);
  hear(3);
  hear(4);
  QCOMPARE(scroll->maximum(), 5);
  QCOMPARE(scroll->value(), shown);
  QCOMPARE(counter(), QStringLiteral("#%1 / 5").arg(shown));
  // The chart keeps the operator's channel, with the new frames.
  QVERIFY(option(4)->isChecked());
  QCOMPARE(chartFrame->title(), QStringLiteral("Panel +Z Temp [C]"));
  QCOMPARE(window_->channelPanel().chart().rowCount(), 5);

  // Typing starts over as always: channel 5, the scroll bar where it stands.
  inputBox()->moveCursor(QTextCursor::End);
  QTest::keyClicks(inputBox(), lines.at(5));
  QVERIFY(option(5)->isChecked());
  QCOMPARE(chartFrame->title(), QStringLiteral("Upper Panel Temp [C]"));
  QCOMPARE(scroll->maximum(), 6);
  QCOMPARE(scroll->value(), shown);
}

void ListenTest::appendedLinesKeepTheUsersCursor_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("position");
  QTest::addColumn<QString>("after");
  QTest::newRow("selection inside the text") << "abc\ndef\n" << 1 << 6 << "abc\ndef\nS1\n";
  QTest::newRow("cursor at the end of a line without line end") << "abc" << 3 << 3 << "abc\nS1\n";
  QTest::newRow("selection up to the end, backwards") << "abc" << 3 << 1 << "abc\nS1\n";
  QTest::newRow("cursor on the empty last line") << "abc\n" << 4 << 4 << "abc\nS1\n";
  QTest::newRow("empty box") << "" << 0 << 0 << "S1\n";
}

void ListenTest::appendedLinesKeepTheUsersCursor() {
  QFETCH(QString, text);
  QFETCH(int, anchor);
  QFETCH(int, position);
  QFETCH(QString, after);
  InputBox *box = inputBox();
  box->setPlainText(text);
  QTextCursor cursor(box->document());
  cursor.setPosition(anchor);
  cursor.setPosition(position, QTextCursor::KeepAnchor);
  box->setTextCursor(cursor);
  QSignalSpy changes(box, &QPlainTextEdit::textChanged);

  box->appendLine(QStringLiteral("S1"));

  QCOMPARE(box->toPlainText(), after);
  QCOMPARE(changes.count(), 1);
  QCOMPARE(box->textCursor().anchor(), anchor);
  QCOMPARE(box->textCursor().position(), position);
  box->undo();
  QCOMPARE(box->toPlainText(), text);
}

enum class LiveEnd { Unchecked, DeviceGoes, Unplugged, StreamFails };
Q_DECLARE_METATYPE(LiveEnd)

void ListenTest::soundInputDecodesIntoTheInputBox_data() {
  QTest::addColumn<QAudioFormat>("format");
  QTest::addColumn<LiveEnd>("end");
  QTest::addColumn<QString>("reason");
  QTest::newRow("16-bit stereo at 16 kHz, unchecked")
      << audioFormat(16000, 2, QAudioFormat::Int16) << LiveEnd::Unchecked << QString();
  QTest::newRow("float mono at 8 kHz, the device goes")
      << audioFormat(8000, 1, QAudioFormat::Float) << LiveEnd::DeviceGoes
      << "the sound input \"Generated\" is gone";
  // The sound server moves the stream to another source without a word: the
  // input is no longer among the inputs.
  QTest::newRow("unplugged") << audioFormat(8000, 1, QAudioFormat::Int16) << LiveEnd::Unplugged
                             << "the sound input \"Generated\" is gone";
  // The sound server goes away: the stream fails, its device destroyed.
  QTest::newRow("the stream fails under the listening")
      << audioFormat(8000, 1, QAudioFormat::Int16) << LiveEnd::StreamFails
      << "the sound input failed";
}

void ListenTest::soundInputDecodesIntoTheInputBox() {
  const qint64 listenedFrom = QDateTime::currentSecsSinceEpoch();
  QFETCH(QAudioFormat, format);
  QFETCH(LiveEnd, end);
  QFETCH(QString, reason);
  bool plugged = true;
  menu().setLiveInputs({[&] {
                          std::vector<InputDevice> devices{{"other", "Other", false}};
                          if (plugged)
                            devices.push_back({"gen", "Generated", true});
                          return devices;
                        },
                        [&](const InputDevice &device, QString &) -> std::unique_ptr<LiveSource> {
                          if (device.id != "gen")
                            return nullptr;
                          auto source = std::make_unique<GeneratedSource>(kTwoLines, format);
                          liveSource_ = source.get();
                          return source;
                        }});
  action("MenuListenLive")->trigger();
  QVERIFY(menu().isListening());
  QVERIFY(action("MenuListenLive")->isChecked());
  QVERIFY(!action("MenuListenFile")->isEnabled());
  QCOMPARE(child<QLabel>(*window_, "ListenSource")->text(),
           QStringLiteral("Sound card: Generated"));

  QVERIFY(QTest::qWaitFor([&] { return liveSource_->allDelivered(); }, 60'000));
  QVERIFY(QTest::qWaitFor([&] { return inputBox()->blockCount() > 1; }, 60'000));
  // The indicator found the 700 Hz tone, and the waterfall shows it brighter
  // than the noise at 3000 Hz.
  const QRegularExpressionMatch tone = QRegularExpression(QStringLiteral("Tone (\\d+) Hz"))
                                           .match(child<QLabel>(*window_, "ListenReadout")->text());
  QVERIFY2(tone.hasMatch(), qPrintable(child<QLabel>(*window_, "ListenReadout")->text()));
  QVERIFY(std::abs(tone.captured(1).toInt() - 700) <= 10);
  const ListenWaterfall *waterfall = menu().indicator()->waterfall();
  int brighter = 0;
  for (int column = 0; column < waterfall->columns(); ++column) {
    const int toneBin = 6; // 200 + 6 * 2800 / 31 = 742 Hz, the row that holds 700 Hz
    if (waterfall->colourAt(column, toneBin).lightness() >
        waterfall->colourAt(column, kSpectrumBins - 1).lightness())
      ++brighter;
  }
  QVERIFY(brighter > 20);

  switch (end) {
  case LiveEnd::Unchecked: action("MenuListenLive")->trigger(); break;
  case LiveEnd::DeviceGoes: liveSource_->disappear(); break;
  case LiveEnd::Unplugged: plugged = false; break;
  case LiveEnd::StreamFails: liveSource_->breakDown(); break;
  }
  QVERIFY(listeningEnds(10'000));
  QCOMPARE(withoutTimeLines(inputBox()->toPlainText()), QString::fromStdString(kTwoLines));
  // Each line after the time of its first mark: the clock at the start and
  // the samples since (the generated source delivers them faster than real
  // time, so they run ahead of the clock).
  const QStringList lines = inputBox()->toPlainText().split(u'\n');
  QCOMPARE(lines.size(), 5);
  const TimeLine first = readTimeLine(lines[0].toStdString());
  const TimeLine second = readTimeLine(lines[2].toStdString());
  QCOMPARE(first.kind, TimeLineKind::Time);
  QCOMPARE(second.kind, TimeLineKind::Time);
  QVERIFY(first.seconds >= listenedFrom && first.seconds <= listenedFrom + 3);
  QVERIFY(second.seconds > first.seconds + 5);
  QVERIFY(!action("MenuListenLive")->isChecked());
  QVERIFY(action("MenuListenFile")->isEnabled());
  QVERIFY(!menu().strip()->isVisible());
  QMessageBox *stopped = messageBox("ListeningStopped");
  QCOMPARE(stopped != nullptr, !reason.isEmpty());
  if (stopped != nullptr)
    QCOMPARE(stopped->text(), QStringLiteral("Listening to Sound card: Generated stopped: %1. "
                                             "The decoded text stays.")
                                  .arg(reason));
}

void ListenTest::noInputDeviceSaysSo_data() {
  // What the list of inputs says about the sound server; what the message
  // starts with; what the device menu's entry says.
  QTest::addColumn<SoundServer>("server");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("entry");
  QTest::newRow("no server") << SoundServer::NotRunning
                             << "No sound input found: no sound server is running. Start the "
                                "sound server"
                             << "No input device: no sound server is running";
  QTest::newRow("a server without sources")
      << SoundServer::Running << "No sound input found: the sound server has no capture source."
      << "No input device: no capture source";
  QTest::newRow("inputs from elsewhere")
      << SoundServer::Unknown << "No sound input found. Connect the receiver's audio output"
      << "No input device";
}

void ListenTest::noInputDeviceSaysSo() {
  QFETCH(SoundServer, server);
  QFETCH(QString, message);
  QFETCH(QString, entry);
  menu().setLiveInputs({[server] { return InputList({}, server); },
                        [](const InputDevice &, QString &) -> std::unique_ptr<LiveSource> {
                          QTest::qFail("opened an input that is not there", __FILE__, __LINE__);
                          return nullptr;
                        }});
  inputBox()->setPlainText(QStringLiteral("S1 80 FF 00 7F"));
  action("MenuListenLive")->trigger();

  QMessageBox *box = messageBox("NoSoundInput");
  QVERIFY(box != nullptr);
  QVERIFY(box->isVisible());
  QVERIFY2(box->text().startsWith(message), qPrintable(box->text()));
  QVERIFY(!action("MenuListenLive")->isChecked());
  QVERIFY(!menu().isListening());
  QVERIFY(!menu().strip()->isVisible());
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("S1 80 FF 00 7F"));
  // The device choice says there is none.
  auto *devices = window_->findChild<QMenu *>(QStringLiteral("MenuListenDevice"));
  emit devices->aboutToShow();
  QAction *none = window_->findChild<QAction *>(QStringLiteral("MenuListenNoDevice"));
  QVERIFY(none != nullptr);
  QVERIFY(!none->isEnabled());
  QCOMPARE(shownCaption(none->text()), entry);
}

void ListenTest::deviceMenuFollowsInputsWhileOpen() {
  std::vector<InputDevice> inputs{{"mic", "Microphone", true}};
  SoundServer server = SoundServer::Running;
  auto watch = std::make_shared<InputWatch>();
  menu().setLiveInputs(
      {[&] { return InputList(inputs, server); },
       [](const InputDevice &, QString &) -> std::unique_ptr<LiveSource> { return nullptr; },
       watch});
  auto *devices = window_->findChild<QMenu *>(QStringLiteral("MenuListenDevice"));
  const auto shown = [devices] {
    QStringList captions;
    for (const QAction *entry : devices->actions())
      captions << shownCaption(entry->text());
    return captions;
  };
  devices->popup(QPoint(0, 0));
  QCOMPARE(shown(), QStringList{"1 Microphone"});

  // A monitor comes while the menu is open, then the microphone goes.
  inputs.push_back({"pulse:rig.monitor", "Monitor of Rig", false});
  emit watch->changed();
  QCOMPARE(shown(), QStringList({"1 Microphone", "2 Monitor of Rig"}));
  inputs.erase(inputs.begin());
  emit watch->changed();
  QCOMPARE(shown(), QStringList{"1 Monitor of Rig"});
  QVERIFY(devices->actions().first()->isChecked());

  // The server ends: nothing announces one that starts again, so the open
  // menu looks again now and then.
  inputs.clear();
  server = SoundServer::NotRunning;
  emit watch->changed();
  QCOMPARE(shown(), QStringList{"No input device: no sound server is running"});
  auto *poll = menu().findChild<QTimer *>(QStringLiteral("ListenDeviceMenuPoll"));
  QVERIFY(poll != nullptr && poll->isActive());
  inputs.push_back({"pulse:rig.monitor", "Monitor of Rig", true});
  server = SoundServer::Running;
  QTRY_COMPARE(shown(), QStringList{"1 Monitor of Rig"});
  QVERIFY(!poll->isActive());

  // A closed menu is not refilled; it is filled as it opens.
  devices->hide();
  inputs.push_back({"mic", "Microphone", false});
  emit watch->changed();
  QCOMPARE(shown(), QStringList{"1 Monitor of Rig"});
}

void ListenTest::fileThatIsNoAudioSaysWhy_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");
  QTest::newRow("a beacon log named .wav") << "log.wav" << QByteArray("S1 80 FF 00 7F\n");
  QTest::newRow("no such file") << "missing.wav" << QByteArray();
}

void ListenTest::fileThatIsNoAudioSaysWhy() {
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  const QString path = dir_.filePath(name);
  if (!content.isEmpty()) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  cw::AudioReader reader;
  QVERIFY(!reader.openFile(path.toStdString()));
  const QString reason = QString::fromStdString(reader.error());
  QVERIFY(!reason.isEmpty());
  inputBox()->setPlainText(QStringLiteral("kept"));

  QVERIFY(!menu().listenToFile(path));

  QMessageBox *box = messageBox("FileNotAudio");
  QVERIFY(box != nullptr);
  QCOMPARE(box->text(), QStringLiteral("Cannot listen to \"%1\": %2").arg(path, reason));
  QVERIFY(!menu().isListening());
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("kept"));
}

// A FIFO that nothing writes to would hold the window until something did:
// it is refused at once, as a directory is.
void ListenTest::onlyRegularFilesAreListenedTo() {
  const QString fifo = dir_.filePath(QStringLiteral("receiver.fifo"));
  QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
  const std::pair<QString, QString> cases[] = {
      {fifo, QStringLiteral("it is a FIFO (a named pipe), not a regular file")},
      {dir_.path(), QStringLiteral("it is a directory")},
  };
  for (const auto &[path, reason] : cases) {
    inputBox()->setPlainText(QStringLiteral("kept"));
    QVERIFY(!menu().listenToFile(path));
    QMessageBox *box = messageBox("FileNotAudio");
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), QStringLiteral("Cannot listen to \"%1\": %2").arg(path, reason));
    delete box;
    QVERIFY(!menu().isListening());
    QCOMPARE(inputBox()->toPlainText(), QStringLiteral("kept"));
  }
}

void ListenTest::cutRecordingStopsWithTheReason_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("format");
  QTest::newRow("WAV") << "cut.wav" << (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  QTest::newRow("FLAC") << "cut.flac" << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

// A recording cut short (a download that broke off) gives the lines it holds,
// and the operator is told it ended early, in one sentence.
void ListenTest::cutRecordingStopsWithTheReason() {
  QFETCH(QString, name);
  QFETCH(int, format);
  const QString path = dir_.filePath(name);
  const CwSignalSettings settings = testSignal();
  QCOMPARE(writeAudioFile(path.toStdString(), generateCwSignal(kTwoLines, settings),
                          settings.sampleRate, 1, format),
           "");
  QFile file(path);
  QVERIFY(file.resize(file.size() * 7 / 10));

  QVERIFY(menu().listenToFile(path));
  QVERIFY(listeningEnds());
  QVERIFY2(inputBox()->toPlainText().startsWith(QStringLiteral("S1 80 FF 00 7F\n")),
           qPrintable(inputBox()->toPlainText()));
  QMessageBox *stopped = messageBox("ListeningStopped");
  QVERIFY(stopped != nullptr);
  const QRegularExpression told(QRegularExpression::anchoredPattern(
      QStringLiteral("Listening to %1 stopped: the file ends \\d+ sample frames before the end its "
                     "header announces\\. The decoded text stays\\.")
          .arg(QRegularExpression::escape(name))));
  QVERIFY2(told.match(stopped->text()).hasMatch(), qPrintable(stopped->text()));
}

void ListenTest::stoppingAFileKeepsItsLines() {
  const std::string sent = numberedLines(8);
  const QString path = writeWav(QStringLiteral("long.wav"), sent);
  QVERIFY(!path.isEmpty());
  QVERIFY(menu().listenToFile(path));
  QPointer<QProgressDialog> progress = menu().progressDialog();
  QVERIFY(progress != nullptr);
  QVERIFY(progress->isVisible());
  // "Stop" as soon as the first line is in.
  auto *stopButton = progress->findChild<QPushButton *>();
  QVERIFY(stopButton != nullptr);
  QCOMPARE(stopButton->text(), QStringLiteral("Stop"));
  connect(&menu().listening(), &Listening::lineDecoded, stopButton, &QPushButton::click,
          Qt::SingleShotConnection);

  QVERIFY(listeningEnds());
  QVERIFY(progress == nullptr || !progress->isVisible());
  // The whole lines before the stop are there; the line cut by the stop is
  // decided as far as it went.
  const QStringList lines = inputBox()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const QStringList sentLines = QString::fromStdString(sent).split(QLatin1Char('\n'));
  QVERIFY2(lines.size() >= 1 && lines.size() < 8, qPrintable(lines.join(QLatin1Char('|'))));
  for (qsizetype i = 0; i + 1 < lines.size(); ++i)
    QCOMPARE(lines[i], sentLines[i]);
  QVERIFY(child<QLineEdit>(*window_, "Text7")
              ->text()
              .startsWith(QStringLiteral("Stopped listening to long.wav: ")));
}

void ListenTest::endingTheWindowKeepsTheLineBeingDecoded_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("the window is closed") << "close";
  QTest::newRow("File > Exit") << "exit";
  // SIGTERM, SIGHUP, SIGINT and the session's request to save.
  QTest::newRow("ended from outside") << "signal";
}

// The second line is still being decoded when the input has given all its
// audio: however the window ends, that line goes into the text (and from
// there into the recovery file), as when "Sound card" is unchecked.
void ListenTest::endingTheWindowKeepsTheLineBeingDecoded() {
  QFETCH(QString, how);
  QTemporaryDir data;
  window_->keepAndShare().keepRecoveryIn(data.path());
  menu().setLiveInputs({[] {
                          return std::vector<InputDevice>{{"gen", "Generated", true}};
                        },
                        [&](const InputDevice &, QString &) -> std::unique_ptr<LiveSource> {
                          auto source = std::make_unique<GeneratedSource>(
                              "S1 80 FF 00 7F\nS2 6A 5C 41 B2",
                              audioFormat(8000, 1, QAudioFormat::Int16), 0.0);
                          liveSource_ = source.get();
                          return source;
                        }});
  QString growing;
  connect(&menu().listening(), &Listening::lineGrowing, this,
          [&](const QString &line) { growing = line; });
  menu().setLive(true);
  QVERIFY(QTest::qWaitFor([&] { return liveSource_->allDelivered(); }, 60'000));
  QVERIFY(QTest::qWaitFor([&] { return growing.startsWith(QStringLiteral("S2 6A")); }, 60'000));
  QCOMPARE(withoutTimeLines(inputBox()->toPlainText()), QStringLiteral("S1 80 FF 00 7F\n"));

  if (how == QStringLiteral("close")) {
    window_->close();
  } else if (how == QStringLiteral("exit")) {
    action("MenuFileExit")->trigger();
  } else {
    window_->keepTextAtTheEnd();
    QFile kept(QDir(data.path()).filePath(QStringLiteral("recovery.txt")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(withoutTimeLines(QString::fromUtf8(kept.readAll())),
             QStringLiteral("S1 80 FF 00 7F\nS2 6A 5C 41 B2\n"));
  }
  QVERIFY(!menu().isListening());
  QCOMPARE(withoutTimeLines(inputBox()->toPlainText()),
           QStringLiteral("S1 80 FF 00 7F\nS2 6A 5C 41 B2\n"));
  // The text is saved nowhere: closing and Exit ask first.
  if (how != QStringLiteral("signal")) {
    QMessageBox *ask = messageBox("UnsavedChanges");
    QVERIFY(ask != nullptr);
    ask->button(QMessageBox::Cancel)->click();
  }
}

void ListenTest::closingTheWindowWhileListeningStops_data() {
  QTest::addColumn<bool>("live");
  // A file: closed right after the start, while its thread reads and decodes.
  QTest::newRow("audio file") << false;
  // A sound input never ends by itself: closed once its first line is in,
  // the window must stop its thread, or the test hangs here.
  QTest::newRow("sound card") << true;
}

void ListenTest::closingTheWindowWhileListeningStops() {
  QFETCH(bool, live);
  if (live) {
    menu().setLiveInputs({[] {
                            return std::vector<InputDevice>{{"gen", "Generated", true}};
                          },
                          [&](const InputDevice &, QString &) -> std::unique_ptr<LiveSource> {
                            auto source = std::make_unique<GeneratedSource>(
                                numberedLines(8), audioFormat(8000, 1, QAudioFormat::Int16));
                            liveSource_ = source.get();
                            return source;
                          }});
    menu().setLive(true);
    QVERIFY(QTest::qWaitFor([&] { return inputBox()->blockCount() > 1; }, 60'000));
  } else {
    QVERIFY(menu().listenToFile(writeWav(QStringLiteral("long.wav"), numberedLines(8))));
  }
  QVERIFY(menu().isListening());
  window_.reset();
  // Whatever the thread had posted goes with the window: handing out the
  // events still queued must not reach it.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

QTEST_MAIN(ListenTest)
#include "listen_test.moc"
