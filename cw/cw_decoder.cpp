#include "cw/cw_decoder.h"

#include "cw/baseband.h"
#include "cw/carrier_notch.h"
#include "cw/click_blanker.h"
#include "cw/frame_cutter.h"
#include "cw/frame_scorer.h"
#include "cw/morse_lattice.h"
#include "cw/resampler.h"
#include "cw/snr_meter.h"
#include "cw/speed_estimator.h"
#include "cw/tone_finder.h"
#include "cw/working_rate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quendal::cw {
namespace {

// Working-rate audio kept while the tone is still being looked for.
constexpr std::size_t kFindingHops = 3 * kWorkingRate / kToneHop;
// Hops are mixed this long after they were analysed, at the frequency found
// by then (taken back along the drift): a line that starts after a silence
// then starts on the tone as its first marks show it.
constexpr std::size_t kMixDelayHops = 16;
// A signal (of kQuickMixSnrDb or more) sent faster than kMixDelayWpm waits
// as many dits as kMixDelayHops are at that speed (8.7 dits), in whole hops
// rounded down, at least kShortestMixDelayHops (0.19 s, reached at about 48
// WPM); up to kMixDelayWpm, so that 20 WPM keeps its 16 hops whatever the
// estimate's scatter. 30 WPM came out 38 dits after it was sent in the
// median, 33 now.
constexpr double kMixDelayWpm = 20.5;
constexpr double kMixDelayDits = kMixDelayHops * kHopSeconds / (1.2 / kMixDelayWpm);
constexpr std::size_t kShortestMixDelayHops = 6;
// Down to this SNR (in 2500 Hz; the drift row at 0 dB: 44.6 -> 42.6 dits).
// Further below the noise the speed estimate may stray above kMixDelayWpm
// for a while: mixing sooner there took the -13 dB row on the table's seed
// from 4.37 to 4.75 %.
constexpr double kQuickMixSnrDb = -5;
constexpr int kBasebandPerHop = kToneHop / kBasebandDecimation;
// Below this SNR (in 2500 Hz) the speed estimator is told the signal is
// weak: at -14 dB its runs, split by noise, led it from 20 WPM up to 41 WPM
// over an hour.
constexpr double kWeakSnrDb = -12.5;
// A change of the tone's mixing frequency larger than this is a jump.
constexpr double kToneJumpHz = 30;
constexpr auto kFramingDelaySamples =
    static_cast<std::size_t>(kFramingDelaySeconds * kBasebandRate);
// A clear signal (an SNR of kQuickFramingSnrDb or more) is framed after
// kQuickFramingDits, at most kQuickFramingSamples (0.7 s, reached below
// about 20.6 WPM) and at least kShortestFramingSamples (0.3 s, above 40
// WPM), so that a character comes out within about two seconds of its end
// at 20 WPM and sooner at higher speeds; but not in the first
// kLineStartSamples (2 s) of a line, while the speed estimator may still
// find the line sent at another speed. (Below the noise, framing as quickly
// brought characters out 5 dits sooner, but over seeds 1-4 took the -13 dB
// row from 4.28 to 4.60 %, -14 dB from 8.67 to 8.91 %.)
constexpr double kQuickFramingSnrDb = 3;
constexpr double kQuickFramingDits = 12;
constexpr auto kQuickFramingSamples = static_cast<std::size_t>(0.7 * kBasebandRate);
constexpr auto kShortestFramingSamples = static_cast<std::size_t>(0.3 * kBasebandRate);
constexpr auto kLineStartSamples = static_cast<std::size_t>(2.0 * kBasebandRate);
// A weak signal's line has ended once the mean power of the newest
// kLineGapDits and kQuietLineMarginDits more stands within kQuietLineShare
// of a mark level above the noise (see endWeakLine()), divided by how far
// characters are spaced out (their gaps leave less power in a line): the
// margin keeps a mark's tail out of the window. The line then ends with
// what came up to the newest kQuietLineMarginDits: a mark there may be the
// next line's first. (With the newest 9 dits left out, a noise blip 18 dits
// into the silence became a line of its own, where the line's own frames
// took it for a word gap the layout does not allow.)
constexpr double kQuietLineMarginDits = 3;
constexpr double kQuietLineShare = 0.05;
// Where the noise references may listen, in order of choice: beside the
// tone, or further off where a carrier or the band's edge is in the way.
constexpr std::array<double, 5> kBelowOffsets{-kNoiseOffsetHz, -2 * kBasebandReachHz - 40,
                                              -3 * kBasebandReachHz - 80, 2 * kNoiseOffsetHz,
                                              3 * kNoiseOffsetHz};
constexpr std::array<double, 5> kAboveOffsets{kNoiseOffsetHz, 2 * kBasebandReachHz + 40,
                                              3 * kBasebandReachHz + 80, -2 * kNoiseOffsetHz,
                                              -3 * kNoiseOffsetHz};
// A hop around a jump of the tone is split between the two frequencies at
// one of the boundaries of its kJumpParts parts.
constexpr std::size_t kJumpParts = 4;
constexpr std::size_t kJumpPartSamples = kToneHop / kJumpParts;
static_assert(kJumpPartSamples % kBasebandDecimation == 0);
// Hops mixed lately are kept, so that a jump of the tone found late (the
// operator retuned in a null or a pause, and the new tone stood clear only
// when it lifted) can be mixed again at the new frequency while their
// baseband still waits to be framed (kFramingDelaySeconds).
constexpr std::size_t kRemixHops = 32;
// A hop is mixed again when its frequency moved this far.
constexpr double kRemixHz = 2;

using Hop = std::array<float, kToneHop>;

// How a hop is mixed: its first `split` samples at `beforeHz` (around a jump
// of the tone), the rest at `hz`.
struct HopMixing {
  double hz = 0;
  double beforeHz = 0;
  std::size_t split = 0;
};

// Where a jump of the tone was placed in one hop: the samples of hop `index`
// before `split` go with the frequency before it.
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
  Hop samples{};
  std::int64_t index = -1;
  HopMixing mixing;
  MixerState before;
};

} // namespace

