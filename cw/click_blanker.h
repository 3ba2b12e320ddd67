#pragma once

// The click blanker: a sample beyond ClickSettings' ratio times the recent
// RMS is a click and counts as 0, and so does a sample that is not finite.
//
// A sample counts in the RMS with at most that limit. The RMS rises within
// about 10 ms, so a signal that starts (even out of digital silence) lifts it
// at once while a click of a sample or two hardly moves it, and falls over
// about 5 s, so the gaps between lines do not lower it.

#include <span>

namespace quendal::cw {

// The blanker's tunings (the defaults are the decoder's).
struct ClickSettings {
  // A sample beyond this many times the recent RMS is a click.
  double ratio = 10.0;
  // The RMS rises within about riseSeconds and falls over about fallSeconds.
  double riseSeconds = 0.01;
  double fallSeconds = 5.0;
  bool operator==(const ClickSettings &) const = default;
};

class ClickBlanker {
public:
  // For samples at `sampleRate`: its times are in seconds of the input.
  explicit ClickBlanker(int sampleRate, const ClickSettings &settings = {});

  // Writes `in` to the first in.size() samples of `out` with clicks and
  // samples that are not finite as 0.
  void process(std::span<const float> in, std::span<float> out);

private:
  double ratio_;
  double meanSquare_ = 0;
  double rise_; // the weight of a sample in meanSquare_ above it
  double fall_; // ... and below it
};

} // namespace quendal::cw
