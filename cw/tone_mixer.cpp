#include "cw/tone_mixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quendal::cw {
namespace {

// Working-rate audio kept while the tone is still being looked for.
constexpr std::size_t kFindingHops = 3 * kWorkingRate / kToneHop;

} // namespace

// Where a noise reference for a tone at `toneHz` listens: the first of
// `offsets` that hears neither 0 Hz (the real input's mirror image of the
// tone lies beyond it) nor half the working rate, nor a steady carrier, and
// is not `taken` by the other reference; the first offset if none does.
double ToneMixer::referenceHz(const ToneTrack &track, double toneHz,
                              const std::array<double, 5> &offsets, double taken) const {
  const double reach = settings_.basebandReachHz;
  for (const double offset : offsets) {
    const double hz = toneHz + offset;
    if (hz >= reach && hz <= kWorkingRate / 2.0 - reach && hz != taken &&
        !track.carrierWithin(hz, reach).has_value())
      return hz;
  }
  return toneHz + offsets[0];
}

ToneMixer::ToneMixer(const ToneMixerSettings &settings)
    : settings_(settings), quickMixDits_(static_cast<double>(settings.delayHops) * kHopSeconds /
                                         (1.2 / settings.quickMixWpm)),
      belowOffsets_{-settings.noiseOffsetHz, -2 * settings.basebandReachHz - 40,
                    -3 * settings.basebandReachHz - 80, 2 * settings.noiseOffsetHz,
                    3 * settings.noiseOffsetHz},
      aboveOffsets_{settings.noiseOffsetHz, 2 * settings.basebandReachHz + 40,
                    3 * settings.basebandReachHz + 80, -2 * settings.noiseOffsetHz,
                    -3 * settings.noiseOffsetHz},
      jumpPartSamples_(kToneHop / std::clamp<std::size_t>(settings.jumpParts, 1, kBasebandPerHop)),
      baseband_(settings.baseband), notch_(kBasebandRate, settings.notchWidthHz),
      mixedHops_(std::max<std::size_t>(1, settings.remixHops) + 1), remixer_(settings.baseband),
      remixed_(std::max<std::size_t>(1, settings.remixHops) * kBasebandPerHop) {}

void ToneMixer::add(const ToneHop &hop, std::int64_t index, bool started) {
  newest_ = index;
  if (!started) {
    finding_.push_back(hop);
    if (finding_.size() > kFindingHops)
      finding_.pop_front();
    return;
  }
  delayed_.insert(delayed_.end(), finding_.begin(), finding_.end());
  finding_.clear();
  delayed_.push_back(hop);
}

std::size_t ToneMixer::delayHops(std::optional<double> ditSeconds,
                                 std::optional<double> snrDb) const {
  if (!ditSeconds || !snrDb || *snrDb < settings_.quickMixSnrDb)
    return settings_.delayHops;
  const auto hops = static_cast<std::size_t>(quickMixDits_ * *ditSeconds / kHopSeconds);
  return std::clamp(hops, settings_.shortestDelayHops, settings_.delayHops);
}

std::span<const BasebandSample> ToneMixer::mixOldest(const ToneTrack &track) {
  const std::int64_t index = newest_ - static_cast<std::int64_t>(delayed_.size() - 1);
  MixedHop &kept = mixedHop(index);
  kept.samples = delayed_.front();
  kept.index = index;
  kept.mixing = mixingOf(track, index);
  kept.before = MixerState{baseband_.phases(), mixedToneHz_, notch_};
  delayed_.pop_front();
  const ToneHop *next = delayed_.empty() ? nullptr : &delayed_.front();
  mixHop(track, baseband_, notch_, mixedToneHz_, mixedHop(index - 1).samples, kept.samples, next,
         kept.mixing, mixed_);
  lastMixedIndex_ = index;
  return mixed_;
}

ToneMixer::MixedHop &ToneMixer::mixedHop(std::int64_t index) {
  return mixedHops_[static_cast<std::size_t>(index) % mixedHops_.size()];
}

// The samples of the hop `age` hops behind the newest analysed, while they
// are kept.
const ToneHop *ToneMixer::hopOfAge(std::size_t age) {
  if (age < delayed_.size())
    return &delayed_[delayed_.size() - 1 - age];
  const std::int64_t index = newest_ - static_cast<std::int64_t>(age);
  const MixedHop &kept = mixedHop(index);
  return index > 0 && kept.index == index ? &kept.samples : nullptr;
}