// The stages, and the chain of calls that takes samples through them in the
// order of the road in cw_decoder.h.
struct CwDecoder::State {
  explicit State(int rate)
      : blanker(rate), resampler(rate, kWorkingRate), snr(baseband.noiseBandwidthHz()) {}

  ClickBlanker blanker;                     // 1
  Resampler resampler;                      // 2
  ToneFinder toneFinder;                    // 3
  Baseband baseband;                        // 4
  CarrierNotch notch{kBasebandRate};        // 4
  SpeedEstimator speed;                     // 5
  FrameCutter cutter{kFramingDelaySamples}; // 6
  FrameScorer scorer;                       // 7
  MorseLattice lattice;                     // 8
  SnrMeter snr;                             // 9

  std::vector<float> clean;    // the input block, clicks blanked
  std::vector<float> working;  // working-rate samples not yet in a hop
  std::deque<Hop> findingHops; // while the tone is being looked for
  std::deque<Hop> delayedHops; // analysed, not yet mixed
  std::array<BasebandSample, kBasebandPerHop> mixed{};
  std::array<float, 3 * kToneHop> around{}; // scratch: the samples around a jump
  double mixedToneHz = 0;                   // the tone's frequency at the end of the last hop mixed
  std::array<MixedHop, kRemixHops + 1> mixedHops{}; // by index, the one before too
  std::int64_t lastMixedIndex = 0;
  std::array<JumpSplit, kToneHistoryHops> jumpSplits{}; // by index
  Baseband remixer;                                     // becomes the baseband after a remix
  std::vector<BasebandSample> remixed = std::vector<BasebandSample>(kRemixHops * kBasebandPerHop);
  std::vector<ToneFrame> frames;
  std::vector<FrameEvidence> evidence;
  // For a weak signal's line end (endWeakLine()): copies of the cutter and
  // the scorer, and the evidence the real ones give later for the frames
  // the copies gave, which is skipped.
  FrameCutter aheadCutter;
  FrameScorer aheadScorer;
  std::vector<ToneFrame> aheadFrames;
  std::vector<FrameEvidence> aheadEvidence;
  std::size_t skipEvidence = 0;
  double framedSamples = 0; // baseband samples in the frames scored so far
  double aheadUntil = -1;   // where the frames endWeakLine() took end, in framedSamples

