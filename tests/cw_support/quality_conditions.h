#pragma once

// The conditions the Morse decoder must meet, with their largest character
// error rate; shared by the quality test and the long measurement.

#include "tests/cw_support/cw_signal.h"

#include <array>
#include <string_view>

namespace quendal::testing {

struct QualityCondition {
  std::string_view name;
  double wordsPerMinute;
  double toneHz;
  double snrDb;
  double driftHzPerSecond;
  double fadeDepthDb;
  double jitter;
  double largestErrorRate; // 0: every line right
};

inline constexpr std::array<QualityCondition, 5> kQualityConditions{{
    {"Wpm20Tone700Plus10dB", 20, 700, 10, 0, 0, 0, 0.0},
    {"Wpm25Tone550At0dBDrift5HzPerSecond", 25, 550, 0, 5, 0, 0, 0.005},
    {"Wpm15Tone900Minus2dBFading10dB", 15, 900, -2, 0, 10, 0, 0.05},
    {"Wpm30Tone1000Plus3dBJitter15Percent", 30, 1000, 3, 0, 0, 0.15, 0.005},
    {"Wpm20Tone700Minus10dB", 20, 700, -10, 0, 0, 0, 0.05},
}};

inline CwSignalSettings settingsFor(const QualityCondition &condition, std::uint64_t seed) {
  CwSignalSettings settings;
  settings.wordsPerMinute = condition.wordsPerMinute;
  settings.toneHz = condition.toneHz;
  settings.snrDb = condition.snrDb;
  settings.driftHzPerSecond = condition.driftHzPerSecond;
  settings.fadeDepthDb = condition.fadeDepthDb;
  settings.jitter = condition.jitter;
  settings.seed = seed;
  return settings;
}

} // namespace quendal::testing
