#pragma once

// Mixes the working-rate audio down to baseband hop by hop, at the frequency
// the tone finder gives each hop with the peaks on both sides of it.
//
// - Delay: a hop waits half a second after it was analysed, so that the
//   frequency it is mixed at rests on the peaks after it too: a line that
//   starts after a silence then starts on the tone as its first marks show
//   it. A clear signal sent faster than 20 WPM waits as many dits as that is
//   at 20 WPM (delayHops()). Until the tone is found only the latest
//   kFindingHops are kept.
// - A retuned hop: when the tone finder takes a jump of the tone, it gives
//   the hops that may hold it both frequencies. The jump is placed once for
//   all of them, at the boundary of a quarter hop where the tone's power
//   moves from the old frequency to the new one; each hop is mixed at the
//   old frequency up to there and at the new one from there, and where the
//   frequency jumps inside a mark the tone's oscillator steps its phase so
//   that the mark stays one coherent mark (cw/baseband's jumpPhaseStep).
// - Mixing again: a jump found late (the operator retuned in a null or a
//   pause, and the new tone stood clear only when it lifted) changes how
//   hops mixed already should have been mixed. The last remixHops hops
//   mixed are kept with the oscillators and the notch as they stood before
//   each, and those whose mixing changed are mixed again by a second
//   baseband, as far as their baseband still waits to be framed; that
//   baseband then goes on as the mixer's own.
// - The noise references listen beside the tone, or further off where a
//   steady carrier or the band's edge is in the way, and a carrier within
//   the tone's channel is notched out of it (cw/carrier_notch).

#include "cw/baseband.h"
#include "cw/carrier_notch.h"
#include "cw/tone_finder.h"
#include "cw/working_rate.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace quendal::cw {

using ToneHop = std::array<float, kToneHop>;
inline constexpr int kBasebandPerHop = kToneHop / kBasebandDecimation;

// The mixer's tunings (the defaults are the decoder's).
struct ToneMixerSettings {
  // Hops wait this long to be mixed (16 hops: half a second).
  std::size_t delayHops = 16;
  // A signal of quickMixSnrDb or more (in kSnrBandHz) sent faster than
  // quickMixWpm waits as many dits as delayHops are at quickMixWpm, in whole
  // hops rounded down, at least shortestDelayHops; further below the noise
  // the speed estimate may stray above quickMixWpm for a while.
  double quickMixWpm = 20.5;
  double quickMixSnrDb = -5;
  std::size_t shortestDelayHops = 6;
  // A change of the mixing frequency larger than this is a jump (the
  // oscillator then keeps the phase of a mark across it, where both sides
  // stand jumpPhaseClear above the noise: cw/baseband's jumpPhaseStep).
  double toneJumpHz = 30;
  double jumpPhaseClear = kJumpPhaseClear;
  // A hop mixed already is mixed again when its frequency moved this far,
  // as far back as remixHops hops (the hops mixed lately are kept: with
  // delayHops, under kToneHistoryHops).
  double remixHz = 2;
  std::size_t remixHops = 32;
  // A hop around a jump of the tone is split between the two frequencies at
  // one of the boundaries of its jumpParts parts (each a whole number of
  // baseband samples).
  std::size_t jumpParts = 4;
  // The noise references listen noiseOffsetHz below and above the tone, or
  // further off (twice and three times basebandReachHz and a little more,
  // or twice and three times noiseOffsetHz on the other side) where a
  // steady carrier within basebandReachHz of them or the band's edge is in
  // the way; a carrier within basebandReachHz of the tone is notched out.
  double noiseOffsetHz = kNoiseOffsetHz;
  double basebandReachHz = kBasebandReachHz;
  // A steady carrier within the tone's channel is notched out this wide.
  double notchWidthHz = kNotchWidthHz;
  // The channels' filter.
  BasebandSettings baseband;
  bool operator==(const ToneMixerSettings &) const = default;
};

class ToneMixer {
public:
  explicit ToneMixer(const ToneMixerSettings &settings = {});

  // Takes the hop the tone finder analysed last, number `index` (counted
  // from 1, one more each call). Before the tone was `started` (found once)
  // only the latest kFindingHops are kept; from then on every hop waits to
  // be mixed.
  void add(const ToneHop &hop, std::int64_t index, bool started);

  // How many hops wait to be mixed.
  std::size_t waitingHops() const { return delayed_.size(); }

