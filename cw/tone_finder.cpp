#include "cw/tone_finder.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace quendal::cw {
namespace {

constexpr int kBins = kToneFftSize / 2 + 1;
constexpr double kBinHz = static_cast<double>(kWorkingRate) / kToneFftSize;
constexpr int kWindowHops = kToneFftSize / kToneHop;
constexpr int kLowBin = static_cast<int>(kLowestToneHz / kBinHz + 0.5);
constexpr int kHighBin = static_cast<int>(kHighestToneHz / kBinHz + 0.5);

// Without noise (digital silence) the noise floor is ToneFinderSettings'
// quietRatio of the strongest band bin, or kSmallestPower: a hop between
// marks is no measurement.
constexpr double kSmallestPower = 1e-9;
// A hop's peak is looked for within this many bins of the predicted
// frequency. It stays a constant: the band's bins (kLowBin..kHighBin) and
// this many beyond each edge must lie within the spectrum's kBins.
constexpr int kFollowSearchBins = 4;
// The short average's window is centred this many hops before its newest
// sample.
constexpr double kMeasuredHopsAgo = 2.0;
// The followed frequency is out of the band beyond these.
constexpr double kOutBelowHz = kLowestToneHz - 2 * kBinHz;
constexpr double kOutAboveHz = kHighestToneHz + 2 * kBinHz;

static_assert(kLowBin > kFollowSearchBins && kHighBin + kFollowSearchBins < kBins);

// FFTW's planner is not thread-safe; plans are made and destroyed under this.
std::mutex &plannerMutex() {
  static std::mutex mutex;
  return mutex;
}

// The peak position of bins a, b, c around b, in bins from b (Gaussian
// interpolation, exact for the Hann window's main lobe in the log domain).
double peakOffset(double a, double b, double c) {
  const double la = std::log(std::max(a, 1e-30));
  const double lb = std::log(std::max(b, 1e-30));
  const double lc = std::log(std::max(c, 1e-30));
  const double denominator = la - 2 * lb + lc;
  if (denominator >= 0)
    return 0;
  return std::clamp(0.5 * (la - lc) / denominator, -0.5, 0.5);
}

// A weighted least-squares line f(t) through points (t, f).
struct LineFit {
  double sw = 0, st = 0, sf = 0, stt = 0, stf = 0;

  void add(double t, double f, double weight = 1) {
    sw += weight;
    st += weight * t;
    sf += weight * f;
    stt += weight * t * t;
    stf += weight * t * f;
  }
  // sw times the weighted variance of t: 0 when the points share one t.
  double determinant() const { return sw * stt - st * st; }
  // The line's slope; meaningful where determinant() > 0.
  double slope() const { return (sw * stf - st * sf) / determinant(); }
  // The line's value at t = 0, or the mean of f where the points share
  // one t.
  double atZero() const {
    const double d = determinant();
    return d > 1e-9 * sw * sw ? (stt * sf - st * stf) / d : sf / sw;
  }
};

// What the finder knew about one hop.
struct HopRecord {
  double trackedHz = 0; // the tracker's frequency after the hop
  double peakHz = 0;    // the followed peak's frequency, when weight > 0
  double weight = 0;
  double nearPower = 0;     // the strongest power near the followed tone
  std::int64_t segment = 0; // changes where the tone jumped or was lost
  double otherHz = 0;       // around a jump: where the tone was before it
  double peakPower = 0;     // the followed peak's power, when weight > 0
  double clearness = 0;     // how clearly it stood above the noise (0..1)
  bool strong = false;      // the tone was strong (strongPeakRatio)
};

} // namespace

