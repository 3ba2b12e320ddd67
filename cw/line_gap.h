#pragma once

// How long a silence ends a line, defined once for every stage that needs it.

namespace quendal::cw {

// A silence of this many dit lengths ends a line (times how far characters
// are spaced out, with Farnsworth timing). A beacon line is one burst; a fade
// inside a line rarely hides the signal for longer than this.
inline constexpr int kLineGapDits = 20;

// A run of silence the speed estimator takes as a pause between lines, after
// which a line's first runs are checked afresh for another speed: half as
// long again as a line's end, so that the timed run, smoothed and debounced,
// lies between lines surely.
inline constexpr double kLinePauseDits = 1.5 * kLineGapDits;

} // namespace quendal::cw
