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
//   stands findRatio above the noise floor (the band's median).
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
//   mixed at each where its power is. A place where a signal was keyed
//   while the tone was followed elsewhere is another station, not a retune.
// - Another station: one found first (the beacon still silent) is left for
//   a keyed signal heard clearly stronger beside it.
// - The frequency of a past hop (for mixing it) is fitted to the peaks on
//   both sides of it.
// - Losing: a tone that gives no clear peak for lostSeconds, or drifts out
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
// Hops of the past whose frequency can be asked for.
inline constexpr int kToneHistoryHops = 64;

// The finder's tunings (the defaults are the decoder's). Ratios are of
// powers in a bin against the noise floor.
struct ToneFinderSettings {
  // The long statistics follow about this long.
  double longAverageSeconds = 2.0;
  // A tone is found once its bin's mean stands findRatio (5 dB) above the
  // band's median and its keyed excess is at least keyedShare of that mean's
  // excess (a steady carrier has none), after at least minFindHops spectra.
  double findRatio = 3.2;
  double keyedShare = 0.5;
  int minFindHops = 24;
  // A click is no keying: in the long statistics of a bin well above the
  // noise a hop counts with at most outlierRatio times the bin's mean.
  double outlierRatio = 12.0;
  // A bin whose mean stands carrierRatio above the floor with under
  // carrierKeyedShare of keyed excess holds a carrier; it is passed over for
  // carrierHoldSeconds after it was last seen so.
  double carrierRatio = 3.0;
  double carrierKeyedShare = 0.3;
  double carrierHoldSeconds = 3.0;
  // A hop's peak counts for following when it stands followRatio above the
  // noise: noise alone comes this high in one of the searched bins about
  // once an hour. Without noise the floor is quietRatio of the strongest
  // band bin.
  double followRatio = 6.0;
  double quietRatio = 1e-3;
  // Alpha-beta tracker gains per hop for a clear peak (clearPeakRatio above
  // the noise; a peak just above followRatio counts in proportion), rising
  // to the full gains for a peak fullGainPeakRatio above the noise, whose
  // frequency is measured to a fraction of a hertz. With a steadily
  // accelerating drift of 4 Hz/s^2 (a Doppler curve at its bends) the lag
  // stays near 4 Hz/s^2 * hop^2 / beta: 1 Hz with the clear gains, 0.1 Hz
  // with the full.
  double alpha = 0.1;
  double beta = 0.004;
  double fullGainAlpha = 0.4;
  double fullGainBeta = 0.02;
  double clearPeakRatio = 30.0;
  double fullGainPeakRatio = 1000.0;
  double maxDriftHzPerSecond = 400;
  // The strongest recent peak is forgotten by peakMemory per hop.
  double peakMemory = 0.995;
  // Without a peak the drift rate is kept, forgotten by coastDecay per hop;
  // by strongCoastDecay for up to strongCoastSeconds when the tone is strong
  // (strongPeakRatio, 20 dB in a bin): its hops without a peak are then an
  // antenna's null or the pause between lines in the middle of a Doppler
  // sweep, which goes on through them, rather than noise. (A weak tone's
  // drift, kept longer, wanders. A strong one's kept for only a second, the
  // tone comes back from a pause between lines tens of hertz from where it
  // is looked for, and is taken as retuned.)
  double coastDecay = 0.99;
  double strongCoastDecay = 0.999;
  double strongCoastSeconds = 4.0;
  double strongPeakRatio = 100.0;
  // A tone leaves the band when it drifts out within leftBandSeconds of its
  // last peak; one silent for longer was carried out by its drift alone.
  double leftBandSeconds = 1.0;
  // A jump (retuning): peaks jumpRatio above the noise outside the followed
  // window, at least jumpHits of them within jumpHops, each within jumpBins
  // of the one before, and nothing near the followed tone within
  // jumpDominance of them since (a strong tone's key clicks reach a few
  // hundred hertz); a peak jumpWeakest below the followed tone's strongest
  // is no jump (its own key clicks and side lobes reach that far).
  double jumpRatio = 10.0;
  int jumpHits = 3;
  int jumpHops = 16;
  int jumpBins = 3;
  double jumpDominance = 10.0;
  double jumpWeakest = 100.0;
  // "Near the followed tone" for jumpDominance: within this many bins of
  // it. The search for its own peak reaches further (kFollowSearchBins),
  // and there the main lobe of a tone retuned just beyond it would count as
  // the old tone still heard.
  int nearBins = 1;
  // A jump's place where, before its first peak, a signal was heard while
  // the tone was followed elsewhere (its long mean there jumpOtherShare of
  // the jump's strongest peak: another station keyed about as often as the
  // beacon) is no jump.
  double jumpOtherShare = 0.15;
  // A keyed signal elsewhere, heard there while the tone was followed, whose
  // marks have stood strongerRatio above the followed tone's strongest
  // peaks for the long statistics' time is the beacon: the tone followed
  // was another station, found first.
  double strongerRatio = 1.5;
  // When the followed tone gave no peak for silentHops (half a second)
  // before a jump's first peak, the jump is taken with its jumpHits-th peak:
  // the tone went silent (a pause between lines, a null) and came back
  // elsewhere (the operator retuned meanwhile, or a sweep ran on), and its
  // first marks are wanted where it is.
  int silentHops = 16;
  // The drift measured over a jump's peaks (a line through them, when they
  // span jumpRateHops) replaces the one followed when they differ by more
  // than jumpRateTrust (Hz per second) and by more than jumpRateSigmas times
  // the measured drift's uncertainty, a peak's frequency being uncertain by
  // jumpPeakHzError.
  double jumpRateTrust = 30.0;
  int jumpRateHops = 5;
  double jumpRateSigmas = 3.0;
  double jumpPeakHzError = 3.0;
  // A frequency of the past is fitted to the peaks near it when at least
  // fitHits are there, and taken when within fitTrust (Hz) of the tracker.
  // A strong tone's peak counts by how fully its mark filled the hop's
  // window against the strongest peak within fillHops of it, not against
  // the strongest recent one: deep in a null every peak is far below that.
  // The peaks near it are those within fitHops of it.
  double fitHits = 6;
  double fitTrust = 20;
  int fillHops = 6;
  int fitHops = 16;
  // The hops that may hold a jump reach back at most jumpReachHops. (Both
  // reaches stay under kToneHistoryHops.)
  int jumpReachHops = 48;
  // A tone without a clear peak for this long is lost.
  double lostSeconds = 12;
  bool operator==(const ToneFinderSettings &) const = default;
};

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
  explicit ToneFinder(const ToneFinderSettings &settings = {});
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
