#pragma once

// The click blanker: a sample beyond kBlankerRatio times the recent RMS is a
// click and counts as 0, and so does a sample that is not finite.
//
// A sample counts in the RMS with at most that limit. The RMS rises within
// about 10 ms, so a signal that starts (even out of digital silence) lifts it
// at once while a click of a sample or two hardly moves it, and falls over
// about 5 s, so the gaps between lines do not lower it.

#include <span>

namespace quendal::cw {

inline constexpr double kBlankerRatio = 10.0;

class ClickBlanker {
public:
  // For samples at `sampleRate`: its times are in seconds of the input.
  explicit ClickBlanker(int sampleRate);

  // Writes `in` to the first in.size() samples of `out` with clicks and
  // samples that are not finite as 0.
  void process(std::span<const float> in, std::span<float> out);

private:
  double meanSquare_ = 0;
  double rise_; // the weight of a sample in meanSquare_ above it
  double fall_; // ... and below it
};

} // namespace quendal::cw