  std::int64_t hopsAnalysed = 0;
  bool everFound = false;      // once found, the audio goes on being mixed
  bool quietLineEnded = false; // this silence has been taken through early
  std::size_t lineSamples = 0; // baseband samples since the last line's silence
  double lastToneHz = 0;
  bool finished = false;
  CwOutput output;

  // 1-2: blanks the clicks and brings the samples to the working rate.
  void feed(std::span<const float> samples) {
    clean.resize(samples.size());
    blanker.process(samples, clean);
    resampler.process(clean, working);
    analyseHops();
  }

  // 3: the tone finder takes the working-rate samples hop by hop.
  void analyseHops() {
    std::size_t used = 0;
    Hop hop;
    for (; used + kToneHop <= working.size(); used += kToneHop) {
      std::copy_n(working.begin() + static_cast<std::ptrdiff_t>(used), kToneHop, hop.begin());
      analyseHop(hop);
    }
    working.erase(working.begin(), working.begin() + static_cast<std::ptrdiff_t>(used));
  }

  void analyseHop(const Hop &hop) {
    const ToneChange change = toneFinder.analyse(hop);
    noteToneChange(change);
    if (toneFinder.found())
      lastToneHz = toneFinder.frequency();
    everFound = everFound || toneFinder.found();
    if (!everFound) {
      findingHops.push_back(hop);
      if (findingHops.size() > kFindingHops)
        findingHops.pop_front();
      return;
    }
    delayedHops.insert(delayedHops.end(), findingHops.begin(), findingHops.end());
    findingHops.clear();
    delayedHops.push_back(hop);
    if (change == ToneChange::Retuned)
      placeJump();
    const std::size_t delay = mixDelayHops();
    while (delayedHops.size() > delay)
      mixOldestHop(delayedHops.size() - 1);
  }

  // How long hops wait to be mixed: kMixDelayHops, for a signal of
  // kQuickMixSnrDb or more sent faster than kMixDelayWpm kMixDelayDits, at
  // least kShortestMixDelayHops.
  std::size_t mixDelayHops() const {
    if (!speed.known() || !snr.known() || snr.db() < kQuickMixSnrDb)
      return kMixDelayHops;
    const auto hops = static_cast<std::size_t>(kMixDelayDits * speed.ditSeconds() / kHopSeconds);
    return std::clamp(hops, kShortestMixDelayHops, kMixDelayHops);
  }

  // What happened to the tone, for the output.
  void noteToneChange(ToneChange change) {
    ++hopsAnalysed;
    const double seconds = static_cast<double>(hopsAnalysed) * kHopSeconds;
    switch (change) {
    case ToneChange::None:
    case ToneChange::Found: return;
    case ToneChange::Retuned:
      output.toneEvents.push_back({CwToneEvent::Kind::Retuned, seconds, toneFinder.frequency()});
      return;
    case ToneChange::Lost:
      output.toneEvents.push_back({CwToneEvent::Kind::Lost, seconds, lastToneHz});
      return;
    case ToneChange::LeftBand:
      output.toneEvents.push_back({CwToneEvent::Kind::LeftBand, seconds, lastToneHz});
      return;
    }
  }