struct ToneFinder::State {
  ToneFinderSettings settings;
  // The settings' times in hops.
  double longAverageHops;
  std::int64_t carrierHoldHops;
  std::int64_t strongCoastHops;
  std::int64_t leftBandHops;
  std::int64_t lostHops;
  // The settings' jump reach, within the history kept.
  std::int64_t jumpReachHops;
  float *input = nullptr; // kToneFftSize windowed samples
  fftwf_complex *spectrum = nullptr;
  fftwf_plan plan = nullptr;
  std::array<float, kToneFftSize> window{};
  std::array<float, kToneFftSize> recent{}; // the last kToneFftSize samples
  std::vector<double> longMean = std::vector<double>(kBins);
  std::vector<double> longSquare = std::vector<double>(kBins);
  // The long mean of what each bin heard while the followed tone was
  // elsewhere: other stations, carriers, noise (near the followed tone it
  // is not known, and stays at the floor).
  std::vector<double> otherMean = std::vector<double>(kBins);
  std::vector<double> shortAverage = std::vector<double>(kBins);
  std::vector<std::int64_t> carrierUntil = std::vector<std::int64_t>(kBins, -1);
  std::vector<double> carrierHz = std::vector<double>(kBins, 0.0); // where last flagged
  std::vector<double> carrierPower = std::vector<double>(kBins, 0.0);
  std::vector<double> band; // scratch for the median
  std::int64_t hops = 0;
  // The long statistics start after this hop (once the window is full).
  std::int64_t statisticsFrom = kWindowHops - 1;
  double noiseFloor = 0; // median band bin of the long mean
  bool found = false;
  double frequency = 0; // Hz
  double driftRate = 0; // Hz per second
  std::int64_t lastPeakHop = 0;
  double strongestPeak = 0; // of the followed tone, slowly forgotten
  // The same kept through retuning: how strong the beacon is.
  double beaconPeak = 0;
  std::array<HopRecord, kToneHistoryHops> history{};
  std::int64_t segment = 0;
  // The peaks that may be the tone after a jump.
  int jumpHits = 0;
  std::int64_t jumpFirstHop = 0;
  std::int64_t jumpLastHop = 0;
  double jumpHz = 0;
  double jumpPower = 0;       // the strongest of its peaks
  double jumpOtherPower = 0;  // what was heard there before, besides the tone
  double jumpStrongestHz = 0; // where that was
  std::int64_t jumpStrongestHop = 0;
  std::int64_t lastJumpHop = 0;
  std::int64_t takenHop = 0;     // when the tone was last found
  double jumpedPower = 0;        // the strongest peak of the last jump
  bool jumpAfterSilence = false; // its first peak came after the tone fell silent
  // The jump's peaks so far (the first kChainPeaks of them).
  static constexpr std::size_t kChainPeaks = 32;
  std::array<double, kChainPeaks> chainHz{};
  std::array<std::int64_t, kChainPeaks> chainHop{};
  std::size_t chainPeaks = 0;
  // The chain began just beyond the followed hertz: the tone may have run
  // away from the tracker (a sweep faster than followed, or one that
  // turned), its spectrum's window full of it all along.
  bool jumpRanAway = false;

