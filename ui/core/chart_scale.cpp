/*
 * Computes the tick scale for the chart's value axis.
 */
#include "ui/core/chart_scale.h"

#include <algorithm>
#include <cmath>

namespace quendal {

ValueScale valueScale(double low, double high) {
  const double span = high - low;
  const double room = span > 0 ? span * 0.1 : std::max(std::abs(high) * 0.1, 1.0);
  low -= room;
  high += room;
  const double rawStep = (high - low) / 4;
  if (!std::isfinite(rawStep) || rawStep <= 0)
    return {1, -1, 1, 'f', 1};
  int exponent = static_cast<int>(std::floor(std::log10(rawStep)));
  double step = std::pow(10.0, exponent);
  // Takes the smallest of 1, 2, 5 or 10 times the power of ten that reaches rawStep; e.g. 0..10
  // gets room 1, rawStep 3, step 5, ticks -5..15 with one decimal.
  for (const int factor : {1, 2, 5, 10}) {
    if (factor * step >= rawStep) {
      step *= factor;
      if (factor == 10)
        ++exponent;
      break;
    }
  }
  ValueScale scale{step, static_cast<long long>(std::floor(low / step)),
                   static_cast<long long>(std::ceil(high / step)), 'f', std::max(1, -exponent)};
  if (exponent >= 6) {
    const double largest = std::max(std::abs(low), std::abs(high));
    scale.format = 'e';
    // Digits after the point in exponent form: the largest value's order minus the step's, e.g.
    // 3.4e7 with step 1e6 gives 1.
    scale.precision = std::max(0, static_cast<int>(std::floor(std::log10(largest))) - exponent);
  }
  return scale;
}

} // namespace quendal
