#pragma once

// The dit length of the signal, from the lengths of its marks and gaps.
//
// Fed the tone's baseband and the noise references at kBasebandRate, it
// averages the tone over about 0.7 dit (40 ms before the speed is known),
// cuts its power into marks and gaps at about N + S / 4, where key down
// becomes the likelier (N + 0.3 S starts a mark, N + 0.2 S ends it), with the
// noise level N from the references and
// the mark level S from the power's first two moments over the last second
// (so it needs no decision about what was a mark; the window is centred on
// the sample classified, half a second back), and keeps the lengths of
// the last kSpeedRuns runs, skipping stretches where the signal is too weak
// for run lengths to mean much. The dit length is the one that best explains
// those runs as marks of 1 and 3 dits and gaps of 1, 3 and 7 dits, with runs
// that fit none (noise, fades, line gaps) counting only a fixed amount. It
// follows gradual changes of speed over some fifty runs and takes a sudden
// one once the latest runs keep fitting it much better. A best fit at an end
// of the range searched (kSlowestWpm, kFastestWpm) is never taken: runs cut
// from noise point at the fastest speed.
//
// Its noise and mark levels (cw/signal_levels.h) are its own, not the frame
// scorer's: it runs before a frame length exists, since the dit length is
// what it finds.

#include "cw/baseband.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quendal::cw {

inline constexpr int kSpeedRuns = 192;
inline constexpr double kSlowestWpm = 4;
inline constexpr double kFastestWpm = 60;
// A mark ends where the smoothed power falls below the noise level and this
// share of the mark level.
inline constexpr double kMarkEndShare = 0.2;

class SpeedEstimator {
public:
  SpeedEstimator();

  void push(const BasebandSample &sample);

  // True once enough marks were seen to believe the dit length.
  bool known() const { return known_; }
  double ditSeconds() const { return ditSeconds_; }
  double wordsPerMinute() const { return 1.2 / ditSeconds_; }
  // How many times longer than even timing the gaps between characters are
  // (Farnsworth timing), from the gaps of 2 to 40 dits heard: most of them
  // are gaps between characters, so their lower quartile is one. 1 for even
  // timing, and for anything up to kEvenSpacingUpTo (jitter, noise).
  double spacing() const { return spacing_; }
  // True while the first runs of a line (after a silence of a line's end)
  // fit the known speed badly: the line may be sent at another speed, which
  // is decided after its first kLineJumpRuns runs. Its text should wait.
  bool unsure() const { return unsure_; }

  // The newest sample as the runs are timed: the tone's power averaged over
  // part of a dit, the noise level, and the mark level it is weighed against
  // (0 while the level's window shows no clear signal). The line-end
  // detector (cw/line_end_detector.h) tells a line's silence from these.
  struct Loudness {
    double power = 0;
    double noise = 0;
    double mark = 0;
  };
  const Loudness &loudness() const { return loudness_; }

  // Whether the signal is weak, far below the noise (the decoder's SNR
  // meter says so): a run then ends only after a longer change, since noise
  // would split marks into runs that look faster than the signal is.
  void setWeak(bool weak) { weak_ = weak; }

  // Estimates the dit length from whatever runs there are, even a few: for
  // the end of a short input. Returns known().
  bool settle();

private:
  struct Run {
    bool mark;
    double seconds;
    double logSeconds;
  };
  struct Fit {
    double logDit;
    double cost;
  };
  const Run &recentRun(int back) const; // 0: the latest
  // The dit length (in log) in fastest..slowest that best explains the
  // `recent` latest runs, and how well.
  Fit bestFit(double fastest, double slowest, int recent) const;
  // The dit length from the runs that fit a dit of log length logDit;
  // `fitting` counts the runs that fit it at all.
  double refine(double logDit, int &fitting, int recent) const;
  // Whether the best fit `anywhere` (a speed far from the known one, of log
  // dit `here`) fits the runs so much better than `current` that the speed
  // has changed at once.
  static bool fitsAJump(const Fit &anywhere, const Fit &current, double here);
  void checkLineStart();
  void setSmoothing(int samples);
  void updateMarkLevel();
  void classify(double power);
  void endRun(bool mark, double seconds);
  void estimate(bool final);

  static constexpr int kMaxSmoothing = 128;
  static constexpr int kLevelWindow = 500; // samples in the mark level's moments

  // The last kMaxSmoothing samples of the three channels, and their sums over
  // the last smoothing_ samples.
  std::array<std::array<std::complex<float>, 3>, kMaxSmoothing> history_{};
  std::array<std::complex<double>, 3> sums_{};
  int smoothing_ = 8;
  std::int64_t samples_ = 0;
  double noiseLevel_ = 0;
  std::vector<double> powerHistory_;
  double powerSum_ = 0;
  double powerSquareSum_ = 0;
  double markLevel_ = 0; // 0 while the moments show no clear signal
  bool inMark_ = false;
  bool inRun_ = false;     // a run is being timed (the signal is clear enough)
  int pendingSamples_ = 0; // samples that disagree with the current run
  std::int64_t runSamples_ = 0;
  Loudness loudness_;
  std::array<Run, kSpeedRuns> runs_{};
  int runCount_ = 0; // runs stored (up to kSpeedRuns)
  int nextRun_ = 0;
  int jumpVotes_ = 0;
  int runsSinceEstimate_ = 0;
  double firstLogDit_ = 0;  // the first estimate being considered
  int firstSteadyRuns_ = 0; // runs for which it has stayed
  // False (leaving spacing() as it was) while too few gaps were heard.
  bool estimateSpacing();

  bool known_ = false;
  double ditSeconds_ = 0.06;
  double spacing_ = 1;
  int lineRuns_ = 0; // runs since the last silence of a line's end
  bool unsure_ = false;
  bool weak_ = false;
  std::vector<double> gapScratch_;
};

} // namespace quendal::cw
