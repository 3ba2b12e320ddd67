#include "cw/tone_finder.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace quendal::cw {
namespace {

constexpr int kBins = kToneFftSize / 2 + 1;
constexpr double kBinHz = static_cast<double>(kWorkingRate) / kToneFftSize;
constexpr int kLowBin = static_cast<int>(kLowestToneHz / kBinHz + 0.5);
constexpr int kHighBin = static_cast<int>(kHighestToneHz / kBinHz + 0.5);

// The long average follows about two seconds of spectra.
constexpr double kLongAverageHops = 2.0 / kHopSeconds;
// A tone is found once it stands this far above the band's median, after
// at least kMinFindHops spectra.
constexpr double kFindRatio = 3.2; // 5 dB
constexpr int kMinFindHops = 24;
// A hop's peak counts for following when it stands this far above the noise:
// noise alone comes this high in one of the searched bins about once an hour.
// Without noise (digital silence) the floor is kQuietRatio of the strongest
// band bin, or kSmallestPower: a hop between marks is no measurement.
constexpr double kFollowRatio = 6.0;
constexpr double kQuietRatio = 1e-3;
constexpr double kSmallestPower = 1e-9;
constexpr int kFollowSearchBins = 4;
// Alpha-beta tracker gains per hop for a clear peak (kClearRatio above the
// noise; a peak just above kFollowRatio counts in proportion), and the
// largest drift rate believed. With a steadily accelerating drift of
// 1 Hz/s^2 (a 10 Hz/s Doppler swing of +-100 Hz) the lag stays near
// 1 Hz/s^2 * hop^2 / beta = 0.3 Hz.
constexpr double kAlpha = 0.1;
constexpr double kBeta = 0.004;
constexpr double kClearRatio = 30.0;
constexpr double kMaxDriftHzPerSecond = 20;
// Moving on to another tone: checked every kMoveCheckHops, taken after
// kMoveChecks checks in a row found it kMoveRatio stronger.
constexpr int kMoveCheckHops = 16;
constexpr int kMoveChecks = 4;
constexpr double kMoveRatio = 4.0;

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

} // namespace

struct ToneFinder::State {
  float *input = nullptr; // kToneFftSize windowed samples
  fftwf_complex *spectrum = nullptr;
  fftwf_plan plan = nullptr;
  std::array<float, kToneFftSize> window{};
  std::array<float, kToneFftSize> recent{}; // the last kToneFftSize samples
  std::vector<double> longAverage = std::vector<double>(kBins);
  std::vector<double> shortAverage = std::vector<double>(kBins);
  long hops = 0;
  double noiseFloor = 0; // median band bin of the long average
  bool found = false;
  double frequency = 0; // Hz
  double driftRate = 0; // Hz per second
  int moveChecks = 0;
  double moveTo = 0;

  State() {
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

  void updateNoiseFloor() {
    std::vector<double> band(longAverage.begin() + kLowBin, longAverage.begin() + kHighBin + 1);
    const double strongest = *std::max_element(band.begin(), band.end());
    auto middle = band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2);
    std::nth_element(band.begin(), middle, band.end());
    noiseFloor = std::max({*middle, kQuietRatio * strongest, kSmallestPower});
  }

  int strongestBandBin(const std::vector<double> &spectrumPower) const {
    return static_cast<int>(
        std::max_element(spectrumPower.begin() + kLowBin, spectrumPower.begin() + kHighBin + 1) -
        spectrumPower.begin());
  }

  double interpolatedHz(const std::vector<double> &spectrumPower, int bin) const {
    const auto b = static_cast<std::size_t>(bin);
    return (bin + peakOffset(spectrumPower[b - 1], spectrumPower[b], spectrumPower[b + 1])) *
           kBinHz;
  }

  void tryToFind() {
    if (hops < kMinFindHops)
      return;
    const int peak = strongestBandBin(longAverage);
    if (longAverage[static_cast<std::size_t>(peak)] < kFindRatio * noiseFloor)
      return;
    found = true;
    frequency = interpolatedHz(longAverage, peak);
    driftRate = 0;
  }

