#pragma once

// The chart's value axis: round ticks over the values charted.

namespace quendal {

// Ticks at first * step, (first + 1) * step, ..., last * step, written in
// `format` ('f' or 'e') with `precision` digits.
struct ValueScale {
  double step;
  long long first;
  long long last;
  char format;
  int precision;
  bool operator==(const ValueScale &) const = default;
};

// Round ticks (1, 2 or 5 times a power of ten apart) over `low`..`high` with a
// tenth of the span as room on either side (for a single value, a tenth of
// its size, at least 1). Every tick gets the same number of decimals: as many
// as the step needs, at least one. Steps of a million and more are written
// with an exponent, so that the labels stay short. Values that give no finite
// step get the scale -1..1 in steps of 1.
ValueScale valueScale(double low, double high);

} // namespace quendal
