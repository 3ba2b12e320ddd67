#pragma once

// Finds the beacon's tone in the audio and follows it as it drifts.
//
// Works at the 8000 Hz working rate on hops of kToneHop samples. Each hop
// adds a spectrum (FFTW, kToneFftSize points, Hann window):
// - Finding: the tone is the strongest bin between 300 and 1200 Hz of the
//   spectra averaged over about two seconds, once it stands kFindRatio above
//   the median of that band.
// - Following: each hop's peak near the predicted frequency, when it stands
//   clear of the noise, updates an alpha-beta tracker of frequency and drift
//   rate, so a tone drifting 10 Hz per second is followed within a few hertz.
// - Moving on: a tone elsewhere in the band that stays four times stronger
//   than the followed one for two seconds is taken instead (the followed one
//   has gone, or was a weaker signal).

#include "cw/working_rate.h"

#include <memory>
#include <span>

namespace quendal::cw {

inline constexpr int kToneFftSize = 1024;
inline constexpr double kLowestToneHz = 300;
inline constexpr double kHighestToneHz = 1200;

// A spectrum of the working-rate audio, for showing: bin i lies at i * binHz
// Hz, and a sine of amplitude 1 at a bin's centre gives sinePower there.
struct ToneSpectrum {
  std::span<const double> power;
  double binHz = 0;
  double sinePower = 1;
};

class ToneFinder {
public:
  ToneFinder();
  ~ToneFinder();
  ToneFinder(ToneFinder &&) noexcept;
  ToneFinder &operator=(ToneFinder &&) noexcept;

  // Analyses the next kToneHop working-rate samples.
  void analyse(std::span<const float, kToneHop> hop);

  bool found() const;
  // The tone's frequency in Hz, for the newest hop; meaningful once found().
  double frequency() const;
  // How fast it drifts, in Hz per second.
  double driftRate() const;

  // The spectrum the tone is followed in, as of the newest hop (the power of
  // the last two hops averaged); valid until the next analyse().
  ToneSpectrum spectrum() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace quendal::cw