  // 4: mixes the oldest delayed hop, `age` hops behind the newest analysed,
  // down to baseband, at the frequency the tone finder gives it with the
  // peaks on both sides. A hop around a jump of the tone is mixed at the
  // frequency before the jump up to where the tone's power moves to the
  // frequency after it.
  void mixOldestHop(std::size_t age) {
    const std::int64_t index = hopsAnalysed - static_cast<std::int64_t>(age);
    MixedHop &kept = mixedHop(index);
    kept.samples = delayedHops.front();
    kept.index = index;
    kept.mixing = mixingOf(index);
    kept.before = MixerState{baseband.phases(), mixedToneHz, notch};
    delayedHops.pop_front();
    const Hop *next = delayedHops.empty() ? nullptr : &delayedHops.front();
    mixHop(baseband, notch, mixedToneHz, mixedHop(index - 1).samples, kept.samples, next,
           kept.mixing, mixed);
    lastMixedIndex = index;
    for (const BasebandSample &sample : mixed)
      takeBaseband(sample);
  }

  MixedHop &mixedHop(std::int64_t index) {
    return mixedHops[static_cast<std::size_t>(index) % mixedHops.size()];
  }

  // The samples of the hop `age` hops behind the newest analysed, while they
  // are kept.
  const Hop *hopOfAge(std::size_t age) {
    if (age < delayedHops.size())
      return &delayedHops[delayedHops.size() - 1 - age];
    const std::int64_t index = hopsAnalysed - static_cast<std::int64_t>(age);
    const MixedHop &kept = mixedHop(index);
    return index > 0 && kept.index == index ? &kept.samples : nullptr;
  }

  // How to mix hop `index`, as the tone finder knows it now.
  HopMixing mixingOf(std::int64_t index) const {
    const std::int64_t age = hopsAnalysed - index;
    HopMixing how;
    how.hz = toneFinder.frequencyOfHop(static_cast<int>(age));
    how.beforeHz = toneFinder.otherFrequencyOfHop(static_cast<int>(age));
    if (how.beforeHz <= 0)
      return how;
    // placeJump placed the jump in every kept hop the finder marked.
    const JumpSplit &placed = jumpSplits[static_cast<std::size_t>(index) % jumpSplits.size()];
    how.split = placed.index == index ? placed.split : 0;
    return how;
  }

  // The tone finder has just taken a jump of the tone and given the hops
  // that may hold it both frequencies. The jump is placed once for all of
  // them, where the tone's power moves from the old frequency to the new
  // one; the hops mixed already whose mixing that changes are mixed again.
  void placeJump() {
    // The hops with both frequencies: the newest run of them (an earlier
    // jump's may still be kept further back).
    const auto before = [&](std::size_t age) {
      return toneFinder.otherFrequencyOfHop(static_cast<int>(age));
    };
    const auto marked = [&](std::size_t age) {
      return age < kToneHistoryHops && hopOfAge(age) != nullptr && before(age) > 0;
    };
    std::size_t newest = 0;
    while (newest < kToneHistoryHops && hopOfAge(newest) != nullptr && before(newest) <= 0)
      ++newest;
    if (!marked(newest))
      return;
    std::size_t oldest = newest;
    while (marked(oldest + 1))
      ++oldest;
    double gain = 0, best = 0;
    std::int64_t bestIndex = hopsAnalysed - static_cast<std::int64_t>(oldest);
    std::size_t bestSplit = 0;
    for (std::size_t age = oldest + 1; age-- > newest;) {
      const double hz = toneFinder.frequencyOfHop(static_cast<int>(age));
      const Hop &hop = *hopOfAge(age);
      for (std::size_t part = 0; part < kJumpParts; ++part) {
        const std::span<const float> piece(hop.data() + part * kJumpPartSamples, kJumpPartSamples);
        gain += powerAt(piece, before(age)) - powerAt(piece, hz);
        if (gain > best) {
          best = gain;
          bestIndex = hopsAnalysed - static_cast<std::int64_t>(age);
          bestSplit = (part + 1) * kJumpPartSamples;
        }
      }
    }
    for (std::size_t age = oldest + 1; age-- > newest;) {
      const std::int64_t index = hopsAnalysed - static_cast<std::int64_t>(age);
      jumpSplits[static_cast<std::size_t>(index) % jumpSplits.size()] = {
          index, index < bestIndex ? kToneHop : (index == bestIndex ? bestSplit : 0)};
    }
    remixFrom(hopsAnalysed - static_cast<std::int64_t>(oldest));
  }

