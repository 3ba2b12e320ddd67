#include "ui/listening/listening.h"

#include "cw/audio_reader.h"
#include "cw/recording_start.h"
#include "decoder/time_line.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quendal {

// What the GUI thread and the listening thread share. The input is set up
// before the thread starts; then only the live blocks and the two flags
// change hands.
struct Listening::Shared {
  // A file: the open reader and its length in frames (0 when not known).
  std::unique_ptr<cw::AudioReader> reader;
  std::int64_t fileFrames = 0;
  // Live input: the bytes' format, and the blocks read but not yet decoded.
  QAudioFormat format;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<QByteArray> blocks;

  int sampleRate = 0;
  // When the input began (UTC), when it is known: each line then goes out
  // after its time line.
  std::optional<UtcSeconds> start;
  std::atomic<bool> stopping{false};
  // The Listening is going away: end without deciding or handing over more.
  std::atomic<bool> abandoned{false};
  std::thread thread;
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFilePostInterval = std::chrono::milliseconds(40);

// The level of the input over windows of 50 ms.
struct LevelWatch {
  int window = 0; // samples per window
  int filled = 0;
  double sumSquares = 0;
};

double toDb(double power) { return 10 * std::log10(std::max(power, 1e-12)); }

// Adds `sample`; true when it completed a window, whose level is then in
// `levelDb` and the watch starts the next window.
bool watchLevel(LevelWatch &watch, float sample, double &levelDb) {
  const double x = std::isfinite(sample) ? sample : 0.0;
  watch.sumSquares += x * x;
  if (++watch.filled < watch.window)
    return false;
  levelDb = toDb(watch.sumSquares / watch.window);
  watch.filled = 0;
  watch.sumSquares = 0;
  return true;
}

// The waterfall's tones from the spectrum the decoder hears: each shows the
// strongest of the decoder's bins within half the tones' spacing of it, as a
// sine's amplitude in dB of full scale.
void paintSpectrum(const cw::ToneSpectrum &spectrum, std::array<float, kSpectrumBins> &tonesDb) {
  constexpr double kToneSpacingHz = (kSpectrumHighHz - kSpectrumLowHz) / (kSpectrumBins - 1);
  const auto lastBin = static_cast<long>(spectrum.power.size()) - 1;
  for (std::size_t tone = 0; tone < kSpectrumBins; ++tone) {
    const double hz = kSpectrumLowHz + kToneSpacingHz * static_cast<double>(tone);
    const long first = std::max(0L, std::lround((hz - kToneSpacingHz / 2) / spectrum.binHz));
    const long last = std::min(lastBin, std::lround((hz + kToneSpacingHz / 2) / spectrum.binHz));
    double strongest = 0;
    for (long bin = first; bin <= last; ++bin)
      strongest = std::max(strongest, spectrum.power[static_cast<std::size_t>(bin)]);
    tonesDb[tone] = static_cast<float>(toDb(strongest / spectrum.sinePower));
  }
}

// The listening thread's side: decodes, and posts what it finds to the
// Listening on the GUI thread.
class Decoding {
public:
  Decoding(Listening *owner, int sampleRate, bool live, std::optional<UtcSeconds> start)
      : owner_(owner), live_(live), start_(start), decoder_(sampleRate) {
    watch_.window = sampleRate / 20;
  }

  void feed(std::span<const float> samples) {
    // The decoder takes the samples up to the end of a window before the
    // window is shown, so that it shows the spectrum the decoder hears then.
    std::size_t fed = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!watchLevel(watch_, samples[i], snapshot_.levelDb) || !timeToShow())
        continue;
      decoder_.feed(samples.subspan(fed, i + 1 - fed));
      fed = i + 1;
      postSnapshot();
    }
    decoder_.feed(samples.subspan(fed));
    postLines(decoder_.take());
  }

  void finish() {
    decoder_.finish();
    postLines(decoder_.take());
  }

  // What the decoder was unsure of goes into the copy as '*', which the copy
  // assistant flags like any field that is not wholly digits.
  void postLines(cw::CwOutput output) {
    cw::starDoubtful(output);
    postText(output);
  }

  void postProgress(double fraction) {
    const Clock::time_point now = Clock::now();
    if (now - lastProgress_ < kFilePostInterval && fraction < 1)
      return;
    lastProgress_ = now;
    QMetaObject::invokeMethod(
        owner_, [owner = owner_, fraction] { emit owner->progressed(fraction); },
        Qt::QueuedConnection);
  }

  template <typename Call> void post(Call call) {
    QMetaObject::invokeMethod(owner_, std::move(call), Qt::QueuedConnection);
  }

