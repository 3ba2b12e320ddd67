#include "cw/snr_meter.h"

#include "cw/signal_levels.h"
#include "cw/working_rate.h"

#include <algorithm>
#include <cmath>

namespace quendal::cw {

void SnrMeter::addNoise(const BasebandSample &sample) {
  ++samples_;
  const double noise = referenceNoise(sample.noiseBelow, sample.noiseAbove);
  noisePerSample_ +=
      (noise - noisePerSample_) /
      std::min<double>(static_cast<double>(samples_), settings_.noiseSeconds * kBasebandRate);
}

void SnrMeter::addFrame(const FrameScorer::Levels &levels) {
  if (noisePerSample_ <= 0 || levels.samples <= 0 ||
      levels.energy < levels.noise + 0.5 * levels.mark)
    return;
  const double mark = levels.mark;
  const double samples = levels.samples;
  // The mark level is coherent over the frame (grows with samples^2), the
  // noise reference is per sample; the channel's noise bandwidth brings the
  // noise to the band the SNR is quoted in.
  const double ratio =
      (mark / (samples * samples)) / noisePerSample_ * noiseBandwidthHz_ / kSnrBandHz;
  const double db = 10 * std::log10(std::max(ratio, 1e-12));
  // A plain mean over the first frames, a moving one after.
  frames_ = std::min(frames_ + 1, settings_.frames);
  db_ += (db - db_) / frames_;
}

} // namespace quendal::cw