  explicit State(const ToneFinderSettings &tunings)
      : settings(tunings), longAverageHops(settings.longAverageSeconds / kHopSeconds),
        carrierHoldHops(static_cast<std::int64_t>(settings.carrierHoldSeconds / kHopSeconds)),
        strongCoastHops(static_cast<std::int64_t>(settings.strongCoastSeconds / kHopSeconds)),
        leftBandHops(static_cast<std::int64_t>(settings.leftBandSeconds / kHopSeconds)),
        lostHops(static_cast<std::int64_t>(settings.lostSeconds / kHopSeconds)),
        jumpReachHops(std::clamp(settings.jumpReachHops, 0, kToneHistoryHops - 1)) {
    const std::lock_guard lock(plannerMutex());
    input = fftwf_alloc_real(kToneFftSize);
    spectrum = fftwf_alloc_complex(kBins);
    if (input == nullptr || spectrum == nullptr)
      throw std::bad_alloc();
    plan = fftwf_plan_dft_r2c_1d(kToneFftSize, input, spectrum, FFTW_ESTIMATE);
    if (plan == nullptr)
      throw std::runtime_error("FFTW cannot plan the tone spectrum");
    for (int i = 0; i < kToneFftSize; ++i)
      window[static_cast<std::size_t>(i)] =
          static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kToneFftSize));
    band.reserve(kHighBin - kLowBin + 1);
  }
  ~State() {
    const std::lock_guard lock(plannerMutex());
    if (plan != nullptr)
      fftwf_destroy_plan(plan);
    fftwf_free(input);
    fftwf_free(spectrum);
  }
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  HopRecord &record(std::int64_t hop) {
    return history[static_cast<std::size_t>(hop % kToneHistoryHops)];
  }
  const HopRecord &record(std::int64_t hop) const {
    return history[static_cast<std::size_t>(hop % kToneHistoryHops)];
  }

  bool isCarrier(int bin) const { return carrierUntil[static_cast<std::size_t>(bin)] >= hops; }

  // The spread of a bin's power beyond what a steady signal of the same mean
  // would have in noise of the floor's level: f (1 - f) S^2 for a keyed tone.
  double keyedExcess(int bin) const {
    const auto b = static_cast<std::size_t>(bin);
    const double mean = longMean[b];
    const double spread = longSquare[b] - mean * mean;
    return spread - 2 * mean * noiseFloor + noiseFloor * noiseFloor;
  }

  bool looksKeyed(int bin) const {
    const double excess = longMean[static_cast<std::size_t>(bin)] - noiseFloor;
    return excess > 0 &&
           keyedExcess(bin) > settings.keyedShare * settings.keyedShare * excess * excess;
  }

  void updateFloorAndCarriers() {
    band.assign(longMean.begin() + kLowBin, longMean.begin() + kHighBin + 1);
    const double strongest = *std::max_element(band.begin(), band.end());
    auto middle = band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2);
    std::nth_element(band.begin(), middle, band.end());
    noiseFloor = std::max({*middle, settings.quietRatio * strongest, kSmallestPower});
    if (hops < settings.minFindHops)
      return;
    // The followed tone's own bins are no carrier, however it looks.
    const int followed = found ? static_cast<int>(std::lround(frequency / kBinHz)) : -1000;
    for (int bin = kLowBin - kFollowSearchBins; bin <= kHighBin + kFollowSearchBins; ++bin) {
      const double excess = longMean[static_cast<std::size_t>(bin)] - noiseFloor;
      if (std::abs(bin - followed) > kFollowSearchBins &&
          excess > settings.carrierRatio * noiseFloor &&
          keyedExcess(bin) <
              settings.carrierKeyedShare * settings.carrierKeyedShare * excess * excess) {
        const auto b = static_cast<std::size_t>(bin);
        carrierUntil[b] = hops + carrierHoldHops;
        carrierHz[b] = interpolatedHz(longMean, bin);
        carrierPower[b] = excess;
      }
    }
  }

  double interpolatedHz(const std::vector<double> &power, int bin) const {
    const auto b = static_cast<std::size_t>(bin);
    return (bin + peakOffset(power[b - 1], power[b], power[b + 1])) * kBinHz;
  }

  // The keyed bin that tryToFind() would take, at least `awayBins` from
  // `fromBin`, or -1.
  int mostKeyedBin(int fromBin, int awayBins) const {
    int best = -1;
    double bestExcess = 0;
    for (int bin = kLowBin; bin <= kHighBin; ++bin) {
      if (std::abs(bin - fromBin) < awayBins)
        continue;
      const double mean = longMean[static_cast<std::size_t>(bin)];
      // Only a peak counts: the skirt of a tone beyond the band's edge
      // rises towards it.
      if (mean < settings.findRatio * noiseFloor || isCarrier(bin) || !looksKeyed(bin) ||
          mean < longMean[static_cast<std::size_t>(bin - 1)] ||
          mean < longMean[static_cast<std::size_t>(bin + 1)])
        continue;
      const double excess = keyedExcess(bin);
      if (excess > bestExcess) {
        bestExcess = excess;
        best = bin;
      }
    }
    return best;
  }

  // A keyed signal of mark power S, key down a share f of the time, has a
  // mean f S above the floor and a keyed excess f (1 - f) S^2: S is their
  // sum over the mean.
  double keyedMarkPower(int bin) const {
    const double mean = longMean[static_cast<std::size_t>(bin)] - noiseFloor;
    return mean > 0 ? mean + std::max(0.0, keyedExcess(bin)) / mean : 0.0;
  }

  // The bin of a keyed signal elsewhere that has been clearly stronger than
  // the followed tone for the long statistics' time (the followed one is
  // then another station, found while the beacon was silent), or -1.
  int strongerElsewhere() const {
    const auto settled = static_cast<std::int64_t>(longAverageHops);
    if (hops < std::max(lastJumpHop, takenHop) + settled || strongestPeak <= 0)
      return -1;
    const int followed = static_cast<int>(std::lround(frequency / kBinHz));
    const int other = mostKeyedBin(followed, 2 * kFollowSearchBins);
    if (other < 0)
      return -1;
    // Heard there while the tone was followed here, not the tone's own
    // place before a retune, whose statistics linger.
    const auto bin = static_cast<std::size_t>(other);
    const bool heardBeside = otherMean[bin] - noiseFloor > 0.5 * (longMean[bin] - noiseFloor);
    return heardBeside && keyedMarkPower(other) > settings.strongerRatio * strongestPeak ? other
                                                                                         : -1;
  }

  void tryToFind() {
    if (statisticsHops() < settings.minFindHops)
      return;
    const int best = mostKeyedBin(-1000, 0);
    if (best >= 0)
      take(best);
  }

  // Follows the tone at `best` from here, as newly found.
  void take(int best) {
    found = true;
    takenHop = hops;
    frequency = interpolatedHz(longMean, best);
    // What a jump's peaks are weighed against, until the tone's own come: a
    // tone found in a sweep was found where it was, and it may be found
    // again where it is only as a jump.
    strongestPeak = longMean[static_cast<std::size_t>(best)];
    driftRate = 0;
    lastPeakHop = hops;
    jumpHits = 0;
    // The hops kept from before were the tone here too.
    ++segment;
    for (HopRecord &r : history)
      r = HopRecord{frequency, 0, 0, 0, segment, 0};
  }

  // The strongest bin of the short average in first..last that is no
  // carrier, or -1.
  int strongestBin(int first, int last) const {
    int peak = -1;
    for (int bin = first; bin <= last; ++bin) {
      if (isCarrier(bin))
        continue;
      if (peak < 0 || shortAverage[static_cast<std::size_t>(bin)] >
                          shortAverage[static_cast<std::size_t>(peak)])
        peak = bin;
    }
    return peak;
  }

  bool strong() const { return beaconPeak > settings.strongPeakRatio * noiseFloor; }

  // Follows the tone with this hop's peak near it; returns the peak's weight
  // (0: no peak) and its frequency in `peakHz`.
  double follow(double &peakHz) {
    const double predicted = frequency + driftRate * kHopSeconds;
    const int centre =
        std::clamp(static_cast<int>(std::lround(predicted / kBinHz)),
                   kLowBin - kFollowSearchBins + 1, kHighBin + kFollowSearchBins - 1);
    const int peak = strongestBin(centre - kFollowSearchBins, centre + kFollowSearchBins);
    frequency = predicted;
    const bool inside =
        peak > centre - kFollowSearchBins && peak < centre + kFollowSearchBins && peak >= 0;
    const int nearReach = std::clamp(settings.nearBins, 0, kFollowSearchBins);
    const int near = strongestBin(centre - nearReach, centre + nearReach);
    if (near >= 0)
      record(hops).nearPower = shortAverage[static_cast<std::size_t>(near)];
    const double ratio = inside ? shortAverage[static_cast<std::size_t>(peak)] / noiseFloor : 0;
    if (ratio <= settings.followRatio) {
      driftRate *= strong() && hops - lastPeakHop <= strongCoastHops ? settings.strongCoastDecay
                                                                     : settings.coastDecay;
      return 0;
    }
    // The window's peak tells the frequency at its middle, kMeasuredHopsAgo
    // before the newest sample; a mark that fills only part of the window
    // (weaker than the strongest recent peak) tells it less exactly.
    const double power = shortAverage[static_cast<std::size_t>(peak)];
    strongestPeak = std::max(power, strongestPeak * settings.peakMemory);
    beaconPeak = std::max(power, beaconPeak * settings.peakMemory);
    const double filled = power / strongestPeak;
    peakHz = interpolatedHz(shortAverage, peak) + kMeasuredHopsAgo * kHopSeconds * driftRate;
    const double residual = peakHz - predicted;
    const double clearness = std::min(1.0, (ratio - settings.followRatio) /
                                               (settings.clearPeakRatio - settings.followRatio));
    HopRecord &now = record(hops);
    now.peakPower = power;
    now.clearness = clearness;
    now.strong = strong();
    const double weight = clearness * filled * filled;
    const double strength =
        std::clamp(std::log(ratio / settings.clearPeakRatio) /
                       std::log(settings.fullGainPeakRatio / settings.clearPeakRatio),
                   0.0, 1.0);
    const double alpha = settings.alpha + strength * (settings.fullGainAlpha - settings.alpha);
    const double beta = settings.beta + strength * (settings.fullGainBeta - settings.beta);
    frequency += weight * alpha * residual;
    driftRate += weight * beta * residual / kHopSeconds;
    driftRate = std::clamp(driftRate, -settings.maxDriftHzPerSecond, settings.maxDriftHzPerSecond);
    lastPeakHop = hops;
    return weight;
  }

  // Looks for the tone elsewhere after a jump; returns true when it was taken.
  bool considerJump() {
    // Not followed yet, or the spectrum's window still holds the tone from
    // before the last jump.
    const double reference = strongestPeak > 0 ? strongestPeak : jumpedPower;
    if (reference <= 0 || hops < lastJumpHop + kWindowHops)
      return false;
    const int followed = static_cast<int>(std::lround(frequency / kBinHz));
    const int below = strongestBin(kLowBin, std::max(kLowBin, followed - kFollowSearchBins));
    const int above = strongestBin(std::min(kHighBin, followed + kFollowSearchBins), kHighBin);
    int peak = below;
    if (peak < 0 || (above >= 0 && shortAverage[static_cast<std::size_t>(above)] >
                                       shortAverage[static_cast<std::size_t>(peak)]))
      peak = above;
    if (peak < 0 || std::abs(peak - followed) < kFollowSearchBins ||
        shortAverage[static_cast<std::size_t>(peak)] < settings.jumpRatio * noiseFloor ||
        shortAverage[static_cast<std::size_t>(peak)] < reference / settings.jumpWeakest)
      return false;
    const double power = shortAverage[static_cast<std::size_t>(peak)];
    const double hz = interpolatedHz(shortAverage, peak);
    const double expected =
        jumpHz + driftRate * kHopSeconds * static_cast<double>(hops - jumpLastHop);
    if (jumpHits > 0 && hops - jumpFirstHop < settings.jumpHops &&
        std::abs(hz - expected) <= settings.jumpBins * kBinHz) {
      ++jumpHits;
    } else {
      jumpHits = 1;
      jumpFirstHop = hops;
      jumpAfterSilence = hops - lastPeakHop >= settings.silentHops;
      jumpRanAway = std::abs(hz - frequency) <= (kFollowSearchBins + settings.jumpBins) * kBinHz;
      chainPeaks = 0;
    }
    if (chainPeaks < kChainPeaks) {
      chainHz[chainPeaks] = hz;
      chainHop[chainPeaks] = hops;
      ++chainPeaks;
    }
    jumpLastHop = hops;
    jumpHz = hz;
    if (jumpHits == 1) {
      jumpOtherPower = 0;
      for (int bin = peak - 1; bin <= peak + 1; ++bin)
        jumpOtherPower = std::max(jumpOtherPower, otherMean[static_cast<std::size_t>(bin)]);
    }
    if (jumpHits == 1 || power > jumpPower) {
      jumpPower = power;
      jumpStrongestHz = hz;
      jumpStrongestHop = hops;
    }
    // The spectrum's window holds the tone from before a jump for a few hops:
    // only after those can silence there be told from a short mark's own
    // side lobes, which come and go with the mark.
    // After a silence there is no mark there to make side lobes: the
    // followed tone's window holds nothing from before.
    const std::int64_t quietFrom = jumpFirstHop + (jumpAfterSilence ? 0 : kWindowHops + 1);
    if (jumpHits < settings.jumpHits || hops < quietFrom)
      return false;
    // A signal that was keyed there while the tone was followed here is
    // another station, which the tone's pause between lines leaves the
    // clearest peak: the beacon did not move there.
    if (jumpOtherPower > settings.jumpOtherShare * jumpPower)
      return false;
    for (std::int64_t hop = quietFrom; hop <= hops; ++hop) {
      if (record(hop).nearPower * settings.jumpDominance > jumpPower)
        return false;
    }
    // Retuning keeps the Doppler drift; a tone that ran away from the
    // followed frequency in a sweep (or whose sweep turned) drifts as its
    // peaks since the first did, when they tell a drift that differs from
    // the followed one beyond doubt.
    if (hops - jumpFirstHop >= settings.jumpRateHops)
      takeChainRate();
    // The strongest peak there, from the window the tone filled best, tells
    // its frequency at the middle of that window; it has drifted on since.
    const double newest =
        jumpStrongestHz +
        (kMeasuredHopsAgo + static_cast<double>(hops - jumpStrongestHop)) * kHopSeconds * driftRate;
    // The hops since just before the first peak there were the tone there.
    ++segment;
    // The jump itself lies between the old tone's last peak and the spectrum's
    // window before the first peak there (in a null or a pause the operator
    // may have retuned long before the new tone stood clear): those hops may
    // have either frequency.
    const std::int64_t from =
        std::max<std::int64_t>({1, lastJumpHop + 1, hops - jumpReachHops,
                                std::min(jumpFirstHop - kWindowHops, lastPeakHop + 1)});
    for (std::int64_t hop = from; hop <= hops; ++hop) {
      HopRecord &r = record(hop);
      r.otherHz = hop <= jumpFirstHop ? r.trackedHz : 0;
      r.segment = segment;
      r.trackedHz = newest - driftRate * kHopSeconds * static_cast<double>(hops - hop);
      r.weight = 0;
    }
    frequency = newest;
    lastPeakHop = hops;
    lastJumpHop = hops;
    strongestPeak = 0;
    // Until the tone's own peaks come, a jump from here is weighed against
    // the peaks that made this one: it may move on before any is followed.
    jumpedPower = jumpPower;
    jumpHits = 0;
    return true;
  }

  // The drift of the jump's peaks (a least-squares line through them)
  // replaces the followed drift when it differs by more than jumpRateTrust
  // and by more than jumpRateSigmas of its own uncertainty.
  void takeChainRate() {
    // A tone that came from elsewhere fills the spectrum's window over its
    // first hops there, and its peaks meanwhile tell the frequency of ever
    // older samples: they drift less than the tone does.
    const std::int64_t from = jumpFirstHop + (jumpRanAway ? 0 : kWindowHops);
    LineFit line;
    for (std::size_t i = 0; i < chainPeaks; ++i) {
      if (chainHop[i] >= from)
        line.add(static_cast<double>(chainHop[i] - jumpFirstHop) * kHopSeconds, chainHz[i]);
    }
    if (line.sw < 3 || line.determinant() <= 0)
      return;
    const double chainRate = line.slope();
    // The slope of unit-weight points each off by jumpPeakHzError.
    const double uncertainty = settings.jumpPeakHzError / std::sqrt(line.determinant() / line.sw);
    if (std::abs(chainRate - driftRate) >
        std::max(settings.jumpRateTrust, settings.jumpRateSigmas * uncertainty))
      driftRate =
          std::clamp(chainRate, -settings.maxDriftHzPerSecond, settings.maxDriftHzPerSecond);
  }

  // Hops in the long statistics so far.
  std::int64_t statisticsHops() const { return hops - statisticsFrom; }

  void lose() {
    // Looked for afresh: what the statistics hold of the lost tone would
    // be found again for seconds.
    std::fill(longMean.begin(), longMean.end(), 0.0);
    std::fill(longSquare.begin(), longSquare.end(), 0.0);
    std::fill(otherMean.begin(), otherMean.end(), 0.0);
    statisticsFrom = hops;
    found = false;
    strongestPeak = 0;
    beaconPeak = 0;
    jumpedPower = 0;
    driftRate = 0;
    jumpHits = 0;
    ++segment;
  }
};