private:
  // Live input shows every window; files go much faster than real time, and
  // their windows are shown now and then.
  bool timeToShow() const { return live_ || Clock::now() - lastSnapshot_ >= kFilePostInterval; }

  void postSnapshot() {
    lastSnapshot_ = Clock::now();
    paintSpectrum(decoder_.spectrum(), snapshot_.spectrumDb);
    snapshot_.estimates = decoder_.estimates();
    post([owner = owner_, snapshot = snapshot_] { emit owner->signalSeen(snapshot); });
  }

  void postText(const cw::CwOutput &output) {
    std::size_t lineEnd = 0;
    for (const char c : output.text) {
      if (c != '\n') {
        pending_ += c;
        continue;
      }
      const cw::CwEstimates estimates =
          lineEnd < output.lineEnds.size() ? output.lineEnds[lineEnd] : decoder_.estimates();
      if (start_ && lineEnd < output.lineStarts.size())
        pending_.insert(0, timeLineText(*start_ + static_cast<UtcSeconds>(
                                                      std::floor(output.lineStarts[lineEnd]))) +
                               '\n');
      ++lineEnd;
      post([owner = owner_, line = QString::fromStdString(pending_), estimates] {
        emit owner->lineDecoded(line, estimates);
      });
      pending_.clear();
    }
    // The operator sees the copy grow: the line so far, or nothing once it
    // ended, and after it what the decoder reads there but has not decided
    // (to the line's end).
    const std::string_view reading = decoder_.tentative();
    const std::string_view tentative = reading.substr(0, reading.find('\n'));
    if (output.text.empty() && tentative == tentative_)
      return;
    tentative_ = tentative;
    post([owner = owner_, line = QString::fromStdString(pending_),
          tentative = QString::fromStdString(tentative_)] {
      emit owner->lineGrowing(line, tentative);
    });
  }

  Listening *owner_;
  bool live_;
  std::optional<UtcSeconds> start_;
  cw::CwDecoder decoder_;
  LevelWatch watch_;
  SignalSnapshot snapshot_;
  std::string pending_;
  std::string tentative_; // as last shown
  Clock::time_point lastSnapshot_{};
  Clock::time_point lastProgress_{};
};

// Decodes the file to its end or until stopped; the reason when the audio
// could not be read to the end.
QString decodeFile(Listening::Shared &shared, Decoding &decoding) {
  std::vector<float> block(4096);
  std::int64_t framesRead = 0;
  while (!shared.stopping) {
    const std::size_t got = shared.reader->read(block, 0);
    if (got == 0)
      break;
    decoding.feed(std::span<const float>(block.data(), got));
    framesRead += static_cast<std::int64_t>(got);
    if (shared.fileFrames > 0)
      decoding.postProgress(std::min(1.0, static_cast<double>(framesRead) / shared.fileFrames));
  }
  if (shared.abandoned)
    return {};
  decoding.finish();
  return QString::fromStdString(shared.reader->error());
}

// Turns the bytes of live input into the samples of its first channel; a
// frame split between two blocks waits for the rest.
class LiveSamples {
public:
  explicit LiveSamples(const QAudioFormat &format)
      : format_(format), frameBytes_(format.bytesPerFrame()) {}

  std::span<const float> convert(const QByteArray &bytes) {
    carried_.append(bytes);
    const qsizetype frames = carried_.size() / frameBytes_;
    samples_.resize(static_cast<std::size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i)
      samples_[static_cast<std::size_t>(i)] =
          format_.normalizedSampleValue(carried_.constData() + i * frameBytes_);
    carried_.remove(0, frames * frameBytes_);
    return samples_;
  }

private:
  QAudioFormat format_;
  int frameBytes_;
  QByteArray carried_;
  std::vector<float> samples_;
};

void decodeLive(Listening::Shared &shared, Decoding &decoding) {
  LiveSamples samples(shared.format);
  std::deque<QByteArray> taken;
  for (;;) {
    {
      std::unique_lock lock(shared.mutex);
      shared.wake.wait(lock, [&] { return shared.stopping || !shared.blocks.empty(); });
      taken.swap(shared.blocks);
    }
    if (shared.abandoned)
      return;
    for (const QByteArray &block : taken)
      decoding.feed(samples.convert(block));
    taken.clear();
    if (shared.stopping) {
      std::lock_guard lock(shared.mutex);
      if (shared.blocks.empty())
        break;
    }
  }
  decoding.finish();
}

} // namespace

Listening::Listening(QObject *parent) : QObject(parent) {}

Listening::~Listening() {
  if (shared_ && shared_->thread.joinable()) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->abandoned = true;
      shared_->stopping = true;
    }
    shared_->wake.notify_all();
    shared_->thread.join();
  }
}

