#pragma once

// Cuts the baseband into frames of a quarter dit (kFramesPerDit per dit) for
// the frame scorer: per frame, the tone's baseband summed, the noise
// references' energy (cw/signal_levels.h) of their sums, and where the frame
// ends in the input.
//
// A frame's length follows the dit length known when the frame starts; it
// is fractional, and a sample on a boundary is shared between the two frames
// in proportion. A sample may wait a while before it is cut (the decoder
// waits a second, less for a clear signal: by then the speed
// estimator, which looks half a second ahead, has judged the runs it
// belongs to and noticed a line sent at another speed). Until the dit
// length is known, and while it is unsure, the baseband waits longer (the
// last kWaitingSeconds of it) and is cut once it is known.

#include "cw/baseband.h"
#include "cw/frame_scorer.h"

#include <array>
#include <complex>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace quendal::cw {

// How long baseband waits to be cut at most, while the dit length is not
// known or unsure.
inline constexpr int kWaitingSeconds = 16;

class FrameCutter {
public:
  // Samples wait `delaySamples` before they are cut.
  explicit FrameCutter(std::size_t delaySamples = 0) : delay_(delaySamples) {}

  // Samples wait `delaySamples` from the next push on.
  void setDelay(std::size_t delaySamples) { delay_ = delaySamples; }

  // Adds the next baseband sample and appends the frames completed to
  // `frames`. `ditSeconds` is the dit length, or nothing while it is not
  // known; `unsure`: it may be about to change (the samples keep waiting).
  void push(const BasebandSample &sample, std::optional<double> ditSeconds,
            std::vector<ToneFrame> &frames, bool unsure = false);

  // Cuts what waits with a dit length known only now (at the end of the
  // input), appending the frames to `frames`.
  void cutWaiting(double ditSeconds, std::vector<ToneFrame> &frames);
  // Cuts the oldest `count` samples that wait (all, if fewer wait) with a
  // dit length known now.
  void cutOldest(std::size_t count, double ditSeconds, std::vector<ToneFrame> &frames);

  // How many samples wait to be cut.
  std::size_t waiting() const { return waiting_.size(); }
  // Where the last frame cut ends (ToneFrame::end), 0 before the first.
  double framedUntil() const { return framedUntil_; }
  // Puts `samples` in place of the newest waiting ones (they were mixed
  // again); there must be no more of them than wait.
  void replaceNewest(std::span<const BasebandSample> samples);

private:
  void cut(const BasebandSample &sample, double ditSeconds, std::vector<ToneFrame> &frames);
  void add(const BasebandSample &sample, double weight);

  std::size_t delay_;
  std::deque<BasebandSample> waiting_;
  // The frame being summed: the three channels, the samples in it so far and
  // the samples it will have (0 before the first frame).
  std::array<std::complex<double>, 3> sums_{};
  double filled_ = 0;
  double length_ = 0;
  double framedUntil_ = 0;
};

} // namespace quendal::cw
