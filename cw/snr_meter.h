#pragma once

// The signal-to-noise ratio the decoder reports: the key-down power against
// the noise in 2500 Hz, in dB.
//
// The mark level is the frame scorer's, from each frame it scores as key
// down (energy at least half the mark level above the noise). The noise
// level is the meter's own, the noise references' power per baseband sample
// (cw/signal_levels.h) over about two seconds: only a sample's power turns
// into power per hertz through the channel's noise bandwidth, while a
// frame's also depends on how the filter ties neighbouring samples together.
// The SNR is the plain mean of the first frames' values in dB, a moving one
// over about as many frames after (SnrSettings).

#include "cw/baseband.h"
#include "cw/frame_scorer.h"

#include <cstdint>

namespace quendal::cw {

// The meter's tunings (the defaults are the decoder's).
struct SnrSettings {
  // The SNR is the plain mean of the first `frames` frames' values in dB, a
  // moving one over about as many after.
  double frames = 100;
  // The noise level follows about this long.
  double noiseSeconds = 2.0;
  bool operator==(const SnrSettings &) const = default;
};

class SnrMeter {
public:
  // `noiseBandwidthHz`: the baseband channels' (Baseband::noiseBandwidthHz).
  explicit SnrMeter(double noiseBandwidthHz, const SnrSettings &settings = {})
      : settings_(settings), noiseBandwidthHz_(noiseBandwidthHz) {}

  // The noise references of the next baseband sample.
  void addNoise(const BasebandSample &sample);

  // The levels a frame was scored with; counts when the frame is key down.
  void addFrame(const FrameScorer::Levels &levels);

  // True once a key-down frame counted.
  bool known() const { return frames_ > 0; }
  double db() const { return db_; }

private:
  SnrSettings settings_;
  double noiseBandwidthHz_;
  double noisePerSample_ = 0;
  std::int64_t samples_ = 0;
  double db_ = 0;
  double frames_ = 0; // frames in db_, up to settings_.frames
};

} // namespace quendal::cw
