#pragma once

// The strip that shows the operator the signal being listened to: what is
// listened to, the input level, the decoder's tone, speed and
// signal-to-noise ratio (object name "ListenReadout"), the two stacked on
// the left, and on the right a waterfall of 200-3000 Hz (object name
// "ListenWaterfall") whose newest column is at the right, one column per
// snapshot, louder tones brighter, with its frequency scale and a mark at
// the tone followed.
//
// Below them, in the input box's typewriter face, the line being decoded
// as far as the decoder has decided it (object name "LineInProgress"), so
// the operator sees the copy grow, and after it, fainter, what the decoder
// reads there but has not decided yet; it is empty between lines.
//
// The strip fits the window's width: the waterfall keeps its size, the
// readout gets the width its text needs when there is room, and the name of
// what is listened to takes the width of that column. A text that does not fit is cut
// with "…" (its label's text and tooltip stay whole); the line being decoded
// is cut at its start, so that its newest characters stay in view.

#include "ui/listening/listening.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QLabel;

namespace quendal {

// The waterfall: one pixel row per tone of the spectrum (kSpectrumBins, the
// highest at the top), one column per snapshot; on its left a frequency
// scale (200, 1000, 2000, 3000 Hz), on its right a mark at the tone the
// decoder follows, while it follows one.
class ListenWaterfall : public QWidget {
public:
  explicit ListenWaterfall(QWidget *parent = nullptr);
  // Moves the picture one column to the left and draws `spectrumDb` at the right.
  void addColumn(const std::array<float, kSpectrumBins> &spectrumDb);
  // Marks the tone followed at `hz`; nothing: no mark.
  void markTone(std::optional<double> hz);
  void clear();
  int columns() const { return picture_.width(); }
  // The colour of tone `bin` in column `column` (0 is the oldest).
  QColor colourAt(int column, int bin) const;
  // Where the picture lies in the widget, and the height in it of `hz`.
  QRect pictureRect() const;
  int yOf(double hz) const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QImage picture_; // one row per tone, the lowest at the bottom
  std::optional<double> toneHz_;
  int scaleWidth_ = 0;
};

class ListenIndicator : public QWidget {
public:
  explicit ListenIndicator(QWidget *parent = nullptr);

  // Names what is listened to ("Sound card: …", a file name) and clears the
  // readout, the waterfall and the line being decoded.
  void startShowing(const QString &source);
  void showSignal(const SignalSnapshot &snapshot);
  // The line being decoded, as far as it is decided, and what is read after
  // it but not decided (`tentative`, drawn dimmed); both empty clear it.
  void showLineInProgress(const QString &line, const QString &tentative = {});

  // "Level -23 dB   Tone 702 Hz   25.0 WPM   SNR 9.6 dB"; a figure the
  // decoder does not know yet shows as "-".
  static QString readoutText(const SignalSnapshot &snapshot);

  QLabel *readout() const { return readout_; }
  QLabel *lineInProgress() const { return lineInProgress_; }
  ListenWaterfall *waterfall() const { return waterfall_; }

  // No wider than the waterfall and the margins need: the labels take the
  // width the window gives, and never widen it.
  QSize sizeHint() const override;

private:
  QLabel *source_ = nullptr;
  QLabel *readout_ = nullptr;
  ListenWaterfall *waterfall_ = nullptr;
  QLabel *lineInProgress_ = nullptr;
};

} // namespace quendal
