#pragma once

// Makes the noise references tell the noise that the tone's own channel
// carries.
//
// The references listen beside the tone (cw/baseband.h) and stand for the
// noise at the tone only where the receiver passes a flat noise floor there.
// Behind a receiver's CW filter 250 or 500 Hz wide they hear little or
// nothing, and at the edge of an SSB passband one of them may: every later
// stage would then take the noise in the gaps between marks for marks.
//
// The calibrator compares each reference with the tone's channel where both
// are noise, over the last few seconds, in blocks of a few samples. A
// block's energy summed sample by sample scatters little (a gamma
// distribution of high order); blocks whose neighbourhood (the block and the
// blocks on either side) sums lowest are key-up ones whatever share of the
// time the key is down, and their energy summed coherently, as the frame
// scorer sums a frame, is the noise a frame carries (behind a filter
// narrower than the baseband, the noise at the tone adds up within a frame
// more than white noise does). The neighbours weigh in the choice so that
// it does not just pick the blocks whose own noise happened to be low, which
// behind a narrow filter would bring the noise in low. Where the tone's
// channel carries more noise than a flat floor explains, the reference is
// scaled up to it, so that every stage that measures the noise (speed, line
// end, frame scorer, SNR) measures the noise at the tone. A reference that hears more
// than the tone's channel is left as it is: the noise a stage then takes is
// too high, which costs reach but makes no marks (and a reference mixed down
// near 0 Hz hears the band folded onto itself). The scale applies to each
// reference sample as it comes, so a receiver's AGC, which moves the gain of
// all channels at once, still shows in the references from moment to moment.
// Until it has compared enough blocks, the calibrator holds the samples back,
// so that the first line is measured against the same noise as the rest.

#include "cw/baseband.h"

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace quendal::cw {

// The calibrator's tunings (the defaults are the decoder's).
struct NoiseCalibratorSettings {
  // Baseband samples in a block, and a block begins every blockHop samples.
  std::size_t blockSamples = 8;
  std::size_t blockHop = 8;
  // Blocks compared (eight seconds at the baseband rate), and every how many
  // blocks the ratios are measured again.
  std::size_t windowBlocks = 500;
  std::size_t blocksPerUpdate = 20;
  // The share of the blocks, lowest by their neighbourhood's energy summed
  // sample by sample, whose coherent energies are compared: with the key up
  // in at least a quarter of the blocks, they are key-up ones.
  double lowestShare = 0.1;
  // A flat noise floor gives ratios (tone over reference) up to
  // riseAllowance: the means' own scatter, and a weak tone's key-down blocks
  // that pass for key-up ones. A reference is scaled, to that edge, only
  // where the ratio reaches scaleFromRatio: far below the noise, a tone
  // that the ratio is not sure to have left the flat floor would lose the
  // reach it has there to a noise level set too high.
  double riseAllowance = 1.5;
  double scaleFromRatio = 3.0;
  // Samples are held back until this many blocks are compared.
  std::size_t leastBlocks = 60;
  bool operator==(const NoiseCalibratorSettings &) const = default;
};

class NoiseCalibrator {
public:
  explicit NoiseCalibrator(const NoiseCalibratorSettings &settings = {});

  // Takes the next baseband sample; returns the samples that are ready, their
  // noise references scaled to the noise at the tone (none while the first
  // blocks are compared, then those held back, then each as it comes). The
  // span lasts until the next call.
  std::span<const BasebandSample> calibrate(const BasebandSample &sample);
  // The input has ended: the samples still held back, scaled as well as the
  // blocks so far tell.
  std::span<const BasebandSample> flush();

  // The power ratios the references below and above the tone are scaled by
  // now (1 while they tell the noise at the tone).
  double powerScaleBelow() const { return scales_[0] * scales_[0]; }
  double powerScaleAbove() const { return scales_[1] * scales_[1]; }

private:
  // A block's energy summed sample by sample, and coherently.
  struct Block {
    double summed = 0;
    double coherent = 0;
  };
  void addBlock();
  void update(std::size_t leastBlocks);
  std::span<const BasebandSample> release();
  // The mean coherent energy of the lowest lowestShare of the first `count`
  // of `blocks` by their summed energy.
  double lowestMean(const std::vector<Block> &blocks, std::size_t count);

  NoiseCalibratorSettings settings_;
  // The newest blockSamples samples of the three channels.
  std::vector<BasebandSample> recent_;
  std::size_t nextRecent_ = 0;
  std::size_t samples_ = 0;
  // Block energies, a ring of windowBlocks for each channel: the tone's, the
  // reference below, the reference above.
  std::array<std::vector<Block>, 3> blocks_;
  std::vector<Block> scratch_;
  std::size_t nextBlock_ = 0;
  std::size_t blockCount_ = 0;
  std::size_t sinceUpdate_ = 0;
  std::array<double, 2> scales_{1, 1}; // of the references' amplitudes
  bool ready_ = false;
  std::vector<BasebandSample> out_; // held back, then the samples returned
};

} // namespace quendal::cw