  // How many hops should wait (ToneMixerSettings) for a signal of `snrDb`
  // with dits of `ditSeconds`; nothing: not known yet.
  std::size_t delayHops(std::optional<double> ditSeconds, std::optional<double> snrDb) const;

  // Mixes the oldest hop that waits at the frequency `track` gives it now;
  // returns its baseband (valid until the next call).
  std::span<const BasebandSample> mixOldest(const ToneTrack &track);

  // The tone finder has just taken a jump of the tone. Places it, and mixes
  // again the hops mixed already whose mixing that changes, as far as they
  // lie within the newest `waitingSamples` baseband samples (those that
  // still wait to be framed). Returns the baseband mixed again, to take the
  // place of the newest waiting samples (valid until the next call; empty
  // when nothing was mixed again).
  std::span<const BasebandSample> placeJump(const ToneTrack &track, std::size_t waitingSamples);

  // The noise bandwidth of the baseband's filter (Baseband::noiseBandwidthHz).
  double noiseBandwidthHz() const { return baseband_.noiseBandwidthHz(); }

private:
  // How a hop is mixed: its first `split` samples at `beforeHz` (around a
  // jump of the tone), the rest at `hz`.
  struct HopMixing {
    double hz = 0;
    double beforeHz = 0;
    std::size_t split = 0;
  };
  // Where a jump of the tone was placed in one hop: the samples of hop
  // `index` before `split` go with the frequency before it.
  struct JumpSplit {
    std::int64_t index = -1;
    std::size_t split = 0;
  };
  // The oscillators and the notch as they stand between hops.
  struct MixerState {
    Baseband::Phases phases{};
    double mixedToneHz = 0; // the tone's frequency at the end of the hop before
    CarrierNotch notch{kBasebandRate};
  };
  // A hop mixed lately: its samples, how it was mixed, and the mixer before it.
  struct MixedHop {
    ToneHop samples{};
    std::int64_t index = -1;
    HopMixing mixing;
    MixerState before;
  };

  MixedHop &mixedHop(std::int64_t index);
  const ToneHop *hopOfAge(std::size_t age);
  HopMixing mixingOf(const ToneTrack &track, std::int64_t index) const;
  std::span<const BasebandSample> remixFrom(const ToneTrack &track, std::int64_t first,
                                            std::size_t waitingSamples);
  bool changed(const ToneTrack &track, std::int64_t index);
  void mixHop(const ToneTrack &track, Baseband &mixer, CarrierNotch &hopNotch, double &lastHz,
              const ToneHop &previous, const ToneHop &hop, const ToneHop *next,
              const HopMixing &how, std::span<BasebandSample> out);
  void keepPhase(Baseband &mixer, double &lastHz, const ToneHop &previous, const ToneHop &hop,
                 const ToneHop *next, std::size_t from, double hz);
  void mixPart(const ToneTrack &track, Baseband &mixer, std::span<const float> samples, double hz,
               std::span<BasebandSample> out) const;
  double referenceHz(const ToneTrack &track, double toneHz, const std::array<double, 5> &offsets,
                     double taken) const;

  ToneMixerSettings settings_;
  double quickMixDits_; // delayHops at quickMixWpm, in dits
  // Where the noise references may listen, in order of choice: beside the
  // tone, or further off where a carrier or the band's edge is in the way.
  std::array<double, 5> belowOffsets_;
  std::array<double, 5> aboveOffsets_;
  std::size_t jumpPartSamples_; // kToneHop / jumpParts
  Baseband baseband_;
  CarrierNotch notch_;
  std::int64_t newest_ = 0;     // the number of the newest hop added
  std::deque<ToneHop> finding_; // while the tone is being looked for
  std::deque<ToneHop> delayed_; // analysed, not yet mixed
  double mixedToneHz_ = 0;      // the tone's frequency at the end of the last hop mixed
  std::int64_t lastMixedIndex_ = 0;
  std::vector<MixedHop> mixedHops_; // remixHops + 1 by index, the one before too
  std::array<JumpSplit, kToneHistoryHops> jumpSplits_{}; // by index
  Baseband remixer_;                                     // becomes the baseband after a remix
  std::array<BasebandSample, kBasebandPerHop> mixed_{};
  std::vector<BasebandSample> remixed_;      // remixHops hops
  std::array<float, 3 * kToneHop> around_{}; // scratch: the samples around a jump
};

} // namespace quendal::cw
