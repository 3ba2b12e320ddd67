#pragma once

// The operator at the receiver during a pass: tunes at the start so that the
// beacon sounds at pitchHz, and whenever the Doppler shift carries it out of
// lowHz..highHz, retunes in one step to bring it back to pitchHz.

#include <vector>

namespace quendal::testing {

struct RetuningSettings {
  double pitchHz = 700;
  double lowHz = 500;
  double highHz = 1000;
  bool retunes = true; // false: tuned once at the start, never again
};

struct Retune {
  double seconds; // when
  double jumpHz;  // how far the pitch moved (pitchHz minus the pitch before)
};

class RetuningOperator {
public:
  explicit RetuningOperator(const RetuningSettings &settings) : settings_(settings) {}

  // The pitch heard at `seconds` when the beacon is shifted by `dopplerHz`;
  // calls come in time order.
  double pitchHz(double seconds, double dopplerHz) {
    double pitch = settings_.pitchHz + dopplerHz - tunedToHz_;
    if (!tuned_) {
      tunedToHz_ = dopplerHz;
      tuned_ = true;
      return settings_.pitchHz;
    }
    if (settings_.retunes && (pitch < settings_.lowHz || pitch > settings_.highHz)) {
      retunes_.push_back({seconds, settings_.pitchHz - pitch});
      tunedToHz_ = dopplerHz;
      pitch = settings_.pitchHz;
    }
    return pitch;
  }

  // The retunes so far (not the first tuning).
  const std::vector<Retune> &retunes() const { return retunes_; }

private:
  RetuningSettings settings_;
  bool tuned_ = false;
  double tunedToHz_ = 0; // the Doppler shift the receiver is tuned for
  std::vector<Retune> retunes_;
};

} // namespace quendal::testing
