#pragma once

// Tells where a line ends, as the silence after it comes, so that the
// decoder need not wait for the levels and the speed measured around each
// moment to end it.
//
// Fed each baseband sample as the speed estimator weighed it (its smoothed
// power, noise level and mark level), it keeps:
// - how long the newest samples have stayed quiet: their power below where a
//   mark of the last clear signal ends (quietSeconds());
// - the mean power above the noise over the newest dits, as a share of that
//   mark level (markShareOver()): a weak signal's noise keeps rising above
//   where a mark ends, but its mean over a silence stays near 0.
//
// A line ends after a silence of kLineGapDits (cw/line_gap.h) times how far
// characters are spaced out:
// - a clear signal's, once its newest samples have been quiet for that long
//   and one dit more (quietLineEnded()): what waits to be framed and scored is
//   silence then, and the decoder takes it through at once;
// - a weak signal's, once the mean power over that long and a margin more
//   stands within a small share of the mark level, divided by the spacing
//   (characters spaced out leave less power in a line): the margin keeps a
//   mark's tail out of the window (endWeakLine(), LineEndSettings). The line
//   is ended from copies of the frame cutter and scorer that take what
//   waits through now, but for the newest margin (a mark there may be the
//   next line's first); the
//   real ones go on as if nothing happened, and the evidence they give later
//   for the frames the copies gave is skipped (givenAhead(), by where the
//   frames lie). So the frames of the lines after stay where they were.

#include "cw/frame_cutter.h"
#include "cw/frame_scorer.h"
#include "cw/line_gap.h"
#include "cw/speed_estimator.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quendal::cw {

// The detector's tunings (the defaults are the decoder's).
struct LineEndSettings {
  // A weak signal's line ends once the mean power over a line's end and
  // marginDits more stands within quietShare of the mark level (divided by
  // the spacing); it is ended with what came up to the newest marginDits.
  double marginDits = 3;
  double quietShare = 0.05;
  bool operator==(const LineEndSettings &) const = default;
};

class LineEndDetector {
public:
  explicit LineEndDetector(const LineEndSettings &settings = {});

  // Takes the baseband sample `speed` took last.
  void push(const SpeedEstimator &speed);

  // How long the newest samples have stayed quiet (0 before a clear signal
  // was heard).
  double quietSeconds() const;
  // The mean power above the noise over the newest `dits` dit lengths of
  // `speed`, as a share of the last clear mark level: near 0 in a silence,
  // well above a tenth within a line of text. Infinity while the speed is
  // not known.
  double markShareOver(double dits, const SpeedEstimator &speed) const;

  // The silence that ends a line, in dits of `speed` (longer with characters
  // spaced out).
  static double lineEndDits(const SpeedEstimator &speed);
  // Baseband samples since the last silence of a line's end (0 while the
  // speed is not known).
  std::size_t lineSamples() const { return lineSamples_; }

  // Whether a clear signal has now been quiet for as long as a line's end
  // (and a dit more): true once per silence, and not while the speed is
  // unsure (the line's frames wait for that).
  bool quietLineEnded(const SpeedEstimator &speed);

  // Whether a weak signal's line (`inLine`: text of a line that has not
  // ended was decided) has ended now. If so, the evidence of what waits in
  // `cutter` and `scorer`, but for the newest dits, is aheadEvidence(), and
  // the real ones' evidence for the same frames is givenAhead().
  bool endWeakLine(const SpeedEstimator &speed, bool inLine, const FrameCutter &cutter,
                   const FrameScorer &scorer);
  std::span<const FrameEvidence> aheadEvidence() const { return aheadEvidence_; }
  // Whether the lattice had `frame`'s evidence from endWeakLine(): its frame
  // lies mostly within what was cut ahead.
  bool givenAhead(const FrameEvidence &frame) const {
    return frame.end <= aheadUntil_ + frame.samples / 2;
  }

private:
  // The power above the noise summed over all samples so far, at the last
  // kQuietHistory samples.
  static constexpr int kQuietHistory = 1 << 14;
  LineEndSettings settings_;
  std::vector<double> excessSums_;
  std::int64_t samples_ = 0;
  std::int64_t quietSamples_ = 0;
  double quietMarkLevel_ = 0; // the mark level the quiet is told against
  std::size_t lineSamples_ = 0;
  bool quietLineEnded_ = false; // this silence has been taken through early
  FrameCutter aheadCutter_;
  FrameScorer aheadScorer_;
  std::vector<ToneFrame> aheadFrames_;
  std::vector<FrameEvidence> aheadEvidence_;
  double aheadUntil_ = -1; // where the frames cut ahead end (ToneFrame::end)
};

} // namespace quendal::cw
