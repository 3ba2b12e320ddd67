/*
 * Measures how much noise the tone's channel carries against each reference and scales the
 * references to match. Each sample goes into a ring of the newest blockSamples. Every blockHop
 * samples, addBlock turns that ring into a summed and a coherent energy per channel, kept in three
 * rings that advance together. update compares the channels through lowestMean and sets the two
 * amplitude scales, and release applies them to out_. Samples pile up in out_ until leastBlocks
 * blocks exist; after that out_ holds only the newest sample.
 */
#include "cw/noise_calibrator.h"

#include <algorithm>
#include <cmath>

namespace quendal::cw {

// Sizes that divide or index are raised to at least 1, so a block size or window of 0 still gives
// rings of one entry.
NoiseCalibrator::NoiseCalibrator(const NoiseCalibratorSettings &settings)
    : settings_(settings), recent_(std::max<std::size_t>(1, settings.blockSamples)) {
  for (std::vector<Block> &ring : blocks_)
    ring.resize(std::max<std::size_t>(1, settings.windowBlocks));
  scratch_.reserve(blocks_[0].size());
  // Room for the samples held back: with the defaults the 60th block arrives at sample 480.
  out_.reserve(settings.leastBlocks * std::max<std::size_t>(1, settings.blockHop) + recent_.size());
}

std::span<const BasebandSample> NoiseCalibrator::calibrate(const BasebandSample &sample) {
  // Once ready, the last call's samples have been handed out, so out_ restarts; before that it
  // keeps every held sample.
  if (ready_)
    out_.clear();
  out_.push_back(sample);
  // recent_ keeps the unscaled sample, so the ratios are always measured on raw references and
  // each update sets the scales afresh.
  recent_[nextRecent_] = sample;
  nextRecent_ = (nextRecent_ + 1) % recent_.size();
  ++samples_;
  // A block needs a full ring. With blockSamples 8 and blockHop 4, blocks come at samples 8, 12
  // and 16 and overlap by half.
  if (samples_ >= recent_.size() && samples_ % std::max<std::size_t>(1, settings_.blockHop) == 0)
    addBlock();
  if (!ready_ && blockCount_ >= settings_.leastBlocks) {
    update(settings_.leastBlocks);
    ready_ = true;
  }
  return ready_ ? release() : std::span<const BasebandSample>();
}

std::span<const BasebandSample> NoiseCalibrator::flush() {
  if (ready_)
    return {};
  // Takes whatever blocks exist. With fewer than three, lowestMean gives 0, the ratio falls back
  // to 1 and the scales stay 1.
  update(1);
  ready_ = true;
  return release();
}

std::span<const BasebandSample> NoiseCalibrator::release() {
  // The scales are amplitudes, so a scale of 2 multiplies a reference's power by 4. Each sample
  // passes through release once, so it is scaled once.
  if (scales_[0] != 1 || scales_[1] != 1) {
    const auto below = static_cast<float>(scales_[0]);
    const auto above = static_cast<float>(scales_[1]);
    for (BasebandSample &s : out_) {
      s.noiseBelow *= below;
      s.noiseAbove *= above;
    }
  }
  return out_;
}

void NoiseCalibrator::addBlock() {
  std::array<Block, 3> block;
  std::array<std::complex<double>, 3> sums;
  for (const BasebandSample &s : recent_) {
    const std::array<std::complex<float>, 3> channels{s.tone, s.noiseBelow, s.noiseAbove};
    for (std::size_t c = 0; c < 3; ++c) {
      // Both sums ignore order, so the ring's rotation does not matter. For a steady tone of
      // amplitude A over 8 samples, summed is 8A² and coherent is 64A².
      block[c].summed += std::norm(channels[c]);
      sums[c] += std::complex<double>(channels[c]);
    }
  }
  for (std::size_t c = 0; c < 3; ++c) {
    block[c].coherent = std::norm(sums[c]);
    blocks_[c][nextBlock_] = block[c];
  }
  nextBlock_ = (nextBlock_ + 1) % blocks_[0].size();
  // Capped at the ring size; from then on each block overwrites the oldest.
  blockCount_ = std::min(blockCount_ + 1, blocks_[0].size());
  if (++sinceUpdate_ >= settings_.blocksPerUpdate) {
    sinceUpdate_ = 0;
    update(settings_.leastBlocks);
  }
}

double NoiseCalibrator::lowestMean(const std::vector<Block> &blocks, std::size_t count) {
  // Each block is judged by its neighbourhood's summed energy: a block picked
  // for its own low energy alone would bring its noise in low, the more so
  // the narrower the filter that ties its samples together.
  scratch_.clear();
  const std::size_t size = blocks.size();
  // For a ring of 500 holding 60 blocks with nextBlock_ at 60, the oldest is 0; once the ring is
  // full, the oldest is nextBlock_.
  const std::size_t oldest = (nextBlock_ + size - count) % size;
  // Only blocks with both neighbours held count, giving count - 2 neighbourhoods; fewer than three
  // blocks leave scratch_ empty.
  for (std::size_t k = 1; k + 1 < count; ++k) {
    const Block &before = blocks[(oldest + k - 1) % size];
    const Block &self = blocks[(oldest + k) % size];
    const Block &after = blocks[(oldest + k + 1) % size];
    scratch_.push_back({before.summed + self.summed + after.summed, self.coherent});
  }
  if (scratch_.empty())
    return 0;
  // 58 neighbourhoods at share 0.1 give 5 and 498 give 49; the max keeps at least one.
  const auto lowest = std::max<std::size_t>(
      1, static_cast<std::size_t>(settings_.lowestShare * static_cast<double>(scratch_.size())));
  std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(lowest - 1),
                   scratch_.end(),
                   [](const Block &a, const Block &b) { return a.summed < b.summed; });
  double sum = 0;
  for (std::size_t i = 0; i < lowest; ++i)
    sum += scratch_[i].coherent;
  return sum / static_cast<double>(lowest);
}

void NoiseCalibrator::update(std::size_t leastBlocks) {
  if (blockCount_ < std::max<std::size_t>(1, leastBlocks))
    return;
  // Each channel picks its own lowest blocks by its own summed energy, so the tone and a reference
  // may be compared over different blocks.
  const double tone = lowestMean(blocks_[0], blockCount_);
  for (std::size_t r = 0; r < 2; ++r) {
    const double reference = lowestMean(blocks_[r + 1], blockCount_);
    // Digital silence in either: nothing to compare.
    const double ratio = tone > 0 && reference > 0 ? tone / reference : 1.0;
    // Ratio 6 with allowance 1.5 gives sqrt(4) = 2: the reference power is multiplied by 4 and the
    // ratio lands at 1.5. Ratio 2.5 is below scaleFromRatio 3 and leaves the scale at 1.
    scales_[r] = ratio >= settings_.scaleFromRatio && ratio > settings_.riseAllowance
                     ? std::sqrt(ratio / settings_.riseAllowance)
                     : 1.0;
  }
}

} // namespace quendal::cw