  // Mixes again the hops mixed from `first` on whose mixing changed, as far
  // as their baseband still waits to be framed: a second baseband mixes
  // them from the hop before the first that changed, and goes on as the
  // baseband.
  void remixFrom(std::int64_t first) {
    const auto mixedSoFar = [&](std::int64_t index) {
      return static_cast<std::size_t>(lastMixedIndex - index + 1);
    };
    first = std::max(first, lastMixedIndex - static_cast<std::int64_t>(kRemixHops) + 1);
    while (first <= lastMixedIndex && (mixedSoFar(first) * kBasebandPerHop > cutter.waiting() ||
                                       mixedHop(first - 1).index != first - 1 || !changed(first)))
      ++first;
    if (first > lastMixedIndex)
      return;
    // The hop before sets the filters' state (they are shorter than a hop).
    const MixedHop &warm = mixedHop(first - 1);
    remixer.setPhases(warm.before.phases);
    CarrierNotch remixNotch = warm.before.notch;
    double remixToneHz = warm.before.mixedToneHz;
    mixHop(remixer, remixNotch, remixToneHz, warm.samples, warm.samples, nullptr, warm.mixing,
           mixed);
    std::size_t count = 0;
    for (std::int64_t index = first; index <= lastMixedIndex; ++index) {
      MixedHop &kept = mixedHop(index);
      kept.mixing = mixingOf(index);
      if (index == first) {
        remixer.setPhases(kept.before.phases);
        remixNotch = kept.before.notch;
        remixToneHz = kept.before.mixedToneHz;
      } else {
        kept.before = MixerState{remixer.phases(), remixToneHz, remixNotch};
      }
      const Hop *next = index < lastMixedIndex
                            ? &mixedHop(index + 1).samples
                            : (delayedHops.empty() ? nullptr : &delayedHops.front());
      mixHop(remixer, remixNotch, remixToneHz, mixedHop(index - 1).samples, kept.samples, next,
             kept.mixing, std::span(remixed).subspan(count, kBasebandPerHop));
      count += kBasebandPerHop;
    }
    cutter.replaceNewest(std::span(remixed).first(count));
    std::swap(baseband, remixer);
    notch = remixNotch;
    mixedToneHz = remixToneHz;
  }

  // Whether the mixed hop `index` would be mixed otherwise now.
  bool changed(std::int64_t index) {
    const MixedHop &kept = mixedHop(index);
    const HopMixing now = mixingOf(index);
    return now.split != kept.mixing.split || std::abs(now.hz - kept.mixing.hz) > kRemixHz ||
           (now.split > 0 && std::abs(now.beforeHz - kept.mixing.beforeHz) > kRemixHz);
  }

