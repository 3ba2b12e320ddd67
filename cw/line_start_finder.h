#pragma once

// Where each line began, for dating it: the working-rate sample of the
// first rise of the line's first mark.
//
// Rises are noted as the baseband goes by. Once the speed is known, a rise
// is where the line-end detector's silence ends. Before that the detector
// has no silences: a line begins where the signal first stands half way up
// to its mark level for a run of samples (noise does not stay there) after
// a silence longer than any gap inside a line at the lowest speed. When the
// lattice decides a line's first character, the line takes the first rise
// since the line before began (a second after it: that line's own rise is
// behind), or, without one, the sample taken last.

#include "cw/line_end_detector.h"
#include "cw/speed_estimator.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace quendal::cw {

class LineStartFinder {
public:
  // The baseband sample at working-rate sample `at`, once the speed
  // estimator and the line-end detector have taken it.
  void push(std::int64_t at, const SpeedEstimator &speed, const LineEndDetector &lineEnd);

  // The start of a line whose first character was just decided; `now`: the
  // working-rate sample of the baseband sample taken last.
  std::int64_t take(std::int64_t now);

private:
  void addRise(std::int64_t at);

  // A run of this many samples half way up counts as a rise (16 ms), after
  // a silence this long while the speed is not known.
  static constexpr int kUpRun = 8;
  static constexpr std::int64_t kUnknownSpeedSilence = 3 * kWorkingRate / 2; // 1.5 s
  static constexpr std::size_t kRisesKept = 64;

  std::deque<std::int64_t> rises_; // not yet given to a line
  // While the speed is not known: the run of samples up, where it began,
  // the last sample of such a run and whether there was one.
  int upRun_ = 0;
  std::int64_t upRunAt_ = 0;
  std::int64_t lastUpAt_ = 0;
  bool upBefore_ = false;
  bool speedKnownBefore_ = false;
  std::int64_t lastStartGiven_ = 0;
  std::int64_t startsGiven_ = 0;
};

} // namespace quendal::cw
