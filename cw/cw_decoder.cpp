#include "cw/cw_decoder.h"

#include "cw/baseband.h"
#include "cw/frame_scorer.h"
#include "cw/morse_lattice.h"
#include "cw/resampler.h"
#include "cw/speed_estimator.h"
#include "cw/tone_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <string>

namespace quendal::cw {
namespace {

constexpr float kLargestSample = 1000.0f;
// Working-rate audio kept while the tone is still being looked for.
constexpr std::size_t kFindingHops = 3 * kWorkingRate / kToneHop;
// Baseband kept while the speed is still being estimated.
constexpr std::size_t kSpeedSamples = 16 * kBasebandRate;
constexpr int kBasebandPerHop = kToneHop / kBasebandDecimation;
// The SNR shown follows about this many frames.
constexpr double kSnrFrames = 100;

static_assert(kToneHop % kBasebandDecimation == 0);
static_assert(kWorkingRate == kBasebandRate * kBasebandDecimation);

using Hop = std::array<float, kToneHop>;

} // namespace

struct CwDecoder::State {
  explicit State(int rate) : resampler(rate, kWorkingRate) {}

  Resampler resampler;
  ToneFinder toneFinder;
  Baseband baseband;
  SpeedEstimator speed;
  FrameScorer scorer;
  MorseLattice lattice;

  std::vector<float> clean;   // the input block, sanitised
  std::vector<float> working; // working-rate samples not yet in a hop
  std::deque<Hop> findingHops;
  std::deque<BasebandSample> speedSamples;
  std::array<BasebandSample, kBasebandPerHop> mixed{};
  std::vector<FrameEvidence> evidence;

  // The frame being summed.
  std::array<std::complex<double>, 3> frameSums{};
  double frameFilled = 0; // samples in it so far (fractional)
  double frameLength = 0; // samples it will have; 0 before the first frame

  double noisePerSample = 0; // the noise references' mean power per sample
  std::int64_t basebandSamples = 0;
  double snrDb = 0;
  bool snrKnown = false;
  bool finished = false;
  CwOutput output;

  CwEstimates estimates() const {
    CwEstimates e;
    e.toneFound = toneFinder.found();
    if (e.toneFound)
      e.toneHz = toneFinder.frequency();
    if (speed.known())
      e.wordsPerMinute = speed.wordsPerMinute();
    if (snrKnown)
      e.snrDb = snrDb;
    return e;
  }

  void drainLattice() {
    const std::string text = lattice.takeText();
    for (const char c : text) {
      output.text += c;
      if (c == '\n')
        output.lineEnds.push_back(estimates());
    }
  }

  void updateSnr() {
    double mark = 0;
    double noise = 0;
    double samples = 0;
    if (!scorer.levels(mark, noise, samples) || noisePerSample <= 0 || samples <= 0)
      return;
    // The mark level is coherent over the frame (grows with samples^2), the
    // noise reference is per sample; the channel's noise bandwidth brings the
    // noise to the 2500 Hz the SNR is quoted in.
    const double ratio =
        (mark / (samples * samples)) / noisePerSample * baseband.noiseBandwidthHz() / 2500.0;
    const double db = 10 * std::log10(std::max(ratio, 1e-12));
    if (!snrKnown) {
      snrDb = db;
      snrKnown = true;
    } else {
      snrDb += (db - snrDb) / kSnrFrames;
    }
  }

  void decodeEvidence() {
    for (const FrameEvidence &frame : evidence)
      lattice.pushFrame(frame.matched, frame.markPower);
    if (!evidence.empty()) {
      updateSnr();
      drainLattice();
    }
    evidence.clear();
  }

  void endFrame() {
    const ToneFrame frame{
        frameSums[0],
        0.5 * (std::norm(frameSums[1]) + std::norm(frameSums[2])),
        frameLength,
    };
    scorer.push(frame, evidence);
    decodeEvidence();
    frameSums = {};
    frameFilled = 0;
    frameLength = speed.ditSeconds() * kBasebandRate / kFramesPerDit;
  }