  // Mixes `hop` (after `previous`, before `next` when that is there) into
  // `out` with `mixer` and `hopNotch`; `lastHz` is the tone's frequency mixed
  // last, and becomes this hop's.
  void mixHop(Baseband &mixer, CarrierNotch &hopNotch, double &lastHz, const Hop &previous,
              const Hop &hop, const Hop *next, const HopMixing &how,
              std::span<BasebandSample> out) {
    const std::span<const float> samples(hop);
    const std::size_t splitOut = how.split / kBasebandDecimation;
    if (how.split > 0) {
      keepPhase(mixer, lastHz, previous, hop, next, 0, how.beforeHz);
      mixPart(mixer, samples.first(how.split), how.beforeHz, out.first(splitOut));
    }
    if (how.split < samples.size()) {
      keepPhase(mixer, lastHz, previous, hop, next, how.split, how.hz);
      mixPart(mixer, samples.subspan(how.split), how.hz, out.subspan(splitOut));
    }
    // A carrier within the tone's channel is notched out of it.
    const std::optional<double> carrier = toneFinder.carrierWithin(how.hz, kBasebandReachHz);
    hopNotch.setOffset(carrier ? std::optional(*carrier - how.hz) : std::nullopt);
    for (BasebandSample &sample : out.first(kBasebandPerHop))
      sample.tone = hopNotch.process(sample.tone);
  }

  // Before mixing `hop` from sample `from` on at `hz`: where that jumps from
  // the frequency mixed so far (`lastHz`) inside a mark, the tone's
  // oscillator steps its phase to keep the mark coherent.
  void keepPhase(Baseband &mixer, double &lastHz, const Hop &previous, const Hop &hop,
                 const Hop *next, std::size_t from, double hz) {
    const double mixedHz = std::exchange(lastHz, hz);
    if (mixedHz <= 0 || std::abs(hz - mixedHz) <= kToneJumpHz)
      return;
    // The samples around the jump: the hop mixed before, this one and the
    // next one when it is there.
    std::copy(previous.begin(), previous.end(), around.begin());
    std::copy(hop.begin(), hop.end(), around.begin() + kToneHop);
    std::size_t size = 2 * kToneHop;
    if (next != nullptr) {
      std::copy(next->begin(), next->end(), around.begin() + size);
      size += kToneHop;
    }
    const double phase = mixer.tonePhase();
    if (const std::optional<double> step = jumpPhaseStep(std::span<const float>(around).first(size),
                                                         kToneHop + from, mixedHz, hz, phase))
      mixer.setTonePhase(phase + *step);
  }

  void mixPart(Baseband &mixer, std::span<const float> samples, double hz,
               std::span<BasebandSample> out) {
    const double above = referenceHz(hz, kAboveOffsets, 0);
    mixer.mix(samples, hz, referenceHz(hz, kBelowOffsets, above), above, out);
  }

  // The power of `samples` at `hz` (one bin of their Fourier transform).
  static double powerAt(std::span<const float> samples, double hz) {
    const double step = 2 * std::numbers::pi * hz / kWorkingRate;
    const double coefficient = 2 * std::cos(step);
    double previous = 0, beforePrevious = 0;
    for (const float x : samples) {
      const double next = x + coefficient * previous - beforePrevious;
      beforePrevious = previous;
      previous = next;
    }
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
  }

  // Where a noise reference for a tone at `toneHz` listens: the first of
  // `offsets` that hears neither 0 Hz (the real input's mirror image of the
  // tone lies beyond it) nor half the working rate, nor a steady carrier, and
  // is not `taken` by the other reference; the first offset if none does.
  double referenceHz(double toneHz, const std::array<double, 5> &offsets, double taken) const {
    for (const double offset : offsets) {
      const double hz = toneHz + offset;
      if (hz >= kBasebandReachHz && hz <= kWorkingRate / 2.0 - kBasebandReachHz && hz != taken &&
          !toneFinder.carrierNear(hz, kBasebandReachHz))
        return hz;
    }
    return toneHz + offsets[0];
  }

  // 5-6: the speed estimator and the frame cutter take each baseband sample
  // (and the SNR meter its noise).
  void takeBaseband(const BasebandSample &sample) {
    snr.addNoise(sample);
    speed.push(sample);
    const bool lineGap =
        !speed.known() || speed.quietSeconds() >= lineEndDits() * speed.ditSeconds();
    lineSamples = lineGap ? 0 : lineSamples + 1;
    const bool clear = snr.known() && snr.db() >= kQuickFramingSnrDb;
    cutter.setDelay(clear && lineSamples >= kLineStartSamples ? quickFramingSamples()
                                                              : kFramingDelaySamples);
    cutter.push(sample, speed.known() ? std::optional(speed.ditSeconds()) : std::nullopt, frames,
                speed.unsure());
    scoreFrames();
    endQuietLine();
    endWeakLine();
  }

