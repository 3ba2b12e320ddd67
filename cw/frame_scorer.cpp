#include "cw/frame_scorer.h"

#include "cw/mark_likelihood.h"
#include "cw/morse_lattice.h"

#include <algorithm>
#include <cmath>

namespace quendal::cw {
namespace {

// A level this tiny next to the signal is taken as this (digital silence,
// a signal without noise).
constexpr double kFloorRatio = 1e-6;
// The noise references' frame energy is the mean of two exponentials of mean
// N (a gamma distribution of shape 2): its median is 0.839 N. The median
// keeps a click from raising the noise level for seconds.
constexpr double kNoiseMedianToMean = 1.0 / 0.8392;

// Above kClearLevel times the noise, frames with less than kEdgeShare of the
// level are left out of its fit.
constexpr double kClearLevel = 30.0;
constexpr double kEdgeShare = 0.25;
// A longer fit is used while it lies within this many of each shorter fit's
// expected relative spreads. (The EM fit scatters about twice the spread of a
// plain mean of key-down frames, so this is about 1.5 of its real scatter: a
// wider margin lets long windows smear fades, a narrower one leaves steady
// weak signals with the noisier short fits.)
constexpr double kAgreement = 3.0;
// Windows shorter than kSteadyWindow frames count only when their level's
// expected relative scatter is below kFastWindowSpread.
constexpr int kSteadyWindow = 40;
constexpr double kFastWindowSpread = 0.3;
// A level this far (natural log) from the longest window's moves faster than
// the long windows follow: 2 dB.
constexpr double kMovingRatio = 0.46;
// The phase reference is given for frames whose key-down energy is less than
// this many times the noise (5 dB): there a block's phase is uncertain and the
// frames around tell it; above, a dit is clear alone, and a reference through
// a fast Doppler sweep or a retune would only put the blocks' own phase
// wrong.
constexpr double kPhaseHintLevel = 3.0;
// Only a signal this strong (12 dB per frame) is taken to have dipped where a
// short window finds its level far lower: weaker, a short window's few frames
// scatter too much to tell, and a weak signal's copy and delay suffer.
constexpr double kDipLevel = 15.0;
// The prior log odds of key down in a frame (a share of 0.4).
constexpr double kKeyDownLogOdds = -0.405;
// The level fits reach over several dits and lag behind a fast fall of the
// level (an antenna's null, a deep fade). Where no run of kRunFrames frames
// within kWideFrames of a frame (three and a half dits: every frame of a
// steady signal's word gap is nearer a mark) holds kFallenShare of the
// level (0.7 dB below it), while runs on both sides
// within kSidesFrames (ten dits) stand clearly above the noise
// (kRunClearRatio, and kDeepestShare of the level: not a pause between
// lines), the level has fallen there, and the mark level is that of the
// strongest run within kNearFrames (two dits); the noise's when none holds
// a mark there, and then the frame tells little either way.
constexpr std::size_t kRunFrames = 3;
constexpr std::size_t kWideFrames = 7 * static_cast<std::size_t>(kFramesPerDit) / 2;
constexpr auto kSidesFrames = static_cast<std::size_t>(kScoreLookahead);
constexpr std::size_t kNearFrames = 2 * static_cast<std::size_t>(kFramesPerDit);
constexpr double kFallenShare = 0.85;
constexpr double kRunClearRatio = 4.0;
constexpr double kDeepestShare = 0.01;
// A window is fitted again after a twentieth of its length.
constexpr int kFramesPerFit = 20;

// The probability of key down from its log odds.
double keyDownProbability(double logOdds) {
  return logOdds > 30 ? 1.0 : 1.0 / (1.0 + std::exp(-logOdds));
}

} // namespace

void FrameScorer::push(const ToneFrame &frame, std::vector<FrameEvidence> &ready) {
  window_.push_back(frame);
  phase_.push(frame.tone, markProbability(frame));
  if (window_.size() > next_ + kScoreLookahead)
    scoreNext(ready);
}

// How likely the key is down in a newly come frame, at the levels of the
// frames scored last: what its weight in the phase reference is.
double FrameScorer::markProbability(const ToneFrame &frame) const {
  const double mark = heldLevel_ * frame.samples * frame.samples;
  if (mark <= 0 || noise_ <= 0)
    return 0;
  return keyDownProbability(kKeyDownLogOdds + markLogRatio(std::norm(frame.tone), mark, noise_));
}

void FrameScorer::scoreWaiting(std::vector<FrameEvidence> &ready) {
  while (next_ < window_.size())
    scoreNext(ready);
}

void FrameScorer::flush(std::vector<FrameEvidence> &ready) {
  scoreWaiting(ready);
  window_.clear();
  phase_.clear();
  next_ = 0;
}

// The mark level as the maximum-likelihood fit of the energies of frames
// [first, last] to a mixture: a share f of key-down frames (Rician with power
// S over noise N) and the rest noise (exponential with mean N), N known. One
// EM step from the last fit (the window moves a frame or a few between
// steps); the first fit starts from the strong frames.
void FrameScorer::fit(LevelFit &result, std::size_t first, std::size_t last, double noise) {
  const double perSample = window_[next_].samples * window_[next_].samples;
  const auto count = static_cast<double>(last - first + 1);
  if (noise <= 0) {
    // No noise at all: the key-down frames are the strongest.
    double strongest = 0;
    for (std::size_t i = first; i <= last; ++i)
      strongest = std::max(strongest, std::norm(window_[i].tone));
    if (strongest > 0) {
      result.level = strongest / perSample;
      result.spread = 0;
    }
    return;
  }
  // Only a window whose mean energy stands clearly above the noise holds a
  // signal to measure; otherwise (a pause between lines) the fit stays.
  double sum = 0;
  for (std::size_t i = first; i <= last; ++i)
    sum += std::norm(window_[i].tone);
  if (sum / count - noise <= 3 * noise / std::sqrt(count))
    return;
  double level = result.level * perSample;
  double weight = 0;
  double weightedExcess = 0;
  // One EM step from `start`: the posterior of key-down for each frame, and
  // the mean excess energy of the frames weighted by it.
  auto step = [&](double start) {
    // Far above the noise, a frame holding only the edge of a mark is still
    // surely key-down; such frames would pull the level down.
    const double smallest = start > kClearLevel * noise ? kEdgeShare * start : 0.0;
    const double prior = std::log(result.share / (1 - result.share));
    weight = 0;
    weightedExcess = 0;
    for (std::size_t i = first; i <= last; ++i) {
      const double energy = std::norm(window_[i].tone);
      const double posterior = keyDownProbability(prior + markLogRatio(energy, start, noise));
      if (energy >= smallest) {
        weight += posterior;
        weightedExcess += posterior * (energy - noise);
      }
    }
  };
  if (level > 0)
    step(level);
  if (level <= 0 || weight < 1.0) {
    // The first fit, or a strong signal's level that fell so fast (an
    // antenna's null) that no frame of the window looks key-down at the last
    // one: start again from the strong frames, the 90th percentile.
    energies_.clear();
    for (std::size_t i = first; i <= last; ++i)
      energies_.push_back(std::norm(window_[i].tone));
    auto high = energies_.begin() + static_cast<std::ptrdiff_t>(energies_.size() * 9 / 10);
    std::nth_element(energies_.begin(), high, energies_.end());
    const double restart = *high - noise;
    if (restart < (level > 0 ? kClearLevel : 2.0) * noise)
      return; // no clear signal
    level = restart;
    step(level);
  }
  if (weight < 1.0)
    return; // no key-down frame left in the window: keep the last fit
  result.share = std::clamp(weight / count, 0.02, 0.98);
  level = std::max(weightedExcess / weight, 0.25 * noise);
  result.level = level / perSample;
  // The mean energy of `weight` key-down frames scatters by
  // sqrt(N^2 + 2 S N) / sqrt(weight).
  result.spread = std::sqrt(noise * noise + 2 * level * noise) / (level * std::sqrt(weight));
}

void FrameScorer::scoreNext(std::vector<FrameEvidence> &ready) {
  const ToneFrame &frame = window_[next_];
  const std::size_t last = window_.size() - 1;
  const std::size_t longFirst = next_ > kLongScoreWindow ? next_ - kLongScoreWindow : 0;
  if (scored_ % 4 == 0 || noise_ <= 0) {
    energies_.clear();
    for (std::size_t i = longFirst; i <= last; ++i)
      energies_.push_back(window_[i].noiseEnergy);
    auto middle = energies_.begin() + static_cast<std::ptrdiff_t>(energies_.size() / 2);
    std::nth_element(energies_.begin(), middle, energies_.end());
    noise_ = *middle * kNoiseMedianToMean;
  }
  const double noise = noise_;

  // Longer windows change slowly: they are fitted less often.
  for (std::size_t w = 0; w < fits_.size(); ++w) {
    if (scored_ % std::max(1, kScoreWindows[w] / kFramesPerFit) != 0)
      continue;
    const auto reach = static_cast<std::size_t>(kScoreWindows[w]);
    fit(fits_[w], next_ > reach ? next_ - reach : 0, std::min(last, next_ + reach), noise);
  }
  ++scored_;
  // The windows shorter than kSteadyWindow count only where they measure
  // precisely (a strong signal, in a fast fade); elsewhere their few frames
  // would let noise move the level.
  std::array<bool, kScoreWindows.size()> counted{};
  for (std::size_t w = 0; w < fits_.size(); ++w) {
    const bool fast = kScoreWindows[w] < kSteadyWindow;
    if (fast && (fits_[w].level <= 0 || fits_[w].spread > kFastWindowSpread))
      continue;
    if (fits_[w].level <= 0)
      break;
    bool agrees = true;
    for (std::size_t shorter = 0; shorter < w; ++shorter) {
      agrees = agrees &&
               (!counted[shorter] || std::abs(std::log(fits_[w].level / fits_[shorter].level)) <
                                         kAgreement * fits_[shorter].spread);
    }
    if (!agrees)
      break;
    counted[w] = true;
    heldLevel_ = fits_[w].level;
  }

  const double perSample = frame.samples * frame.samples;
  double mark = heldLevel_ * perSample;
  if (mark <= 0) {
    // No signal seen yet: only a strong one would count as marks.
    mark = 10 * noise;
  }
  const double floor = std::max(kFloorRatio * mark, 1e-30);
  const double noiseLevel = std::max(noise, floor);
  mark = std::max(mark, floor);
  last_ = {std::norm(frame.tone), mark, noiseLevel, frame.samples};
  const double longest = fits_.back().level;
  const bool moving =
      longest > 0 && heldLevel_ > 0 && std::abs(std::log(heldLevel_ / longest)) > kMovingRatio;
  // Deep in a null the short windows see too little of the key to count, and
  // the level held is the long windows': a short window's level far below
  // them says the signal may have dipped there.
  bool dipped = false;
  if (!moving && longest > 0 && mark / noiseLevel > kDipLevel) {
    const double below = longest * std::exp(-kMovingRatio);
    for (std::size_t w = 0; w < fits_.size() && kScoreWindows[w] < kSteadyWindow; ++w)
      dipped = dipped || fits_[w].level < below;
  }
  // Where the signal is strong, moves or dipped, the level may have fallen
  // faster than its fits follow.
  if ((moving || dipped || mark / noiseLevel > kDipLevel) && levelFellAround(next_, mark, noise)) {
    const double near = strongestRun(next_ > kNearFrames ? next_ - kNearFrames : 0,
                                     std::min(window_.size(), next_ + kNearFrames + 1));
    mark = std::max(near - noise, floor);
  }
  ready.push_back({frame.tone * (std::sqrt(mark) / noiseLevel), mark / noiseLevel, moving,
                   mark / noiseLevel < kPhaseHintLevel ? phase_.hint(next_, noiseLevel) : 0.0,
                   dipped, frame.end, frame.samples});

  ++next_;
  if (next_ > static_cast<std::size_t>(kLongScoreWindow)) {
    window_.pop_front();
    phase_.popOldest();
    --next_;
  }
}

bool FrameScorer::levelFellAround(std::size_t frame, double mark, double noise) const {
  // A run at the edge of the wide reach may be the first frame of a mark
  // beyond it: the reach that tells whether the level fell takes the whole
  // run in.
  const std::size_t reach = kWideFrames + kRunFrames - 1;
  const double around =
      strongestRun(frame > reach ? frame - reach : 0, std::min(window_.size(), frame + reach + 1));
  if (around - noise >= kFallenShare * mark)
    return false;
  const double clear = std::max(kRunClearRatio * noise, kDeepestShare * mark);
  const std::size_t beforeFirst = frame > kSidesFrames ? frame - kSidesFrames : 0;
  const std::size_t afterEnd = std::min(window_.size(), frame + kSidesFrames + 1);
  return strongestRun(beforeFirst, frame) - noise > clear &&
         strongestRun(frame + 1, afterEnd) - noise > clear;
}

double FrameScorer::strongestRun(std::size_t first, std::size_t end) const {
  if (end < first + kRunFrames)
    return 0;
  double run = 0;
  for (std::size_t i = first; i < first + kRunFrames; ++i)
    run += std::norm(window_[i].tone);
  double strongest = run;
  for (std::size_t i = first + kRunFrames; i < end; ++i) {
    run += std::norm(window_[i].tone) - std::norm(window_[i - kRunFrames].tone);
    strongest = std::max(strongest, run);
  }
  return strongest / kRunFrames;
}

std::optional<FrameScorer::Levels> FrameScorer::lastLevels() const {
  if (heldLevel_ <= 0)
    return std::nullopt;
  return last_;
}

} // namespace quendal::cw
