#pragma once

// Listening: decodes Morse audio off the GUI thread. An audio file, or the
// live bytes of a sound input, go through one CwDecoder (cw/cw_decoder.h) on
// a thread of the listening's own; what it decodes comes back to the thread
// that owns the Listening (the GUI thread) as signals:
//
//   lineDecoded   each whole line, without its '\n', with the decoder's
//                 estimates when the line was decided; when the input's
//                 start is known (a recording's name or broadcast WAV says
//                 it, or the system clock for live input), after the time
//                 line of its first character ("@ 2026-12-14T10:22:03Z"
//                 and '\n', decoder/time_line.h);
//   lineGrowing   the line being decoded, as far as the decoder has decided
//                 it, whenever that changed; empty right after a line ended;
//                 with what the decoder reads after it but has not decided
//                 (it may still change; never part of a decoded line);
//   signalSeen    the input's level and spectrum now and then (for files at
//                 most 25 times a second, for live input every 50 ms of audio);
//   progressed    for files, the share of the audio decoded so far;
//   ended         once, last: the input ended (Finished), stop() was called
//                 (Stopped), or the audio could not be read to the end
//                 (Failed, with the reason).
//
// A partial line goes into lineDecoded only when the input ends or stops:
// the decoder then decides what is pending. One listening runs at a time per
// Listening; after `ended` it may start again. Destroying a Listening stops
// its thread and waits for it, without any more signals.

#include "cw/cw_decoder.h"
#include "decoder/utc_time.h"

#include <QAudioFormat>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QIODevice;

namespace quendal {

namespace cw {
class AudioReader;
}

// The spectrum the window's waterfall shows: kSpectrumBins tones evenly
// spaced from kSpectrumLowHz to kSpectrumHighHz, where the beacon's tone lies.
inline constexpr int kSpectrumBins = 64;
inline constexpr double kSpectrumLowHz = 200;
inline constexpr double kSpectrumHighHz = 3000;

// What the listening thread saw of the signal in its latest 50 ms.
struct SignalSnapshot {
  double levelDb = -120; // RMS against full scale (a full-scale sine is -3 dB)
  // Each tone's power in the spectrum the decoder hears, as a sine's
  // amplitude in dB of full scale.
  std::array<float, kSpectrumBins> spectrumDb{};
  cw::CwEstimates estimates;
};

enum class ListenEnd { Finished, Stopped, Failed };

// Lowers the calling thread's scheduling priority, so that on a busy machine
// the GUI thread (and with it every keystroke) comes before the decoding.
void yieldToTheWindow();

class Listening : public QObject {
  Q_OBJECT

public:
  explicit Listening(QObject *parent = nullptr);
  ~Listening() override;

  // Opens the audio file at `path` and starts decoding its first channel.
  // False, with nothing started, when a listening runs or when the file is
  // no regular file (a FIFO, refused without waiting for a writer), no audio
  // or its sample rate is outside 8000-192000 Hz; `error` says why (for a
  // file that is not audio, AudioReader's words).
  bool startFile(const QString &path, QString &error);

  // Starts decoding the bytes that `device` gives in `format` (the first
  // channel): they are read on this thread at every readyRead and handed to
  // the listening thread. `device` must stay open until `ended`, or until
  // the Listening is gone. False, with nothing started, when a listening runs
  // or the format is no PCM format at 8000-192000 Hz; `error` says why.
  bool startLive(QIODevice *device, const QAudioFormat &format, QString &error);

  // Ends the input: the thread decides what is pending, hands over the last
  // lines and then `ended(Stopped)`. Returns at once; nothing when idle. A
  // live device that has been closed or destroyed meanwhile (its input
  // failed) is not read again.
  void stop();

  // As stop(), but waits for the thread: the last lines and `ended` have been
  // emitted when it returns. For the window's end, so that the line being
  // decoded is kept.
  void stopAndWait();

  // True from a start until `ended` has been emitted.
  bool isRunning() const { return running_; }

  // For a file: its length in seconds, as its header gives it (0 when it
  // gives none). 0 for live input.
  double fileSeconds() const { return fileSeconds_; }

  // Why the lines of the listening started last are not dated although its
  // start should be known (an impossible date in the file's name, a system
  // clock that says 1970); empty otherwise.
  const QString &startNote() const { return startNote_; }

signals:
  void lineDecoded(const QString &line, const quendal::cw::CwEstimates &estimates);
  void lineGrowing(const QString &line, const QString &tentative);
  void signalSeen(const quendal::SignalSnapshot &snapshot);
  void progressed(double fraction);
  void ended(quendal::ListenEnd end, const QString &reason);

public:
  // What the GUI thread and the listening thread share (listening.cpp).
  struct Shared;

private:
  void readLive();
  void startThread(std::unique_ptr<Shared> shared);
  void finishOnGuiThread(ListenEnd end, const QString &reason);

  std::shared_ptr<Shared> shared_;
  // Guarded: a sound input that fails may destroy its device under us.
  QPointer<QIODevice> liveDevice_;
  bool running_ = false;
  double fileSeconds_ = 0;
  QString startNote_;
  std::optional<UtcSeconds> recordingStart(const QString &path, const cw::AudioReader &reader);
  std::optional<UtcSeconds> clockStart();
};

} // namespace quendal
