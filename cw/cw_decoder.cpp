#include "cw/cw_decoder.h"

#include "cw/baseband.h"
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
#include <optional>
#include <stdexcept>
#include <string>

namespace quendal::cw {
namespace {

// Working-rate audio kept while the tone is still being looked for.
constexpr std::size_t kFindingHops = 3 * kWorkingRate / kToneHop;
// Hops are mixed this long after they were analysed, at the frequency found
// by then (taken back along the drift): a line that starts after a silence
// then starts on the tone as its first marks show it.
constexpr std::size_t kMixDelayHops = 16;
constexpr int kBasebandPerHop = kToneHop / kBasebandDecimation;

using Hop = std::array<float, kToneHop>;

} // namespace

// The stages, and the chain of calls that takes samples through them in the
// order of the road in cw_decoder.h.
struct CwDecoder::State {
  explicit State(int rate)
      : blanker(rate), resampler(rate, kWorkingRate), snr(baseband.noiseBandwidthHz()) {}

  ClickBlanker blanker;  // 1
  Resampler resampler;   // 2
  ToneFinder toneFinder; // 3
  Baseband baseband;     // 4
  SpeedEstimator speed;  // 5
  FrameCutter cutter;    // 6
  FrameScorer scorer;    // 7
  MorseLattice lattice;  // 8
  SnrMeter snr;          // 9

  std::vector<float> clean;    // the input block, clicks blanked
  std::vector<float> working;  // working-rate samples not yet in a hop
  std::deque<Hop> findingHops; // while the tone is being looked for
  std::deque<Hop> delayedHops; // analysed, not yet mixed
  std::array<BasebandSample, kBasebandPerHop> mixed{};
  std::vector<ToneFrame> frames;
  std::vector<FrameEvidence> evidence;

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
    toneFinder.analyse(hop);
    if (!toneFinder.found()) {
      findingHops.push_back(hop);
      if (findingHops.size() > kFindingHops)
        findingHops.pop_front();
      return;
    }
    delayedHops.insert(delayedHops.end(), findingHops.begin(), findingHops.end());
    findingHops.clear();
    delayedHops.push_back(hop);
    while (delayedHops.size() > kMixDelayHops)
      mixOldestHop(delayedHops.size() - 1);
  }

  // 4: mixes the oldest delayed hop, `age` hops behind the newest analysed,
  // down to baseband.
  void mixOldestHop(std::size_t age) {
    const double hz =
        toneFinder.frequency() - toneFinder.driftRate() * static_cast<double>(age) * kHopSeconds;
    baseband.mix(delayedHops.front(), hz, mixed);
    delayedHops.pop_front();
    for (const BasebandSample &sample : mixed)
      takeBaseband(sample);
  }

  // 5-6: the speed estimator and the frame cutter take each baseband sample
  // (and the SNR meter its noise).
  void takeBaseband(const BasebandSample &sample) {
    snr.addNoise(sample);
    speed.push(sample);
    cutter.push(sample, speed.known() ? std::optional(speed.ditSeconds()) : std::nullopt, frames);
    scoreFrames();
  }

  // 7: the frame scorer turns frames into evidence.
  void scoreFrames() {
    for (const ToneFrame &frame : frames) {
      scorer.push(frame, evidence);
      decodeEvidence();
    }
    frames.clear();
  }

  // 8-9: the lattice decides text from the evidence; the SNR meter takes the
  // levels of the last frame scored.
  void decodeEvidence() {
    for (const FrameEvidence &frame : evidence)
      lattice.pushFrame(frame.matched, frame.markPower);
    if (!evidence.empty()) {
      if (const std::optional<FrameScorer::Levels> levels = scorer.lastLevels())
        snr.addFrame(*levels);
      takeText();
    }
    evidence.clear();
  }

  // The text decided, with the estimates at each line end.
  void takeText() {
    const std::string text = lattice.takeText();
    for (const char c : text) {
      output.text += c;
      if (c == '\n')
        output.lineEnds.push_back(estimates());
    }
  }

  CwEstimates estimates() const {
    CwEstimates e;
    e.toneFound = toneFinder.found();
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
    if (!speed.known() && toneFinder.found() && speed.settle()) {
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

CwEstimates CwDecoder::estimates() const { return state_->estimates(); }

ToneSpectrum CwDecoder::spectrum() const { return state_->toneFinder.spectrum(); }

} // namespace quendal::cw
