/*
 * Follows each sample the speed estimator weighed: how long its power has stayed below a mark's
 * end, and a running sum of power above the noise whose differences give the mean over recent
 * dits. endWeakLine runs copies of the frame cutter and scorer through what waits, and records
 * where those frames end so the real ones' later evidence for them can be skipped.
 */
#include "cw/line_end_detector.h"

#include "cw/working_rate.h"

#include <algorithm>
#include <limits>

namespace quendal::cw {

LineEndDetector::LineEndDetector(const LineEndSettings &settings)
    : settings_(settings), excessSums_(static_cast<std::size_t>(kQuietHistory), 0.0) {}

void LineEndDetector::push(const SpeedEstimator &speed) {
  const SpeedEstimator::Loudness &now = speed.loudness();
  ++samples_;
  // Against the last mark level found: a silence empties the level's window.
  if (now.mark > 0)
    quietMarkLevel_ = now.mark;
  const bool quiet =
      quietMarkLevel_ > 0 && now.power < now.noise + speed.markEndShare() * quietMarkLevel_;
  quietSamples_ = quiet ? quietSamples_ + 1 : 0;
  // Slot (n-1) mod kQuietHistory holds the sum through sample n, built on the slot before; for the
  // first sample that slot is still 0.
  excessSums_[static_cast<std::size_t>((samples_ - 1) % kQuietHistory)] =
      excessSums_[static_cast<std::size_t>((samples_ - 2 + kQuietHistory) % kQuietHistory)] +
      now.power - now.noise;
  // Speed not known counts as a line gap, so lineSamples_ stays 0 until it is known.
  const bool lineGap = !speed.known() || quietSeconds() >= lineEndDits(speed) * speed.ditSeconds();
  lineSamples_ = lineGap ? 0 : lineSamples_ + 1;
}

double LineEndDetector::quietSeconds() const {
  return static_cast<double>(quietSamples_) * kBasebandSampleSeconds;
}

double LineEndDetector::markShareOver(double dits, const SpeedEstimator &speed) const {
  constexpr double kUnknown = std::numeric_limits<double>::infinity();
  if (!speed.known() || quietMarkLevel_ <= 0)
    return kUnknown;
  // Capped one short of the ring so the older slot has not been overwritten.
  const auto window = std::min<std::int64_t>(
      static_cast<std::int64_t>(dits * speed.ditSeconds() * kBasebandRate), kQuietHistory - 1);
  if (samples_ <= window || window <= 0)
    return kUnknown;
  const auto at = [&](std::int64_t sample) {
    return excessSums_[static_cast<std::size_t>(sample % kQuietHistory)];
  };
  // The running sum now minus the sum window samples earlier: the excess over exactly those
  // samples.
  const double excess = at(samples_ - 1) - at(samples_ - 1 - window);
  return excess / (quietMarkLevel_ * static_cast<double>(window));
}

double LineEndDetector::lineEndDits(const SpeedEstimator &speed) {
  return kLineGapDits * speed.spacing();
}

bool LineEndDetector::quietLineEnded(const SpeedEstimator &speed) {
  const double quiet = quietSeconds();
  // A sample that is not quiet resets the once-per-silence flag.
  if (quiet == 0) {
    quietLineEnded_ = false;
    return false;
  }
  if (quietLineEnded_ || !speed.known() || speed.unsure() ||
      quiet < (lineEndDits(speed) + 1) * speed.ditSeconds())
    return false;
  quietLineEnded_ = true;
  return true;
}

bool LineEndDetector::endWeakLine(const SpeedEstimator &speed, bool inLine,
                                  const FrameCutter &cutter, const FrameScorer &scorer) {
  if (!inLine || !speed.known() || speed.unsure())
    return false;
  const double window = lineEndDits(speed) + settings_.marginDits;
  if (markShareOver(window, speed) >= settings_.quietShare / speed.spacing())
    return false;
  // Baseband samples of the newest margin, left waiting in the copy.
  const auto newer =
      static_cast<std::size_t>(settings_.marginDits * speed.ditSeconds() * kBasebandRate);
  // Copies, so the real cutter and scorer go on unchanged.
  aheadCutter_ = cutter;
  aheadScorer_ = scorer;
  aheadFrames_.clear();
  aheadEvidence_.clear();
  if (cutter.waiting() > newer)
    aheadCutter_.cutOldest(cutter.waiting() - newer, speed.ditSeconds(), aheadFrames_);
  for (const ToneFrame &frame : aheadFrames_)
    aheadScorer_.push(frame, aheadEvidence_);
  aheadScorer_.scoreWaiting(aheadEvidence_);
  // Where the ahead frames end, for givenAhead().
  aheadUntil_ = aheadCutter_.framedUntil();
  return true;
}

} // namespace quendal::cw
