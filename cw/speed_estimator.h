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
// those runs as marks of 1 and 3 dits (a dah: as long as dahDits() measures
// it) and gaps of 1, 3 and 7 dits, with runs that fit none (noise, fades,
// line gaps) counting only a fixed amount. It follows gradual changes of
// speed over some fifty runs and takes a sudden one once the latest runs
// keep fitting it much better. A best fit at an end
// of the range searched (SpeedSettings) is never taken: runs cut from noise
// point at the fastest speed.
//
// Its noise and mark levels (cw/signal_levels.h) are its own, not the frame
// scorer's: it runs before a frame length exists, since the dit length is
// what it finds.

#include "cw/baseband.h"
#include "cw/working_rate.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quendal::cw {

inline constexpr int kSpeedRuns = 192;

// The estimator's tunings (the defaults are the decoder's).
struct SpeedSettings {
  // The range of speeds searched; a best fit at either end is never taken.
  double slowestWpm = 4;
  double fastestWpm = 60;
  // A mark starts where the smoothed power exceeds the noise level by this
  // share of the mark level, and ends below the noise level and
  // markEndShare of it.
  double markStartShare = 0.3;
  double markEndShare = 0.2;
  // The noise level follows about this long.
  double noiseSeconds = 2.0;
  // Marks needed before the first estimate is believed.
  int marksToKnow = 16;
  // A run more than `outlier` (in log) from any multiple of the dit counts
  // only that much; runs within `inlier` of their multiple refine the
  // estimate.
  double outlier = 0.4;
  double inlier = 0.25;
  // The tone is averaged over this many dits (a run keeps its length as
  // long as the average is shorter than the run), and over firstSmoothing
  // samples (40 ms, a little more than a dit at 30 WPM) before the speed is
  // known.
  double smoothingDits = 0.7;
  int firstSmoothing = 20;
  // The share of a dit the power must stay across the threshold to end a
  // run, and that share for a weak signal (setWeak).
  double debounceShare = 1.0 / 6;
  double weakDebounceShare = 1.0 / 3;
  // A sudden change of speed is taken when the last jumpRuns runs fit a
  // speed outside the follow range at under jumpCostRatio of the cost of the
  // known one, jumpVotes estimates in a row.
  int jumpRuns = 48;
  double jumpCostRatio = 0.5;
  int jumpVotes = 4;
  // A first estimate is taken when firstFitShare of the runs fit it, or when
  // there are steadyRuns runs and it has stayed within steadySpread (in log)
  // for steadyVotes runs in a row (for a speed above fastestSteadyWpm, with
  // fastFitShare of the runs fitting it too: runs cut from noise by the
  // first smoothing keep pointing at about 50 WPM).
  double firstFitShare = 0.75;
  int steadyRuns = 48;
  double steadySpread = 0.06;
  int steadyVotes = 16;
  double fastestSteadyWpm = 40;
  double fastFitShare = 0.5;
  // A known speed is estimated again every runsPerEstimate runs; each
  // estimate moves the dit length by followWeight towards it (a time
  // constant of some fifty runs), looked for within followRange (in log) of
  // the known length.
  int runsPerEstimate = 4;
  double followWeight = 0.08;
  double followRange = 0.3;
  // Runs are timed only while the mark level stands this far above the
  // noise in the smoothed power.
  double clearMarkRatio = 3.0;
  // The spacing is measured on gaps of shortestSpacingGap to
  // longestSpacingGap dits, once there are spacingGaps of them; below
  // evenSpacingUpTo it is even timing.
  double shortestSpacingGap = 2;
  double longestSpacingGap = 40;
  int spacingGaps = 3;
  double evenSpacingUpTo = 1.6;
  // A dah's length is measured on marks of shortestDahMark to longestDahMark
  // dits, once there are dahMarks of them: one dit plus how much longer
  // their median is than the dit marks' (the smoothing lengthens every mark
  // alike); within evenDahWithin (in log) of 3 dits it is 3...
  double shortestDahMark = 2;
  double longestDahMark = 8;
  int dahMarks = 8;
  double evenDahWithin = 0.15;
  // ...and only while their quartiles lie within this (in log) of each
  // other: marks of every length are noise, not a hand's dahs.
  double dahQuartileSpread = 0.35;
  // After a pause between lines (kLinePauseDits, times the spacing), the
  // first runs of the next line make the speed unsure from unsureAfterRuns
  // runs on when they fit it with a mean cost above unsureCost; after
  // lineJumpRuns runs the line's speed is decided. Its runs must fit a new
  // speed this well (mean cost, lineFitCost) for a jump to it: runs cut from
  // noise fit no speed well.
  int unsureAfterRuns = 4;
  int lineJumpRuns = 14;
  double unsureCost = 0.04;
  double lineFitCost = 0.015;
  bool operator==(const SpeedSettings &) const = default;
};

class SpeedEstimator {
public:
  explicit SpeedEstimator(const SpeedSettings &settings = {});
  // The share of the mark level below which, over the noise level, a mark
  // ends (SpeedSettings::markEndShare).
  double markEndShare() const { return settings_.markEndShare; }

  void push(const BasebandSample &sample);

  // True once enough marks were seen to believe the dit length.
  bool known() const { return known_; }
  double ditSeconds() const { return ditSeconds_; }
  double wordsPerMinute() const { return 1.2 / ditSeconds_; }
  // How many times longer than even timing the gaps between characters are
  // (Farnsworth timing), from the gaps of 2 to 40 dits heard: most of them
  // are gaps between characters, so their lower quartile is one. 1 for even
  // timing, and for anything up to SpeedSettings::evenSpacingUpTo (jitter, noise).
  double spacing() const { return spacing_; }
  // How many dits a dah lasts (a bug's or a heavy hand's dahs are longer
  // than 3, a light hand's shorter), from the marks heard; 3 until enough
  // dahs were heard, and for anything near it.
  double dahDits() const { return dahDits_; }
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
  bool fitsAJump(const Fit &anywhere, const Fit &current, double here) const;
  void checkLineStart();
  void setSmoothing(int samples);
  void updateMarkLevel();
  void classify(double power);
  void endRun(bool mark, double seconds);
  void estimate(bool final);

  SpeedSettings settings_;
  double noiseWeight_;
  static constexpr int kMaxSmoothing = 128;
  static constexpr int kLevelWindow = kBasebandRate; // samples in the mark level's moments (1 s)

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
  void estimateDahLength();

  bool known_ = false;
  double ditSeconds_ = 0.06;
  double spacing_ = 1;
  double dahDits_ = 3;
  int lineRuns_ = 0; // runs since the last silence of a line's end
  bool unsure_ = false;
  bool weak_ = false;
  std::vector<double> runScratch_;
  std::vector<double> ditScratch_;
};

} // namespace quendal::cw