  // The silence that ends a line, in dits (longer with characters spaced out).
  double lineEndDits() const { return kLineGapDits * speed.spacing(); }

  std::size_t quickFramingSamples() const {
    const auto dits =
        static_cast<std::size_t>(kQuickFramingDits * speed.ditSeconds() * kBasebandRate);
    return std::clamp(dits, kShortestFramingSamples, kQuickFramingSamples);
  }

  // A clear signal that has gone quiet for as long as a line's end: what
  // waits to be framed and scored (for the levels and the speed around) is
  // silence, and goes through now, so the line ends within about the mixing
  // delay of its silence, not two seconds later. Once per silence; not while
  // a line may be at another speed (its frames wait for that).
  void endQuietLine() {
    const double quiet = speed.quietSeconds();
    if (quiet == 0) {
      quietLineEnded = false;
      return;
    }
    if (quietLineEnded || !speed.known() || speed.unsure() ||
        quiet < (lineEndDits() + 1) * speed.ditSeconds())
      return;
    quietLineEnded = true;
    cutter.cutWaiting(speed.ditSeconds(), frames);
    scoreFrames();
    scorer.scoreWaiting(evidence);
    decodeEvidence();
  }

  // A weak signal's noise keeps rising above a mark's end, but the mean
  // power over the line's end tells its silence. The line is ended from
  // copies of the cutter and the scorer that take what waits through now,
  // but for the newest dits; the real ones go on framing and scoring as if
  // nothing happened, and the evidence they give for the frames the lattice
  // had from the copies is skipped (it is silence). So the frames of the
  // lines after stay where they were. (Cutting what waits with the real
  // cutter instead, as for a clear signal, shifted every later frame, and on
  // the table's seed took the -10 dB row from 0.51 to 0.75 %.) Once per
  // line: the lattice has decided text of a line that has not ended.
  void endWeakLine() {
    if (!lattice.inLine() || !speed.known() || speed.unsure())
      return;
    const double window = lineEndDits() + kQuietLineMarginDits;
    if (speed.markShareOver(window) >= kQuietLineShare / speed.spacing())
      return;
    const auto newer =
        static_cast<std::size_t>(kQuietLineMarginDits * speed.ditSeconds() * kBasebandRate);
    aheadCutter = cutter;
    aheadScorer = scorer;
    aheadFrames.clear();
    aheadEvidence.clear();
    if (cutter.waiting() > newer)
      aheadCutter.cutOldest(cutter.waiting() - newer, speed.ditSeconds(), aheadFrames);
    for (const ToneFrame &frame : aheadFrames)
      aheadScorer.push(frame, aheadEvidence);
    aheadScorer.scoreWaiting(aheadEvidence);
    lattice.setSpacing(speed.spacing());
    for (const FrameEvidence &frame : aheadEvidence)
      pushToLattice(frame);
    // The frames the scorer holds now, and those the cutter will cut from
    // what was cut ahead (by where they end: the dit it cuts them with may
    // change meanwhile).
    skipEvidence = aheadEvidence.size() - aheadFrames.size();
    aheadUntil = framedSamples;
    for (const ToneFrame &frame : aheadFrames)
      aheadUntil += frame.samples;
    lattice.finish();
    takeText();
  }

  // 7: the frame scorer turns frames into evidence.
  void scoreFrames() {
    for (const ToneFrame &frame : frames) {
      framedSamples += frame.samples;
      if (framedSamples <= aheadUntil + frame.samples / 2)
        ++skipEvidence;
      scorer.push(frame, evidence);
      decodeEvidence();
    }
    frames.clear();
  }