// How to mix hop `index`, as the tone finder knows it now.
ToneMixer::HopMixing ToneMixer::mixingOf(const ToneTrack &track, std::int64_t index) const {
  const std::int64_t age = newest_ - index;
  HopMixing how;
  how.hz = track.frequencyOfHop(static_cast<int>(age));
  how.beforeHz = track.otherFrequencyOfHop(static_cast<int>(age));
  if (how.beforeHz <= 0)
    return how;
  // placeJump placed the jump in every kept hop the finder marked.
  const JumpSplit &placed = jumpSplits_[static_cast<std::size_t>(index) % jumpSplits_.size()];
  how.split = placed.index == index ? placed.split : 0;
  return how;
}

std::span<const BasebandSample> ToneMixer::placeJump(const ToneTrack &track,
                                                     std::size_t waitingSamples) {
  // The hops with both frequencies: the newest run of them (an earlier
  // jump's may still be kept further back).
  const auto before = [&](std::size_t age) {
    return track.otherFrequencyOfHop(static_cast<int>(age));
  };
  const auto marked = [&](std::size_t age) {
    return age < kToneHistoryHops && hopOfAge(age) != nullptr && before(age) > 0;
  };
  std::size_t newest = 0;
  while (newest < kToneHistoryHops && hopOfAge(newest) != nullptr && before(newest) <= 0)
    ++newest;
  if (!marked(newest))
    return {};
  std::size_t oldest = newest;
  while (marked(oldest + 1))
    ++oldest;
  // The jump goes where the power gained at the new frequency against the
  // old one, summed from the oldest marked hop's start, is greatest.
  double gain = 0, best = 0;
  std::int64_t bestIndex = newest_ - static_cast<std::int64_t>(oldest);
  std::size_t bestSplit = 0;
  for (std::size_t age = oldest + 1; age-- > newest;) {
    const double hz = track.frequencyOfHop(static_cast<int>(age));
    const ToneHop &hop = *hopOfAge(age);
    for (std::size_t part = 0; part < kToneHop / jumpPartSamples_; ++part) {
      const std::span<const float> piece(hop.data() + part * jumpPartSamples_, jumpPartSamples_);
      gain += std::norm(componentAt(piece, before(age))) - std::norm(componentAt(piece, hz));
      if (gain > best) {
        best = gain;
        bestIndex = newest_ - static_cast<std::int64_t>(age);
        bestSplit = (part + 1) * jumpPartSamples_;
      }
    }
  }
  for (std::size_t age = oldest + 1; age-- > newest;) {
    const std::int64_t index = newest_ - static_cast<std::int64_t>(age);
    jumpSplits_[static_cast<std::size_t>(index) % jumpSplits_.size()] = {
        index, index < bestIndex ? kToneHop : (index == bestIndex ? bestSplit : 0)};
  }
  return remixFrom(track, newest_ - static_cast<std::int64_t>(oldest), waitingSamples);
}

// Mixes again the hops mixed from `first` on whose mixing changed, as far
// as their baseband still waits to be framed: a second baseband mixes them
// from the hop before the first that changed, and goes on as the baseband.
std::span<const BasebandSample> ToneMixer::remixFrom(const ToneTrack &track, std::int64_t first,
                                                     std::size_t waitingSamples) {
  const auto mixedSoFar = [&](std::int64_t index) {
    return static_cast<std::size_t>(lastMixedIndex_ - index + 1);
  };
  first = std::max(first, lastMixedIndex_ - static_cast<std::int64_t>(mixedHops_.size() - 1) + 1);
  while (first <= lastMixedIndex_ &&
         (mixedSoFar(first) * kBasebandPerHop > waitingSamples ||
          mixedHop(first - 1).index != first - 1 || !changed(track, first)))
    ++first;
  if (first > lastMixedIndex_)
    return {};
  // The hop before sets the filters' state (they are shorter than a hop).
  const MixedHop &warm = mixedHop(first - 1);
  remixer_.setPhases(warm.before.phases);
  CarrierNotch remixNotch = warm.before.notch;
  double remixToneHz = warm.before.mixedToneHz;
  mixHop(track, remixer_, remixNotch, remixToneHz, warm.samples, warm.samples, nullptr, warm.mixing,
         mixed_);
  std::size_t count = 0;
  for (std::int64_t index = first; index <= lastMixedIndex_; ++index) {
    MixedHop &kept = mixedHop(index);
    kept.mixing = mixingOf(track, index);
    if (index == first) {
      remixer_.setPhases(kept.before.phases);
      remixNotch = kept.before.notch;
      remixToneHz = kept.before.mixedToneHz;
    } else {
      kept.before = MixerState{remixer_.phases(), remixToneHz, remixNotch};
    }
    const ToneHop *next = index < lastMixedIndex_
                              ? &mixedHop(index + 1).samples
                              : (delayed_.empty() ? nullptr : &delayed_.front());
    mixHop(track, remixer_, remixNotch, remixToneHz, mixedHop(index - 1).samples, kept.samples,
           next, kept.mixing, std::span(remixed_).subspan(count, kBasebandPerHop));
    count += kBasebandPerHop;
  }
  std::swap(baseband_, remixer_);
  notch_ = remixNotch;
  mixedToneHz_ = remixToneHz;
  return std::span(remixed_).first(count);
}

