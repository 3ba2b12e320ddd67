#pragma once

// The tunings of the Morse decoder, one struct per stage, each stage taking
// its own when it is made. The defaults are the values the decoder's quality
// table was measured with; cw/settings_registry.h names each of them, so
// that a benchmark can vary them without a rebuild.

#include "cw/click_blanker.h"
#include "cw/frame_scorer.h"
#include "cw/line_coherence.h"
#include "cw/line_end_detector.h"
#include "cw/line_gate.h"
#include "cw/morse_lattice.h"
#include "cw/noise_calibrator.h"
#include "cw/resampler.h"
#include "cw/snr_meter.h"
#include "cw/speed_estimator.h"
#include "cw/tone_finder.h"
#include "cw/tone_mixer.h"

namespace quendal::cw {

// The decoder's own choices between its stages.
struct FramingSettings {
  // Samples wait this long to be framed, and a clear signal's...
  double delaySeconds = 1.0;
  // ...(an SNR of quickSnrDb or more) quickDits, at most longestQuickSeconds
  // and at least shortestQuickSeconds, but not in a line's first
  // lineStartSeconds, while the speed estimator may still find the line sent
  // at another speed. Below the noise, framing as quickly costs copy.
  double quickSnrDb = 3;
  double quickDits = 12;
  double longestQuickSeconds = 0.7;
  double shortestQuickSeconds = 0.3;
  double lineStartSeconds = 2.0;
  // Below this SNR the speed estimator is told the signal is weak: its
  // runs, split by noise, would lead it to ever faster speeds.
  double weakSnrDb = -12.5;
  bool operator==(const FramingSettings &) const = default;
};

struct CwSettings {
  ClickSettings click;
  ResamplerSettings resampler;
  ToneFinderSettings toneFinder;
  ToneMixerSettings mixer;
  NoiseCalibratorSettings noise;
  SpeedSettings speed;
  LineEndSettings lineEnd;
  FrameScorerSettings scorer;
  LatticeSettings lattice;
  LineGateSettings gate;
  LineCoherenceSettings coherence;
  SnrSettings snr;
  FramingSettings framing;
  bool operator==(const CwSettings &) const = default;
};

} // namespace quendal::cw