ToneFinder::ToneFinder(const ToneFinderSettings &settings)
    : state_(std::make_unique<State>(settings)) {}
ToneFinder::~ToneFinder() = default;
ToneFinder::ToneFinder(ToneFinder &&) noexcept = default;
ToneFinder &ToneFinder::operator=(ToneFinder &&) noexcept = default;

bool ToneFinder::found() const { return state_->found; }
double ToneFinder::frequency() const { return state_->frequency; }

double ToneFinder::otherFrequencyOfHop(int age) const {
  const State &s = *state_;
  if (age < 0 || age >= kToneHistoryHops || s.hops - age < 1)
    return 0;
  return s.record(s.hops - age).otherHz;
}

ToneSpectrum ToneFinder::spectrum() const {
  // A sine of amplitude A gives A * kToneFftSize / 2 at its bin, halved by
  // the Hann window.
  constexpr double kSineAmplitude = kToneFftSize / 4.0;
  return {state_->shortAverage, kBinHz, kSineAmplitude * kSineAmplitude};
}

bool ToneFinder::carrierNear(double hz, double reachHz) const {
  return carrierWithin(hz, reachHz).has_value();
}

std::optional<double> ToneFinder::carrierWithin(double hz, double reachHz) const {
  const int first = std::max(0, static_cast<int>(std::ceil((hz - reachHz) / kBinHz)));
  const int last = std::min(kBins - 1, static_cast<int>(std::floor((hz + reachHz) / kBinHz)));
  std::optional<double> strongest;
  double power = 0;
  for (int bin = first; bin <= last; ++bin) {
    const auto b = static_cast<std::size_t>(bin);
    if (state_->isCarrier(bin) && state_->carrierPower[b] > power) {
      power = state_->carrierPower[b];
      strongest = state_->carrierHz[b];
    }
  }
  return strongest;
}