// Whether the mixed hop `index` would be mixed otherwise now.
bool ToneMixer::changed(const ToneTrack &track, std::int64_t index) {
  const MixedHop &kept = mixedHop(index);
  const HopMixing now = mixingOf(track, index);
  return now.split != kept.mixing.split || std::abs(now.hz - kept.mixing.hz) > settings_.remixHz ||
         (now.split > 0 && std::abs(now.beforeHz - kept.mixing.beforeHz) > settings_.remixHz);
}

// Mixes `hop` (after `previous`, before `next` when that is there) into
// `out` with `mixer` and `hopNotch`; `lastHz` is the tone's frequency mixed
// last, and becomes this hop's.
void ToneMixer::mixHop(const ToneTrack &track, Baseband &mixer, CarrierNotch &hopNotch,
                       double &lastHz, const ToneHop &previous, const ToneHop &hop,
                       const ToneHop *next, const HopMixing &how, std::span<BasebandSample> out) {
  const std::span<const float> samples(hop);
  const std::size_t splitOut = how.split / kBasebandDecimation;
  if (how.split > 0) {
    keepPhase(mixer, lastHz, previous, hop, next, 0, how.beforeHz);
    mixPart(track, mixer, samples.first(how.split), how.beforeHz, out.first(splitOut));
  }
  if (how.split < samples.size()) {
    keepPhase(mixer, lastHz, previous, hop, next, how.split, how.hz);
    mixPart(track, mixer, samples.subspan(how.split), how.hz, out.subspan(splitOut));
  }
  // A carrier within the tone's channel is notched out of it.
  const std::optional<double> carrier = track.carrierWithin(how.hz, settings_.basebandReachHz);
  hopNotch.setOffset(carrier ? std::optional(*carrier - how.hz) : std::nullopt);
  for (BasebandSample &sample : out.first(kBasebandPerHop))
    sample.tone = hopNotch.process(sample.tone);
}

// Before mixing `hop` from sample `from` on at `hz`: where that jumps from
// the frequency mixed so far (`lastHz`) inside a mark, the tone's
// oscillator steps its phase to keep the mark coherent.
void ToneMixer::keepPhase(Baseband &mixer, double &lastHz, const ToneHop &previous,
                          const ToneHop &hop, const ToneHop *next, std::size_t from, double hz) {
  const double mixedHz = std::exchange(lastHz, hz);
  if (mixedHz <= 0 || std::abs(hz - mixedHz) <= settings_.toneJumpHz)
    return;
  // The samples around the jump: the hop mixed before, this one and the
  // next one when it is there.
  std::copy(previous.begin(), previous.end(), around_.begin());
  std::copy(hop.begin(), hop.end(), around_.begin() + kToneHop);
  std::size_t size = 2 * kToneHop;
  if (next != nullptr) {
    std::copy(next->begin(), next->end(), around_.begin() + static_cast<std::ptrdiff_t>(size));
    size += kToneHop;
  }
  const double phase = mixer.tonePhase();
  if (const std::optional<double> step =
          jumpPhaseStep(std::span<const float>(around_).first(size), kToneHop + from, mixedHz, hz,
                        phase, settings_.jumpPhaseClear))
    mixer.setTonePhase(phase + *step);
}

void ToneMixer::mixPart(const ToneTrack &track, Baseband &mixer, std::span<const float> samples,
                        double hz, std::span<BasebandSample> out) const {
  const double above = referenceHz(track, hz, aboveOffsets_, 0);
  mixer.mix(samples, hz, referenceHz(track, hz, belowOffsets_, above), above, out);
}

} // namespace quendal::cw
