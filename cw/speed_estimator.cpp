#include "cw/speed_estimator.h"

#include "cw/line_gap.h"
#include "cw/signal_levels.h"

#include <algorithm>
#include <cmath>

namespace quendal::cw {
namespace {} // namespace

SpeedEstimator::SpeedEstimator(const SpeedSettings &settings)
    : settings_(settings), noiseWeight_(1.0 / (settings.noiseSeconds * kBasebandRate)),
      powerHistory_(static_cast<std::size_t>(kLevelWindow), 0.0) {
  smoothing_ = settings_.firstSmoothing;
}

void SpeedEstimator::setSmoothing(int samples) {
  samples = std::clamp(samples, 4, kMaxSmoothing);
  if (samples == smoothing_)
    return;
  smoothing_ = samples;
  sums_ = {};
  for (std::int64_t back = 0; back < smoothing_ && back < samples_; ++back) {
    const auto &past = history_[static_cast<std::size_t>((samples_ - 1 - back) % kMaxSmoothing)];
    for (std::size_t c = 0; c < 3; ++c)
      sums_[c] += std::complex<double>(past[c]);
  }
}

void SpeedEstimator::updateMarkLevel() {
  // Noise power is exponential with mean N, so over a window
  //   mean - N = f S   and   mean of squares - 2 N^2 = f (S^2 + 4 S N)
  // for a share f of key-down samples of mark power S; their ratio gives S
  // whatever f is.
  const double count = static_cast<double>(std::min<std::int64_t>(samples_, kLevelWindow));
  const double excess = powerSum_ / count - noiseLevel_;
  const double excessSquares = powerSquareSum_ / count - 2 * noiseLevel_ * noiseLevel_;
  markLevel_ = 0;
  // Significant: well above what noise alone gives over the window (the
  // smoothing leaves about count / smoothing_ independent samples).
  if (excess > 4 * noiseLevel_ / std::sqrt(count / smoothing_) && excessSquares > 0) {
    const double level = excessSquares / excess - 4 * noiseLevel_;
    if (level > settings_.clearMarkRatio * noiseLevel_)
      markLevel_ = level;
  }
}

void SpeedEstimator::push(const BasebandSample &sample) {
  const std::array<std::complex<float>, 3> channels{sample.tone, sample.noiseBelow,
                                                    sample.noiseAbove};
  auto &slot = history_[static_cast<std::size_t>(samples_ % kMaxSmoothing)];
  slot = channels;
  ++samples_;
  const auto &leaving = history_[static_cast<std::size_t>(
      (samples_ - 1 - smoothing_ + kMaxSmoothing) % kMaxSmoothing)];
  for (std::size_t c = 0; c < 3; ++c) {
    sums_[c] += std::complex<double>(channels[c]);
    if (samples_ > smoothing_)
      sums_[c] -= std::complex<double>(leaving[c]);
  }
  if (samples_ % (1 << 16) == 0) {
    // Start the moving sums afresh now and then, so rounding cannot pile up.
    const int keep = smoothing_;
    smoothing_ = 0;
    setSmoothing(keep);
  }
  const double scale = 1.0 / (static_cast<double>(smoothing_) * smoothing_);
  const double power = std::norm(sums_[0]) * scale;
  const double noise = referenceNoise(sums_[1], sums_[2]) * scale;
  const double noiseWeight = std::max(noiseWeight_, 1.0 / static_cast<double>(samples_));
  noiseLevel_ += noiseWeight * (noise - noiseLevel_);

  loudness_ = {power, noiseLevel_, markLevel_};

  const std::size_t at = static_cast<std::size_t>(samples_ % kLevelWindow);
  powerSum_ += power - powerHistory_[at];
  powerSquareSum_ += power * power - powerHistory_[at] * powerHistory_[at];
  powerHistory_[at] = power;
  if (samples_ % 25 == 0) {
    if (samples_ % (25 * kLevelWindow) == 0) {
      powerSum_ = 0;
      powerSquareSum_ = 0;
      for (const double past : powerHistory_) {
        powerSum_ += past;
        powerSquareSum_ += past * past;
      }
    }
    updateMarkLevel();
  }
  if (samples_ <= kLevelWindow / 2)
    return;
  // The sample in the middle of the level window is classified: its level is
  // measured on both sides of it, which matters in a fade.
  classify(powerHistory_[static_cast<std::size_t>((samples_ - kLevelWindow / 2) % kLevelWindow)]);
}

void SpeedEstimator::classify(double power) {
  if (markLevel_ <= 0) {
    // Too weak: the run being timed is not believed. After a line the
    // signal is gone for long enough to get here: the next line begins anew.
    inRun_ = false;
    lineRuns_ = 0;
    unsure_ = false;
    return;
  }
  const bool above =
      power >
      noiseLevel_ + (inMark_ ? settings_.markEndShare : settings_.markStartShare) * markLevel_;
  if (!inRun_) {
    // Timing starts at the next change between mark and gap.
    if (above != inMark_) {
      inMark_ = above;
      inRun_ = true;
      runSamples_ = 0;
      pendingSamples_ = 0;
    }
    return;
  }
  ++runSamples_;
  if (above == inMark_) {
    pendingSamples_ = 0;
    return;
  }
  // A run ends once the power has stayed on the other side for a sixth of a
  // dit; deep below the noise, where noise splits marks and the runs would
  // point at ever faster speeds, for a third.
  const double debounceShare = weak_ ? settings_.weakDebounceShare : settings_.debounceShare;
  const int debounce =
      known_ ? std::max(3, static_cast<int>(ditSeconds_ * kBasebandRate * debounceShare)) : 5;
  if (++pendingSamples_ < debounce)
    return;
  // The run ended `debounce` samples ago.
  endRun(inMark_, static_cast<double>(runSamples_ - debounce) * kBasebandSampleSeconds);
  inMark_ = !inMark_;
  runSamples_ = debounce;
  pendingSamples_ = 0;
}

void SpeedEstimator::endRun(bool mark, double seconds) {
  if (seconds <= 0)
    return;
  runs_[static_cast<std::size_t>(nextRun_)] = {mark, seconds, std::log(seconds)};
  nextRun_ = (nextRun_ + 1) % kSpeedRuns;
  runCount_ = std::min(runCount_ + 1, kSpeedRuns);
  const bool lineEnd = !mark && seconds > kLinePauseDits * ditSeconds_ * spacing_;
  // Once the speed is known, a new estimate every few runs is plenty.
  if (!known_ || ++runsSinceEstimate_ >= settings_.runsPerEstimate) {
    runsSinceEstimate_ = 0;
    estimate(false);
  }
  if (lineEnd) {
    lineRuns_ = 0;
    unsure_ = false;
  } else if (known_) {
    ++lineRuns_;
    checkLineStart();
  }
}

void SpeedEstimator::checkLineStart() {
  if (lineRuns_ < settings_.unsureAfterRuns || lineRuns_ > settings_.lineJumpRuns)
    return;
  const double here = std::log(ditSeconds_);
  const Fit current = bestFit(here, here, lineRuns_);
  if (lineRuns_ < settings_.lineJumpRuns) {
    unsure_ = unsure_ || current.cost > settings_.unsureCost * lineRuns_;
    return;
  }
  unsure_ = false;
  const double fastest = std::log(1.2 / settings_.fastestWpm);
  const double slowest = std::log(1.2 / settings_.slowestWpm);
  const Fit anywhere = bestFit(fastest, slowest, lineRuns_);
  if (fitsAJump(anywhere, current, here) && anywhere.cost < settings_.lineFitCost * lineRuns_) {
    int fitting = 0;
    const double jumped = refine(anywhere.logDit, fitting, lineRuns_);
    if (jumped > 0) {
      ditSeconds_ = std::clamp(jumped, std::exp(fastest), std::exp(slowest));
      setSmoothing(static_cast<int>(settings_.smoothingDits * ditSeconds_ * kBasebandRate + 0.5));
      jumpVotes_ = 0;
    }
  }
}

bool SpeedEstimator::settle() {
  if (!known_)
    estimate(true);
  return known_;
}

namespace {

// The value `quarters` quarters of the way up `values` (not empty) in
// ascending order: 2 the median. Reorders them.
double quarterOf(std::vector<double> &values, std::size_t quarters) {
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() * quarters / 4);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

} // namespace

bool SpeedEstimator::estimateSpacing() {
  runScratch_.clear();
  for (int i = 0; i < runCount_; ++i) {
    const Run &run = runs_[static_cast<std::size_t>(i)];
    const double dits = run.seconds / ditSeconds_;
    if (!run.mark && dits >= settings_.shortestSpacingGap && dits <= settings_.longestSpacingGap)
      runScratch_.push_back(dits);
  }
  if (static_cast<int>(runScratch_.size()) < settings_.spacingGaps)
    return false;
  const double spacing = quarterOf(runScratch_, 1) / 3;
  spacing_ = spacing < settings_.evenSpacingUpTo ? 1.0 : spacing;
  return true;
}

void SpeedEstimator::estimateDahLength() {
  runScratch_.clear();
  ditScratch_.clear();
  for (int i = 0; i < runCount_; ++i) {
    const Run &run = runs_[static_cast<std::size_t>(i)];
    const double dits = run.seconds / ditSeconds_;
    if (!run.mark)
      continue;
    if (dits >= settings_.shortestDahMark && dits <= settings_.longestDahMark)
      runScratch_.push_back(run.seconds);
    else if (dits < settings_.shortestDahMark)
      ditScratch_.push_back(run.seconds);
  }
  if (static_cast<int>(runScratch_.size()) < settings_.dahMarks || ditScratch_.empty())
    return;
  const double dahSeconds = quarterOf(runScratch_, 2);
  // Noise cut into runs makes marks of every length, a hand or a bug dahs
  // of one: their quartiles must lie close.
  const double spread = std::log(quarterOf(runScratch_, 3) / quarterOf(runScratch_, 1));
  const double ditSeconds = quarterOf(ditScratch_, 2);
  const double dits = 1 + (dahSeconds - ditSeconds) / ditSeconds_;
  dahDits_ = std::abs(std::log(dits / 3)) <= settings_.evenDahWithin ||
                     spread > settings_.dahQuartileSpread
                 ? 3.0
                 : dits;
}

namespace {

// Distance in log from a run to the nearest multiple of a dit of log length
// logDit (1 or a dah's dahDits for a mark; 1, 3 or 7 for a gap), at most
// `outlier`, with that multiple (0 when none is within `outlier`).
double distanceToMultiple(bool mark, double logLength, double logDit, double outlier,
                          double dahDits, double &multiple) {
  static const std::array<double, 3> logGapMultiple{0.0, std::log(3.0), std::log(7.0)};
  static constexpr std::array<double, 3> gapMultiples{1, 3, 7};
  const std::array<double, 2> logMarkMultiple{0.0, std::log(dahDits)};
  const std::array<double, 2> markMultiples{1, dahDits};
  double best = outlier;
  multiple = 0;
  for (std::size_t m = 0; m < (mark ? 2u : 3u); ++m) {
    const double distance =
        std::abs(logLength - logDit - (mark ? logMarkMultiple[m] : logGapMultiple[m]));
    if (distance < best) {
      best = distance;
      multiple = mark ? markMultiples[m] : gapMultiples[m];
    }
  }
  return best;
}

} // namespace

bool SpeedEstimator::fitsAJump(const Fit &anywhere, const Fit &current, double here) const {
  // A fit that sticks to an end of the range is none: runs cut from noise
  // keep pointing at the fastest speed.
  const double fastest = std::log(1.2 / settings_.fastestWpm);
  const double slowest = std::log(1.2 / settings_.slowestWpm);
  return anywhere.logDit > fastest + settings_.steadySpread &&
         anywhere.logDit < slowest - settings_.steadySpread &&
         std::abs(anywhere.logDit - here) > settings_.followRange &&
         anywhere.cost < settings_.jumpCostRatio * current.cost;
}

const SpeedEstimator::Run &SpeedEstimator::recentRun(int back) const {
  return runs_[static_cast<std::size_t>((nextRun_ - 1 - back + kSpeedRuns) % kSpeedRuns)];
}

SpeedEstimator::Fit SpeedEstimator::bestFit(double fastest, double slowest, int recent) const {
  Fit best{slowest, 1e300};
  for (double logDit = fastest; logDit <= slowest + 1e-9; logDit += 0.02) {
    double cost = 0;
    for (int back = 0; back < recent; ++back) {
      const Run &run = recentRun(back);
      double multiple = 0;
      const double distance = distanceToMultiple(run.mark, run.logSeconds, logDit,
                                                 settings_.outlier, dahDits_, multiple);
      cost += distance * distance;
    }
    if (cost < best.cost)
      best = {logDit, cost};
  }
  return best;
}

double SpeedEstimator::refine(double logDit, int &fitting, int recent) const {
  // The runs that fit 1 or 3 dits (a mark: a dah) well give the length:
  // marks and gaps both, so that the threshold's lengthening of one shortens
  // the other.
  double seconds = 0;
  double dits = 0;
  fitting = 0;
  for (int back = 0; back < std::min(recent, runCount_); ++back) {
    const Run &run = recentRun(back);
    double multiple = 0;
    if (distanceToMultiple(run.mark, run.logSeconds, logDit, settings_.outlier, dahDits_,
                           multiple) >= settings_.inlier)
      continue;
    ++fitting;
    if (run.mark || multiple <= 3) {
      seconds += run.seconds;
      dits += multiple;
    }
  }
  return dits > 0 ? seconds / dits : 0;
}

void SpeedEstimator::estimate(bool final) {
  int marks = 0;
  for (int i = 0; i < runCount_; ++i)
    marks += runs_[static_cast<std::size_t>(i)].mark ? 1 : 0;
  if (marks < (final ? 3 : settings_.marksToKnow))
    return;
  const double fastest = std::log(1.2 / settings_.fastestWpm);
  const double slowest = std::log(1.2 / settings_.slowestWpm);
  int fitting = 0;
  // A fit that sticks to an end of the range is none: runs cut from noise
  // keep pointing at the fastest speed.
  auto insideRange = [&](double logDit) {
    return logDit > fastest + settings_.steadySpread && logDit < slowest - settings_.steadySpread;
  };

  if (!known_) {
    // The first estimate searches all speeds, and must explain most runs, or
    // stay put while many runs come in: runs cut up in a fade or by noise
    // make a poor fit, and waiting for better ones costs little.
    const double logDit = bestFit(fastest, slowest, runCount_).logDit;
    const double seconds = refine(logDit, fitting, runCount_);
    const bool steady = std::abs(logDit - firstLogDit_) < settings_.steadySpread;
    firstSteadyRuns_ = steady ? firstSteadyRuns_ + 1 : 0;
    if (!steady)
      firstLogDit_ = logDit;
    // Staying put alone is no proof for a fast speed: runs cut from noise by
    // the first smoothing keep pointing at one of about 50 WPM, though few of
    // them fit it.
    const bool stayed = runCount_ >= settings_.steadyRuns &&
                        firstSteadyRuns_ >= settings_.steadyVotes &&
                        (logDit > std::log(1.2 / settings_.fastestSteadyWpm) ||
                         fitting >= settings_.fastFitShare * runCount_);
    const bool convincing =
        insideRange(logDit) && (fitting >= settings_.firstFitShare * runCount_ || stayed);
    if (seconds <= 0 || (!final && !convincing))
      return;
    // The gaps between characters must be known too: the first text decided
    // is spaced by them.
    const double before = ditSeconds_;
    ditSeconds_ = seconds;
    if (!estimateSpacing() && !final) {
      ditSeconds_ = before;
      return;
    }
    known_ = true;
  } else {
    // Later ones stay near the known speed, so that runs cut up by noise
    // cannot pull it to half or a third...
    const double here = std::log(ditSeconds_);
    const double nearFastest = std::max(fastest, here - settings_.followRange);
    const double nearSlowest = std::min(slowest, here + settings_.followRange);
    const Fit near = bestFit(nearFastest, nearSlowest, runCount_);
    // A best fit at the edge of the search says "further", which is for the
    // jump below to judge; following it would let noise walk the speed off.
    const bool atEdge = near.logDit < nearFastest + settings_.steadySpread ||
                        near.logDit > nearSlowest - settings_.steadySpread;
    const double seconds = atEdge ? 0 : refine(near.logDit, fitting, runCount_);
    if (seconds > 0)
      ditSeconds_ += settings_.followWeight * (seconds - ditSeconds_);
    // ...unless the latest runs keep fitting a speed far away much better:
    // the speed has changed at once (another station, another mode).
    const int recent = std::min(runCount_, settings_.jumpRuns);
    const Fit anywhere = bestFit(fastest, slowest, recent);
    const Fit current = bestFit(here, here, recent);
    if (fitsAJump(anywhere, current, here))
      ++jumpVotes_;
    else
      jumpVotes_ = 0;
    if (jumpVotes_ >= settings_.jumpVotes) {
      const double jumped = refine(anywhere.logDit, fitting, runCount_);
      if (jumped > 0)
        ditSeconds_ = jumped;
      jumpVotes_ = 0;
    }
  }
  ditSeconds_ = std::clamp(ditSeconds_, std::exp(fastest), std::exp(slowest));
  estimateSpacing();
  estimateDahLength();
  setSmoothing(static_cast<int>(settings_.smoothingDits * ditSeconds_ * kBasebandRate + 0.5));
}

} // namespace quendal::cw