double ToneFinder::frequencyOfHop(int age) const {
  const State &s = *state_;
  age = std::clamp(age, 0, kToneHistoryHops - 1);
  const std::int64_t hop = s.hops - age;
  if (hop < 1)
    return s.frequency;
  const HopRecord &at = s.record(hop);
  const double tracked = at.segment == s.segment
                             ? s.frequency - s.driftRate * static_cast<double>(age) * kHopSeconds
                             : at.trackedHz;
  // A line through the peaks around the hop, when there are enough.
  LineFit line;
  const std::int64_t first =
      std::max<std::int64_t>({1, hop - s.settings.fitHops, s.hops - kToneHistoryHops + 1});
  const std::int64_t last = std::min(s.hops, hop + s.settings.fitHops);
  for (std::int64_t h = first; h <= last; ++h) {
    const HopRecord &r = s.record(h);
    if (r.weight <= 0 || r.segment != at.segment)
      continue;
    double weight = r.weight;
    if (r.strong) {
      double around = 0;
      for (std::int64_t n = std::max(first, h - s.settings.fillHops);
           n <= std::min(last, h + s.settings.fillHops); ++n) {
        const HopRecord &near = s.record(n);
        if (near.weight > 0 && near.segment == at.segment)
          around = std::max(around, near.peakPower);
      }
      const double filled = r.peakPower / around;
      weight = r.clearness * filled * filled;
    }
    line.add(static_cast<double>(h - hop), r.peakHz - tracked, weight);
  }
  if (line.sw < s.settings.fitHits)
    return tracked;
  const double offset = line.atZero();
  return std::abs(offset) < s.settings.fitTrust ? tracked + offset : tracked;
}