  void addToFrame(const BasebandSample &sample, double weight) {
    frameSums[0] += weight * std::complex<double>(sample.tone);
    frameSums[1] += weight * std::complex<double>(sample.noiseBelow);
    frameSums[2] += weight * std::complex<double>(sample.noiseAbove);
    frameFilled += weight;
  }

  // Cuts the baseband into frames of a quarter dit; a sample on a frame
  // boundary is shared between the two frames.
  void frameSample(const BasebandSample &sample) {
    if (frameLength <= 0)
      frameLength = speed.ditSeconds() * kBasebandRate / kFramesPerDit;
    const double room = frameLength - frameFilled;
    if (room > 1.0) {
      addToFrame(sample, 1.0);
      return;
    }
    addToFrame(sample, room);
    endFrame();
    addToFrame(sample, 1.0 - room);
  }

  void onBaseband(const BasebandSample &sample) {
    ++basebandSamples;
    const double noise = 0.5 * (std::norm(sample.noiseBelow) + std::norm(sample.noiseAbove));
    noisePerSample += (noise - noisePerSample) /
                      std::min<double>(static_cast<double>(basebandSamples), 2.0 * kBasebandRate);
    speed.push(sample);
    if (!speed.known()) {
      speedSamples.push_back(sample);
      if (speedSamples.size() > kSpeedSamples)
        speedSamples.pop_front();
      return;
    }
    frameWaitingSamples();
    frameSample(sample);
  }

  void frameWaitingSamples() {
    for (const BasebandSample &waiting : speedSamples)
      frameSample(waiting);
    speedSamples.clear();
  }

  void mixHop(const Hop &hop) {
    baseband.mix(hop, toneFinder.frequency(), mixed);
    for (const BasebandSample &sample : mixed)
      onBaseband(sample);
  }

  void analyseHop(const Hop &hop) {
    toneFinder.analyse(hop);
    if (!toneFinder.found()) {
      findingHops.push_back(hop);
      if (findingHops.size() > kFindingHops)
        findingHops.pop_front();
      return;
    }
    for (const Hop &waiting : findingHops)
      mixHop(waiting);
    findingHops.clear();
    mixHop(hop);
  }

  void analyseWorking() {
    std::size_t used = 0;
    Hop hop;
    for (; used + kToneHop <= working.size(); used += kToneHop) {
      std::copy_n(working.begin() + static_cast<std::ptrdiff_t>(used), kToneHop, hop.begin());
      analyseHop(hop);
    }
    working.erase(working.begin(), working.begin() + static_cast<std::ptrdiff_t>(used));
  }
};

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
  State &s = *state_;
  if (s.finished || samples.empty())
    return;
  s.clean.resize(samples.size());
  std::transform(samples.begin(), samples.end(), s.clean.begin(), [](float x) {
    return std::isfinite(x) ? std::clamp(x, -kLargestSample, kLargestSample) : 0.0f;
  });
  s.resampler.process(s.clean, s.working);
  s.analyseWorking();
}

void CwDecoder::finish() {
  State &s = *state_;
  if (s.finished)
    return;
  s.resampler.flush(s.working);
  // Silence to the end of the last hop and through the filters' delay.
  s.working.resize(s.working.size() + 2 * kToneHop - s.working.size() % kToneHop, 0.0f);
  s.analyseWorking();
  if (!s.speed.known() && s.toneFinder.found() && s.speed.settle())
    s.frameWaitingSamples();
  s.scorer.flush(s.evidence);
  s.decodeEvidence();
  s.lattice.finish();
  s.drainLattice();
  s.finished = true;
}

CwOutput CwDecoder::take() {
  CwOutput out;
  std::swap(out, state_->output);
  return out;
}

CwEstimates CwDecoder::estimates() const { return state_->estimates(); }

} // namespace quendal::cw
