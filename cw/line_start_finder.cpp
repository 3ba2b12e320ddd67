/*
 * Finds where each line starts. push is called once per working-rate sample and records rise
 * samples in a deque. The deque keeps at most kRisesKept rises and drops the oldest. take hands
 * out the earliest rise that lies more than kWorkingRate samples after the previous start. If
 * there is none, it hands out `now`.
 */
#include "cw/line_start_finder.h"

namespace quendal::cw {

void LineStartFinder::push(std::int64_t at, const SpeedEstimator &speed,
                           const LineEndDetector &lineEnd) {
  if (!speed.known()) {
    const SpeedEstimator::Loudness &now = speed.loudness();
    // The signal is up when its power stands above noise by more than half the mark level.
    const bool up = now.mark > 0 && now.power > now.noise + 0.5 * now.mark;
    upRun_ = up ? upRun_ + 1 : 0;
    if (upRun_ == 1)
      upRunAt_ = at;
    if (upRun_ == kUpRun) {
      // A run counts as a rise if it is the first ever, or if it comes after more than
      // kUnknownSpeedSilence samples since the last up sample.
      if (!upBefore_ || upRunAt_ - lastUpAt_ > kUnknownSpeedSilence)
        addRise(upRunAt_);
      upBefore_ = true;
    }
    if (upRun_ >= kUpRun)
      lastUpAt_ = at;
  }
  // A line's rise after its silence; not where the speed has only just
  // become known (the detector's silences start then).
  if (lineEnd.lineSamples() == 1 && speedKnownBefore_)
    addRise(at);
  speedKnownBefore_ = speed.known();
}

std::int64_t LineStartFinder::take(std::int64_t now) {
  // Before any start has been given, `after` is -1, so no rise at sample 0 or later is discarded.
  const std::int64_t after = startsGiven_ > 0 ? lastStartGiven_ + kWorkingRate : -1;
  while (!rises_.empty() && rises_.front() <= after)
    rises_.pop_front();
  std::int64_t start = now;
  if (!rises_.empty() && rises_.front() <= now) {
    start = rises_.front();
    rises_.pop_front();
  }
  lastStartGiven_ = start;
  ++startsGiven_;
  return start;
}

void LineStartFinder::addRise(std::int64_t at) {
  rises_.push_back(at);
  if (rises_.size() > kRisesKept)
    rises_.pop_front();
}

} // namespace quendal::cw