  // 8-9: the lattice decides text from the evidence; the SNR meter takes the
  // levels of the last frame scored, and tells the speed estimator whether
  // the signal is weak.
  void decodeEvidence() {
    lattice.setSpacing(speed.spacing());
    for (const FrameEvidence &frame : evidence) {
      if (skipEvidence > 0) {
        --skipEvidence; // the lattice had it from endWeakLine()
        continue;
      }
      pushToLattice(frame);
    }
    if (!evidence.empty()) {
      if (const std::optional<FrameScorer::Levels> levels = scorer.lastLevels()) {
        snr.addFrame(*levels);
        speed.setWeak(snr.known() && snr.db() < kWeakSnrDb);
      }
      takeText();
    }
    evidence.clear();
  }

  void pushToLattice(const FrameEvidence &frame) {
    lattice.pushFrame(frame.matched, frame.markPower, frame.levelMoving, frame.phaseHint,
                      frame.levelDipped);
  }

  // The text decided, with the estimates at each line end.
  void takeText() {
    const MorseLattice::Decided decided = lattice.take();
    for (const std::size_t at : decided.doubtful)
      output.doubtful.push_back(output.text.size() + at);
    for (const char c : decided.text) {
      output.text += c;
      if (c == '\n')
        output.lineEnds.push_back(estimates());
    }
  }

  CwEstimates estimates() const {
    CwEstimates e;
    e.toneFound = toneFinder.found();
    e.toneLost = !e.toneFound && everFound;
    if (e.toneFound)
      e.toneHz = toneFinder.frequency();
    if (speed.known())
      e.wordsPerMinute = speed.wordsPerMinute();
    if (snr.known())
      e.snrDb = snr.db();
    return e;
  }

  // The input has ended: every stage gives what it holds to the next.
  void finish() {
    resampler.flush(working);
    // Silence to the end of the last hop and through the filters' delay.
    working.resize(working.size() + 2 * kToneHop - working.size() % kToneHop, 0.0f);
    analyseHops();
    while (!delayedHops.empty())
      mixOldestHop(delayedHops.size() - 1);
    if (speed.known() || (toneFinder.found() && speed.settle())) {
      cutter.cutWaiting(speed.ditSeconds(), frames);
      scoreFrames();
    }
    scorer.flush(evidence);
    decodeEvidence();
    lattice.finish();
    takeText();
    finished = true;
  }
};

void starDoubtful(CwOutput &output) {
  for (const std::size_t at : output.doubtful) {
    if (at < output.text.size() && output.text[at] != ' ' && output.text[at] != '\n')
      output.text[at] = '*';
  }
}

CwDecoder::CwDecoder(int sampleRate) {
  if (!isSupportedSampleRate(sampleRate)) {
    throw std::invalid_argument("sample rate " + std::to_string(sampleRate) +
                                " Hz is outside 8000-192000 Hz");
  }
  state_ = std::make_unique<State>(sampleRate);
}

CwDecoder::~CwDecoder() = default;
CwDecoder::CwDecoder(CwDecoder &&) noexcept = default;
CwDecoder &CwDecoder::operator=(CwDecoder &&) noexcept = default;

void CwDecoder::feed(std::span<const float> samples) {
  if (!state_->finished && !samples.empty())
    state_->feed(samples);
}

void CwDecoder::finish() {
  if (!state_->finished)
    state_->finish();
}

CwOutput CwDecoder::take() {
  CwOutput out;
  std::swap(out, state_->output);
  return out;
}

std::string_view CwDecoder::tentative() const { return state_->lattice.tentative(); }

CwEstimates CwDecoder::estimates() const { return state_->estimates(); }

ToneSpectrum CwDecoder::spectrum() const { return state_->toneFinder.spectrum(); }

} // namespace quendal::cw