std::optional<UtcSeconds> Listening::recordingStart(const QString &path,
                                                    const cw::AudioReader &reader) {
  startNote_.clear();
  using Found = cw::RecordingStart::Found;
  const cw::AudioReader::Origination origination = reader.origination();
  const cw::RecordingStart fromFile = cw::startFromOrigination(origination.date, origination.time);
  const cw::RecordingStart fromName = cw::startFromName(QFile::encodeName(path).toStdString());
  for (const auto &[start, where] :
       {std::pair{&fromFile, QStringLiteral("origination date and time")},
        std::pair{&fromName, QStringLiteral("name's date and time")}}) {
    if (start->found == Found::Time)
      return start->seconds;
    if (start->found == Found::Impossible) {
      startNote_ =
          QStringLiteral("The lines of %1 are not dated: its %2, %3, cannot be a time "
                         "of 2000-2099")
              .arg(QDir::toNativeSeparators(path), where, QString::fromStdString(start->text));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<UtcSeconds> Listening::clockStart() {
  startNote_.clear();
  const UtcSeconds now = QDateTime::currentSecsSinceEpoch();
  if (now >= kEarliestFrameTime && now <= kLatestFrameTime)
    return now;
  startNote_ = QStringLiteral("The lines heard are not dated: the system clock says %1, which "
                              "cannot be right")
                   .arg(QString::fromStdString(formatUtc(now)));
  return std::nullopt;
}

bool Listening::startFile(const QString &path, QString &error) {
  if (running_) {
    error = QStringLiteral("a listening is running");
    return false;
  }
  auto shared = std::make_unique<Shared>();
  shared->reader = std::make_unique<cw::AudioReader>();
  // Only a regular file: a FIFO would hold the window until something wrote
  // to it.
  if (!shared->reader->openFile(QFile::encodeName(path).toStdString(),
                                cw::AudioReader::Inputs::RegularFilesOnly)) {
    error = QString::fromStdString(shared->reader->error());
    return false;
  }
  const int rate = shared->reader->sampleRate();
  if (!cw::isSupportedSampleRate(rate)) {
    error = QStringLiteral("its sample rate %1 Hz is outside 8000-192000 Hz").arg(rate);
    return false;
  }
  shared->sampleRate = rate;
  shared->fileFrames = shared->reader->frames();
  shared->start = recordingStart(path, *shared->reader);
  fileSeconds_ = static_cast<double>(shared->fileFrames) / rate;
  liveDevice_ = nullptr;
  startThread(std::move(shared));
  return true;
}

bool Listening::startLive(QIODevice *device, const QAudioFormat &format, QString &error) {
  if (running_) {
    error = QStringLiteral("a listening is running");
    return false;
  }
  if (!format.isValid() || format.sampleFormat() == QAudioFormat::Unknown) {
    error = QStringLiteral("the input gives no PCM samples");
    return false;
  }
  if (!cw::isSupportedSampleRate(format.sampleRate())) {
    error =
        QStringLiteral("its sample rate %1 Hz is outside 8000-192000 Hz").arg(format.sampleRate());
    return false;
  }
  auto shared = std::make_unique<Shared>();
  shared->format = format;
  shared->sampleRate = format.sampleRate();
  shared->start = clockStart();
  fileSeconds_ = 0;
  liveDevice_ = device;
  connect(device, &QIODevice::readyRead, this, &Listening::readLive);
  startThread(std::move(shared));
  // Bytes that came before the start are decoded too.
  readLive();
  return true;
}

void yieldToTheWindow() {
  // On Linux a thread has a nice value of its own; 10 is the usual value for
  // background work. Failing changes nothing but the order on a busy machine.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

void Listening::startThread(std::unique_ptr<Shared> shared) {
  shared_ = std::move(shared);
  running_ = true;
  const bool live = liveDevice_ != nullptr;
  shared_->thread = std::thread([this, &shared = *shared_, live] {
    yieldToTheWindow();
    ListenEnd end = ListenEnd::Finished;
    QString reason;
    try {
      Decoding decoding(this, shared.sampleRate, live, shared.start);
      if (live)
        decodeLive(shared, decoding);
      else
        reason = decodeFile(shared, decoding);
    } catch (const std::exception &failure) {
      reason = QString::fromLocal8Bit(failure.what());
    }
    if (shared.abandoned)
      return;
    if (!reason.isEmpty())
      end = ListenEnd::Failed;
    else if (shared.stopping)
      end = ListenEnd::Stopped;
    QMetaObject::invokeMethod(
        this, [this, end, reason] { finishOnGuiThread(end, reason); }, Qt::QueuedConnection);
  });
}

void Listening::readLive() {
  if (!running_ || liveDevice_ == nullptr || !liveDevice_->isReadable())
    return;
  QByteArray bytes = liveDevice_->readAll();
  if (bytes.isEmpty())
    return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->blocks.push_back(std::move(bytes));
  }
  shared_->wake.notify_one();
}

void Listening::stop() {
  if (!running_)
    return;
  if (liveDevice_ != nullptr) {
    readLive();
    disconnect(liveDevice_, nullptr, this, nullptr);
  }
  liveDevice_ = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
}

void Listening::stopAndWait() {
  if (!running_)
    return;
  stop();
  shared_->thread.join();
  // What the thread posted before it ended, in order: its last lines, then
  // the end.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Listening::finishOnGuiThread(ListenEnd end, const QString &reason) {
  // The thread posted this as its last act: it has ended or is about to
  // (stopAndWait has joined it already).
  if (shared_->thread.joinable())
    shared_->thread.join();
  if (liveDevice_ != nullptr)
    disconnect(liveDevice_, nullptr, this, nullptr);
  liveDevice_ = nullptr;
  running_ = false;
  emit ended(end, reason);
}

} // namespace quendal