ToneChange ToneFinder::analyse(std::span<const float, kToneHop> hop) {
  State &s = *state_;
  std::copy(s.recent.begin() + kToneHop, s.recent.end(), s.recent.begin());
  std::copy(hop.begin(), hop.end(), s.recent.end() - kToneHop);
  for (std::size_t i = 0; i < s.recent.size(); ++i)
    s.input[i] = s.recent[i] * s.window[i];
  fftwf_execute(s.plan);

  ++s.hops;
  // The long statistics start once the window is full (before, the window's
  // filling would look like keying), and again when a tone was lost; until
  // they are full, they are plain means of the hops so far.
  const std::int64_t statisticsHops = s.statisticsHops();
  const double longWeight =
      statisticsHops < 1
          ? 0.0
          : 1.0 / std::min<double>(static_cast<double>(statisticsHops), s.longAverageHops);
  const int followedBin = s.found ? static_cast<int>(std::lround(s.frequency / kBinHz)) : -1000;
  for (std::size_t bin = 0; bin < static_cast<std::size_t>(kBins); ++bin) {
    const double re = s.spectrum[bin][0];
    const double im = s.spectrum[bin][1];
    const double power = re * re + im * im;
    // A click is no keying: in the long statistics of a bin well above the
    // noise a hop counts with at most outlierRatio times the bin's mean (a
    // tone keyed a tenth of the time reaches ten times its mean).
    const double counted = statisticsHops > s.settings.minFindHops / 2 &&
                                   s.longMean[bin] > s.settings.carrierRatio * s.noiseFloor
                               ? std::min(power, s.settings.outlierRatio * s.longMean[bin])
                               : power;
    s.longMean[bin] += longWeight * (counted - s.longMean[bin]);
    s.longSquare[bin] += longWeight * (counted * counted - s.longSquare[bin]);
    if (std::abs(static_cast<int>(bin) - followedBin) > kFollowSearchBins)
      s.otherMean[bin] += longWeight * (counted - s.otherMean[bin]);
    else
      s.otherMean[bin] = std::min(s.otherMean[bin], s.noiseFloor);
    s.shortAverage[bin] = s.hops == 1 ? power : 0.5 * (s.shortAverage[bin] + power);
  }
  if (statisticsHops <= s.settings.minFindHops || s.hops % 4 == 0)
    s.updateFloorAndCarriers();

  HopRecord &now = s.record(s.hops);
  now = HopRecord{};
  ToneChange change = ToneChange::None;
  if (!s.found) {
    s.tryToFind();
    if (s.found)
      change = ToneChange::Found;
  } else {
    double peakHz = 0;
    const double weight = s.follow(peakHz);
    now.peakHz = peakHz;
    now.weight = weight;
    const bool outside = s.frequency < kOutBelowHz || s.frequency > kOutAboveHz;
    if (s.considerJump()) {
      change = ToneChange::Retuned;
    } else if (outside && s.hops - s.lastPeakHop <= s.leftBandHops) {
      s.lose();
      change = ToneChange::LeftBand;
    } else if (outside) {
      // Silent for long, it drifted out of the band on its drift alone: it
      // waits at the edge (the operator will have brought it back).
      s.frequency = std::clamp(s.frequency, kOutBelowHz, kOutAboveHz);
      s.driftRate = 0;
    } else if (s.hops - s.lastPeakHop > s.lostHops) {
      s.lose();
      change = ToneChange::Lost;
    } else if (const int stronger = s.hops % 4 == 0 ? s.strongerElsewhere() : -1; stronger >= 0) {
      s.take(stronger);
      change = ToneChange::Found;
    }
  }
  now.segment = s.segment;
  now.trackedHz = s.frequency;
  return change;
}

} // namespace quendal::cw
