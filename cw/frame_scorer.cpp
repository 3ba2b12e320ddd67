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

// The probability of key down from its log odds.
double keyDownProbability(double logOdds) {
  return logOdds > 30 ? 1.0 : 1.0 / (1.0 + std::exp(-logOdds));
}

} // namespace

void FrameScorer::push(const ToneFrame &frame, std::vector<FrameEvidence> &ready) {
  window_.push_back(frame);
  phase_.push(frame.tone, markProbability(frame));
  if (window_.size() > next_ + settings_.lookahead)
    scoreNext(ready);
}

// How likely the key is down in a newly come frame, at the levels of the
// frames scored last: what its weight in the phase reference is.
double FrameScorer::markProbability(const ToneFrame &frame) const {
  const double mark = heldLevel_ * frame.samples * frame.samples;
  if (mark <= 0 || noise_ <= 0)
    return 0;
  return keyDownProbability(settings_.keyDownLogOdds +
                            markLogRatio(std::norm(frame.tone), mark, noise_));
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
    const double smallest =
        start > settings_.edgeCutLevel * noise ? settings_.edgeShare * start : 0.0;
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
    if (restart < (level > 0 ? settings_.edgeCutLevel : 2.0) * noise)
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
  const auto longest = static_cast<std::size_t>(settings_.windows.back());
  const std::size_t longFirst = next_ > longest ? next_ - longest : 0;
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
    if (scored_ % std::max(1, settings_.windows[w] / settings_.framesPerFit) != 0)
      continue;
    const auto reach = static_cast<std::size_t>(settings_.windows[w]);
    fit(fits_[w], next_ > reach ? next_ - reach : 0, std::min(last, next_ + reach), noise);
  }
  ++scored_;
  // The windows shorter than settings_.steadyWindow count only where they measure
  // precisely (a strong signal, in a fast fade); elsewhere their few frames
  // would let noise move the level.
  std::array<bool, kScoreWindowCount> counted{};
  for (std::size_t w = 0; w < fits_.size(); ++w) {
    const bool fast = settings_.windows[w] < settings_.steadyWindow;
    if (fast && (fits_[w].level <= 0 || fits_[w].spread > settings_.fastWindowSpread))
      continue;
    if (fits_[w].level <= 0)
      break;
    bool agrees = true;
    for (std::size_t shorter = 0; shorter < w; ++shorter) {
      agrees = agrees &&
               (!counted[shorter] || std::abs(std::log(fits_[w].level / fits_[shorter].level)) <
                                         settings_.agreement * fits_[shorter].spread);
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
  // A click, or the noise a receiver's AGC lets up between marks, is heard by
  // the references as well: where they hear far more than the noise in this
  // frame, the tone's channel holds as much, and the frame is weighed
  // against that.
  double frameNoise = frame.noiseEnergy > settings_.burstRatio * noise ? frame.noiseEnergy : noise;
  // The same over the frames around it, for noise that rises over a few
  // frames (an AGC releasing its gain after a mark): a mean of several frames
  // scatters far less than one, so a smaller rise counts.
  const std::size_t reach = settings_.nearNoiseFrames;
  const std::size_t nearFirst = next_ > reach ? next_ - reach : 0;
  const std::size_t nearEnd = std::min(window_.size(), next_ + reach + 1);
  double nearSum = 0;
  for (std::size_t i = nearFirst; i < nearEnd; ++i)
    nearSum += window_[i].noiseEnergy;
  const double nearNoise = nearSum / static_cast<double>(nearEnd - nearFirst);
  if (nearNoise > settings_.nearNoiseRatio * noise)
    frameNoise = std::max(frameNoise, nearNoise);
  const double floor = std::max(kFloorRatio * mark, 1e-30);
  const double noiseLevel = std::max(frameNoise, floor);
  mark = std::max(mark, floor);
  last_ = {std::norm(frame.tone), mark, noiseLevel, frame.samples};
  const double longLevel = fits_.back().level;
  const bool moving = longLevel > 0 && heldLevel_ > 0 &&
                      std::abs(std::log(heldLevel_ / longLevel)) > settings_.movingRatio;
  // Deep in a null the short windows see too little of the key to count, and
  // the level held is the long windows': a short window's level far below
  // them says the signal may have dipped there.
  bool dipped = false;
  if (!moving && longLevel > 0 && mark / noiseLevel > settings_.dipLevel) {
    const double below = longLevel * std::exp(-settings_.movingRatio);
    for (std::size_t w = 0; w < fits_.size() && settings_.windows[w] < settings_.steadyWindow; ++w)
      dipped = dipped || fits_[w].level < below;
  }
  // Where the signal is strong, moves or dipped, the level may have fallen
  // faster than its fits follow.
  if ((moving || dipped || mark / noiseLevel > settings_.dipLevel) &&
      levelFellAround(next_, mark, noise)) {
    const double near =
        strongestRun(next_ > settings_.nearFrames ? next_ - settings_.nearFrames : 0,
                     std::min(window_.size(), next_ + settings_.nearFrames + 1));
    mark = std::max(near - noise, floor);
  }
  ready.push_back(
      {frame.tone * (std::sqrt(mark) / noiseLevel), mark / noiseLevel, moving,
       mark / noiseLevel < settings_.phaseHintLevel ? phase_.hint(next_, noiseLevel) : 0.0, dipped,
       frame.end, frame.samples});

  ++next_;
  if (next_ > longest) {
    window_.pop_front();
    phase_.popOldest();
    --next_;
  }
}

bool FrameScorer::levelFellAround(std::size_t frame, double mark, double noise) const {
  // A run at the edge of the wide reach may be the first frame of a mark
  // beyond it: the reach that tells whether the level fell takes the whole
  // run in.
  const std::size_t reach = settings_.wideFrames + settings_.runFrames - 1;
  const double around =
      strongestRun(frame > reach ? frame - reach : 0, std::min(window_.size(), frame + reach + 1));
  if (around - noise >= settings_.fallenShare * mark)
    return false;
  const double clear = std::max(settings_.runClearRatio * noise, settings_.deepestShare * mark);
  const std::size_t beforeFirst = frame > settings_.sidesFrames ? frame - settings_.sidesFrames : 0;
  const std::size_t afterEnd = std::min(window_.size(), frame + settings_.sidesFrames + 1);
  return strongestRun(beforeFirst, frame) - noise > clear &&
         strongestRun(frame + 1, afterEnd) - noise > clear;
}

double FrameScorer::strongestRun(std::size_t first, std::size_t end) const {
  if (end < first + settings_.runFrames)
    return 0;
  double run = 0;
  for (std::size_t i = first; i < first + settings_.runFrames; ++i)
    run += std::norm(window_[i].tone);
  double strongest = run;
  for (std::size_t i = first + settings_.runFrames; i < end; ++i) {
    run += std::norm(window_[i].tone) - std::norm(window_[i - settings_.runFrames].tone);
    strongest = std::max(strongest, run);
  }
  return strongest / settings_.runFrames;
}

std::optional<FrameScorer::Levels> FrameScorer::lastLevels() const {
  if (heldLevel_ <= 0)
    return std::nullopt;
  return last_;
}

} // namespace quendal::cw