  void follow() {
    const double predicted = frequency + driftRate * kHopSeconds;
    const int centre =
        std::clamp(static_cast<int>(std::lround(predicted / kBinHz)),
                   kLowBin - kFollowSearchBins + 1, kHighBin + kFollowSearchBins - 1);
    int peak = centre - kFollowSearchBins;
    for (int bin = peak + 1; bin <= centre + kFollowSearchBins; ++bin) {
      if (shortAverage[static_cast<std::size_t>(bin)] >
          shortAverage[static_cast<std::size_t>(peak)])
        peak = bin;
    }
    frequency = predicted;
    const bool inside = peak > centre - kFollowSearchBins && peak < centre + kFollowSearchBins;
    const double ratio = shortAverage[static_cast<std::size_t>(peak)] / noiseFloor;
    if (inside && ratio > kFollowRatio) {
      const double residual = interpolatedHz(shortAverage, peak) - predicted;
      const double weight = std::min(1.0, (ratio - kFollowRatio) / (kClearRatio - kFollowRatio));
      frequency += weight * kAlpha * residual;
      driftRate += weight * kBeta * residual / kHopSeconds;
      driftRate = std::clamp(driftRate, -kMaxDriftHzPerSecond, kMaxDriftHzPerSecond);
    } else {
      driftRate *= 0.98; // no tone in this hop: coast, slowing down
    }
    frequency = std::clamp(frequency, kLowestToneHz - 50, kHighestToneHz + 50);
  }

  void considerMoving() {
    const int peak = strongestBandBin(longAverage);
    const int followed = static_cast<int>(std::lround(frequency / kBinHz));
    const double there = longAverage[static_cast<std::size_t>(peak)];
    double here = 0;
    for (int bin = followed - 1; bin <= followed + 1; ++bin) {
      if (bin >= 0 && bin < kBins)
        here = std::max(here, longAverage[static_cast<std::size_t>(bin)]);
    }
    if (std::abs(peak - followed) > 2 * kFollowSearchBins && there > kMoveRatio * here &&
        there > kFindRatio * noiseFloor) {
      if (++moveChecks >= kMoveChecks) {
        frequency = interpolatedHz(longAverage, peak);
        driftRate = 0;
        moveChecks = 0;
      }
    } else {
      moveChecks = 0;
    }
  }
};

ToneFinder::ToneFinder() : state_(std::make_unique<State>()) {}
ToneFinder::~ToneFinder() = default;
ToneFinder::ToneFinder(ToneFinder &&) noexcept = default;
ToneFinder &ToneFinder::operator=(ToneFinder &&) noexcept = default;

bool ToneFinder::found() const { return state_->found; }
double ToneFinder::frequency() const { return state_->frequency; }
double ToneFinder::driftRate() const { return state_->driftRate; }

ToneSpectrum ToneFinder::spectrum() const {
  // A sine of amplitude A gives A * kToneFftSize / 2 at its bin, halved by
  // the Hann window.
  constexpr double kSineAmplitude = kToneFftSize / 4.0;
  return {state_->shortAverage, kBinHz, kSineAmplitude * kSineAmplitude};
}

void ToneFinder::analyse(std::span<const float, kToneHop> hop) {
  State &s = *state_;
  std::copy(s.recent.begin() + kToneHop, s.recent.end(), s.recent.begin());
  std::copy(hop.begin(), hop.end(), s.recent.end() - kToneHop);
  for (std::size_t i = 0; i < s.recent.size(); ++i)
    s.input[i] = s.recent[i] * s.window[i];
  fftwf_execute(s.plan);

  ++s.hops;
  // Until the long average is full, it is the plain mean of the hops so far.
  const double longWeight = 1.0 / std::min<double>(static_cast<double>(s.hops), kLongAverageHops);
  for (std::size_t bin = 0; bin < static_cast<std::size_t>(kBins); ++bin) {
    const double re = s.spectrum[bin][0];
    const double im = s.spectrum[bin][1];
    const double power = re * re + im * im;
    s.longAverage[bin] += longWeight * (power - s.longAverage[bin]);
    s.shortAverage[bin] = s.hops == 1 ? power : 0.5 * (s.shortAverage[bin] + power);
  }
  if (s.hops <= kMinFindHops || s.hops % 4 == 0)
    s.updateNoiseFloor();

  if (!s.found) {
    s.tryToFind();
    return;
  }
  s.follow();
  if (s.hops % kMoveCheckHops == 0)
    s.considerMoving();
}

} // namespace quendal::cw
