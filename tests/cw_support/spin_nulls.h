#pragma once

// A spinning (tumbling) satellite's antenna turns away from the station once
// a turn: the level falls linearly in dB to -depthDb over rampSeconds and
// rises back over rampSeconds, the deepest point once every periodSeconds.

#include <algorithm>
#include <cmath>

namespace quendal::testing {

struct SpinNulls {
  double periodSeconds = 0; // 0: no spin
  double depthDb = 20;
  double rampSeconds = 0.5;
  double deepestAtSeconds = 0; // one null's deepest point
};

// The level in dB at `seconds` (0 outside the nulls).
inline double spinLevelDb(const SpinNulls &spin, double seconds) {
  if (spin.periodSeconds <= 0)
    return 0;
  const double period = spin.periodSeconds;
  double since = std::fmod(seconds - spin.deepestAtSeconds, period);
  if (since < 0)
    since += period;
  const double fromDeepest = std::min(since, period - since);
  if (fromDeepest >= spin.rampSeconds)
    return 0;
  return -spin.depthDb * (1 - fromDeepest / spin.rampSeconds);
}

} // namespace quendal::testing
