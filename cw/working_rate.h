#pragma once

// The rates the decoder works at, defined once for every stage.
//
// Whatever the input's rate, the resampler brings it to kWorkingRate. The
// tone finder analyses it in hops of kToneHop samples, and the decoder mixes
// it down hop by hop at the frequency found; the baseband comes out
// decimated by kBasebandDecimation, at kBasebandRate.

namespace quendal::cw {

inline constexpr int kWorkingRate = 8000;
inline constexpr int kToneHop = 256; // 32 ms
inline constexpr double kHopSeconds = static_cast<double>(kToneHop) / kWorkingRate;
inline constexpr int kBasebandDecimation = 16;
inline constexpr int kBasebandRate = kWorkingRate / kBasebandDecimation; // 500 Hz
inline constexpr double kBasebandSampleSeconds = 1.0 / kBasebandRate;

static_assert(kToneHop % kBasebandDecimation == 0, "a hop mixes to whole baseband samples");
static_assert(kWorkingRate % kBasebandDecimation == 0);

} // namespace quendal::cw
