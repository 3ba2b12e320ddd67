/*
 * Sums baseband samples into fractional-length frames. push() queues each sample, and once more
 * wait than the delay (or kWaitingSamples while the dit length is unknown or unsure) cut() adds
 * the oldest into the running sums. cutWaiting() and cutOldest() empty the queue at once. sums_,
 * filled_ and length_ carry a part-filled frame across calls.
 */
#include "cw/frame_cutter.h"

#include "cw/morse_lattice.h"
#include "cw/signal_levels.h"
#include "cw/working_rate.h"

#include <algorithm>

namespace quendal::cw {
namespace {

constexpr std::size_t kWaitingSamples = kWaitingSeconds * kBasebandRate;

double frameSamples(double ditSeconds) { return ditSeconds * kBasebandRate / kFramesPerDit; }

} // namespace

void FrameCutter::push(const BasebandSample &sample, std::optional<double> ditSeconds,
                       std::vector<ToneFrame> &frames, bool unsure) {
  waiting_.push_back(sample);
  if (!ditSeconds) {
    // With no dit length, only the newest kWaitingSamples are kept, and the oldest are dropped
    // uncut.
    if (waiting_.size() > kWaitingSamples)
      waiting_.pop_front();
    return;
  }
  const std::size_t wait = unsure ? kWaitingSamples : delay_;
  while (waiting_.size() > wait) {
    cut(waiting_.front(), *ditSeconds, frames);
    waiting_.pop_front();
  }
}

void FrameCutter::cutWaiting(double ditSeconds, std::vector<ToneFrame> &frames) {
  cutOldest(waiting_.size(), ditSeconds, frames);
}

void FrameCutter::cutOldest(std::size_t count, double ditSeconds, std::vector<ToneFrame> &frames) {
  count = std::min(count, waiting_.size());
  for (std::size_t i = 0; i < count; ++i)
    cut(waiting_[i], ditSeconds, frames);
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
}

void FrameCutter::replaceNewest(std::span<const BasebandSample> samples) {
  const std::size_t count = std::min(samples.size(), waiting_.size());
  // The newest count samples of both line up; any extra replacement samples at the front are
  // dropped.
  std::copy(samples.end() - static_cast<std::ptrdiff_t>(count), samples.end(),
            waiting_.end() - static_cast<std::ptrdiff_t>(count));
}

void FrameCutter::add(const BasebandSample &sample, double weight) {
  sums_[0] += weight * std::complex<double>(sample.tone);
  sums_[1] += weight * std::complex<double>(sample.noiseBelow);
  sums_[2] += weight * std::complex<double>(sample.noiseAbove);
  filled_ += weight;
}

void FrameCutter::cut(const BasebandSample &sample, double ditSeconds,
                      std::vector<ToneFrame> &frames) {
  if (length_ <= 0)
    length_ = frameSamples(ditSeconds);
  // Example: a 7.5-sample frame with 7 filled leaves room 0.5, so half this sample closes it and
  // half opens the next.
  const double room = length_ - filled_;
  if (room > 1.0) {
    add(sample, 1.0);
    return;
  }
  add(sample, room);
  framedUntil_ += length_;
  frames.push_back({sums_[0], referenceNoise(sums_[1], sums_[2]), length_, framedUntil_});
  sums_ = {};
  filled_ = 0;
  // The next frame takes the dit length as of now.
  length_ = frameSamples(ditSeconds);
  add(sample, 1.0 - room);
}

} // namespace quendal::cw
