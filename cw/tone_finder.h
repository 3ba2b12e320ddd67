#pragma once

// Finds the beacon's tone in the audio and follows it through Doppler shift
// and the operator's retuning.
//
// Works at the 8000 Hz working rate on hops of kToneHop samples. Each hop
// adds a spectrum (FFTW, kToneFftSize points, Hann window):
// - Finding: keying is what makes the beacon. Over about two seconds each
//   bin's power has a mean and a spread; noise alone and a steady carrier
//   (a birdie) have the spread their mean explains, a keyed tone of mark
//   power S and duty f has f (1 - f) S^2 more (clicks are clipped out of
//   these statistics). The tone is the spectral peak between kLowestToneHz
//   and kHighestToneHz with the most of that keyed excess, once its mean
//   stands kFindRatio above the noise floor (the band's median).
// - Following: each hop's peak near the predicted frequency, when it stands
//   clear of the noise, updates an alpha-beta tracker of frequency and drift
//   rate; a strong peak moves it faster, so a Doppler sweep of 150 Hz per
//   second is followed. Bins that hold a steady carrier are passed over.
// - Retuning: when the followed tone falls silent while clear peaks come
//   from one place elsewhere in the band, hop after hop, the tone has jumped
//   there (the operator retuned): it is followed there at once, keeping its
//   drift rate (a tone that ran away in a sweep takes the drift of its
//   peaks). The hops from the old tone's last peak to the new one's first
//   (up to a second and a half) tell both frequencies, so that they can be
//   mixed at each where its power is.
// - The frequency of a past hop (for mixing it) is fitted to the peaks on
//   both sides of it.
// - Losing: a tone that gives no clear peak for kLostSeconds, or drifts out
//   of the band while it is heard, is lost, and looked for afresh. (A strong
//   tone's drift goes on through the pause between lines; one that it
//   carries out of the band waits at the edge.)

#include "cw/working_rate.h"

#include <memory>
#include <optional>
#include <span>

namespace quendal::cw {

inline constexpr int kToneFftSize = 1024;
inline constexpr double kLowestToneHz = 200;
inline constexpr double kHighestToneHz = 3000;
inline constexpr double kLostSeconds = 12;
// Hops of the past whose frequency can be asked for.
inline constexpr int kToneHistoryHops = 64;

// A spectrum of the working-rate audio, for showing: bin i lies at i * binHz
// Hz, and a sine of amplitude 1 at a bin's centre gives sinePower there.
struct ToneSpectrum {
  std::span<const double> power;
  double binHz = 0;
  double sinePower = 1;
};

// What the tone mixer (cw/tone_mixer.h) asks of the tone finder: the frequency
// of each hop of the past, and the carriers beside it.
class ToneTrack {
public:
  // The frequency to mix the hop `age` hops before the newest at.
  virtual double frequencyOfHop(int age) const = 0;
  // For a hop around a jump of the tone: the frequency before the jump; 0
  // for others.
  virtual double otherFrequencyOfHop(int age) const = 0;
  // The frequency of the strongest steady carrier within `reachHz` of `hz`,
  // or nothing.
  virtual std::optional<double> carrierWithin(double hz, double reachHz) const = 0;

protected:
  ~ToneTrack() = default;
};

// What happened to the followed tone in one hop.
enum class ToneChange { None, Found, Retuned, Lost, LeftBand };

class ToneFinder final : public ToneTrack {
public:
  ToneFinder();
  ~ToneFinder();
  ToneFinder(ToneFinder &&) noexcept;
  ToneFinder &operator=(ToneFinder &&) noexcept;

  // Analyses the next kToneHop working-rate samples.
  ToneChange analyse(std::span<const float, kToneHop> hop);

  bool found() const;
  // The tone's frequency in Hz, for the newest hop; meaningful once found().
  double frequency() const;
  // The best estimate of the tone's frequency `age` hops before the newest
  // (0 <= age < kToneHistoryHops), using the peaks on both sides of it: the
  // frequency to mix that hop at.
  double frequencyOfHop(int age) const override;
  // For a hop around a jump of the tone: the frequency it had before the
  // jump (the jump may have come before or after the hop); 0 for others.
  double otherFrequencyOfHop(int age) const override;
  // The spectrum the tone is followed in, as of the newest hop (the power of
  // the last two hops averaged); valid until the next analyse().
  ToneSpectrum spectrum() const;

  // Whether a steady carrier was seen within `reachHz` of `hz` lately.
  bool carrierNear(double hz, double reachHz) const;
  // The frequency of the strongest such carrier (interpolated between its
  // bins), or nothing.
  std::optional<double> carrierWithin(double hz, double reachHz) const override;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace quendal::cw
