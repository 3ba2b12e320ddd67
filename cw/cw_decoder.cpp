#include "cw/cw_decoder.h"

#include "cw/click_blanker.h"
#include "cw/cw_settings.h"
#include "cw/frame_cutter.h"
#include "cw/frame_scorer.h"
#include "cw/line_coherence.h"
#include "cw/line_end_detector.h"
#include "cw/line_gate.h"
#include "cw/line_start_finder.h"
#include "cw/morse_lattice.h"
#include "cw/noise_calibrator.h"
#include "cw/resampler.h"
#include "cw/snr_meter.h"
#include "cw/speed_estimator.h"
#include "cw/tone_finder.h"
#include "cw/tone_mixer.h"
#include "cw/working_rate.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quendal::cw {
namespace {

std::size_t basebandSamples(double seconds) {
  return static_cast<std::size_t>(seconds * kBasebandRate);
}

} // namespace

// The stages, and the chain of calls that takes samples through them in the
// order of the road in cw_decoder.h.
struct CwDecoder::State {
  State(int rate, const CwSettings &settings)
      : framing(settings.framing), framingDelaySamples(basebandSamples(framing.delaySeconds)),
        quickFramingSamples(basebandSamples(framing.longestQuickSeconds)),
        shortestFramingSamples(basebandSamples(framing.shortestQuickSeconds)),
        lineStartSamples(basebandSamples(framing.lineStartSeconds)), blanker(rate, settings.click),
        resampler(rate, kWorkingRate, settings.resampler), toneFinder(settings.toneFinder),
        mixer(settings.mixer), calibrator(settings.noise), speed(settings.speed),
        lineEnd(settings.lineEnd), cutter(framingDelaySamples), scorer(settings.scorer),
        lattice(settings.lattice), gate(settings.gate), coherence(settings.coherence),
        snr(mixer.noiseBandwidthHz(), settings.snr) {}

  // How long baseband waits to be framed (FramingSettings), in samples.
  FramingSettings framing;
  std::size_t framingDelaySamples;
  std::size_t quickFramingSamples;
  std::size_t shortestFramingSamples;
  std::size_t lineStartSamples;

  ClickBlanker blanker;       // 1
  Resampler resampler;        // 2
  ToneFinder toneFinder;      // 3
  ToneMixer mixer;            // 3-4
  NoiseCalibrator calibrator; // 5
  SpeedEstimator speed;       // 5
  LineEndDetector lineEnd;    // 5-6
  FrameCutter cutter;         // 6
  FrameScorer scorer;         // 7
  MorseLattice lattice;       // 8
  LineGate gate;              // 8
  LineCoherence coherence;    // 8
  LineStartFinder starts;     // 8
  SnrMeter snr;               // 9

  std::vector<float> clean;   // the input block, clicks blanked
  std::vector<float> working; // working-rate samples not yet in a hop
  std::vector<ToneFrame> frames;
  std::vector<FrameEvidence> evidence;

  std::int64_t hopsAnalysed = 0;
  // The working-rate sample of the baseband sample taken last and of the
  // sample mixed last; the start of the line being decided and whether one
  // is.
  std::int64_t basebandAt = 0;
  std::int64_t mixedAt = 0;
  std::int64_t lineStart = 0;
  bool inLine = false;
  bool everFound = false; // once found, the audio goes on being mixed
  double lastToneHz = 0;
  bool finished = false;
  CwOutput output;
  std::string shown;                   // tentative(): held and undecided text
  std::vector<std::size_t> lineDoubts; // takeText(): the doubts of one line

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
    ToneHop hop;
    for (; used + kToneHop <= working.size(); used += kToneHop) {
      std::copy_n(working.begin() + static_cast<std::ptrdiff_t>(used), kToneHop, hop.begin());
      analyseHop(hop);
    }
    working.erase(working.begin(), working.begin() + static_cast<std::ptrdiff_t>(used));
  }

  // 3-4: the mixer takes each hop analysed, and mixes the hops that have
  // waited long enough.
  void analyseHop(const ToneHop &hop) {
    const ToneChange change = toneFinder.analyse(hop);
    noteToneChange(change);
    if (toneFinder.found())
      lastToneHz = toneFinder.frequency();
    everFound = everFound || toneFinder.found();
    mixer.add(hop, hopsAnalysed, everFound);
    if (!everFound)
      return;
    if (change == ToneChange::Retuned)
      cutter.replaceNewest(mixer.placeJump(toneFinder, cutter.waiting()));
    const std::size_t delay =
        mixer.delayHops(speed.known() ? std::optional(speed.ditSeconds()) : std::nullopt,
                        snr.known() ? std::optional(snr.db()) : std::nullopt);
    while (mixer.waitingHops() > delay)
      mixOldestHop();
  }

  void mixOldestHop() {
    // The mixer mixes the oldest hop that waits.
    std::int64_t at = (hopsAnalysed - static_cast<std::int64_t>(mixer.waitingHops())) * kToneHop;
    for (const BasebandSample &sample : mixer.mixOldest(toneFinder)) {
      takeMixed(sample, at);
      at += kBasebandDecimation;
    }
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

  // 5: the noise references of a sample mixed at working-rate sample `at`
  // are scaled to the noise at the tone; the calibrator may hold it back,
  // and give it later with those before it.
  void takeMixed(const BasebandSample &mixed, std::int64_t at) {
    mixedAt = at;
    takeCalibrated(calibrator.calibrate(mixed));
  }

  // Samples from the calibrator: the last of them was mixed at mixedAt.
  void takeCalibrated(std::span<const BasebandSample> samples) {
    auto at = mixedAt - static_cast<std::int64_t>(samples.size()) * kBasebandDecimation;
    for (const BasebandSample &sample : samples) {
      at += kBasebandDecimation;
      basebandAt = at;
      takeBaseband(sample);
    }
  }

  // 5-6: the speed estimator, the line-end detector and the frame cutter
  // take each baseband sample (and the SNR meter its noise).
  void takeBaseband(const BasebandSample &sample) {
    snr.addNoise(sample);
    speed.push(sample);
    lineEnd.push(speed);
    starts.push(basebandAt, speed, lineEnd);
    const bool clear = snr.known() && snr.db() >= framing.quickSnrDb;
    cutter.setDelay(clear && lineEnd.lineSamples() >= lineStartSamples ? quickFramingDelay()
                                                                       : framingDelaySamples);
    cutter.push(sample, speed.known() ? std::optional(speed.ditSeconds()) : std::nullopt, frames,
                speed.unsure());
    scoreFrames();
    endQuietLine();
    endWeakLine();
  }

  std::size_t quickFramingDelay() const {
    const auto dits =
        static_cast<std::size_t>(framing.quickDits * speed.ditSeconds() * kBasebandRate);
    return std::clamp(dits, shortestFramingSamples, quickFramingSamples);
  }

  // A clear signal that has gone quiet for as long as a line's end: what
  // waits to be framed and scored (for the levels and the speed around) is
  // silence, and goes through now, so the line ends within about the mixing
  // delay of its silence, not two seconds later.
  void endQuietLine() {
    if (!lineEnd.quietLineEnded(speed))
      return;
    cutter.cutWaiting(speed.ditSeconds(), frames);
    scoreFrames();
    scorer.scoreWaiting(evidence);
    decodeEvidence();
  }

  // A weak signal's line, ended from copies of the cutter and the scorer
  // (cw/line_end_detector.h). Once per line: the lattice has decided text of
  // a line that has not ended.
  void endWeakLine() {
    if (!lineEnd.endWeakLine(speed, lattice.inLine(), cutter, scorer))
      return;
    lattice.setSpacing(speed.spacing());
    lattice.setDahLength(speed.dahDits());
    for (const FrameEvidence &frame : lineEnd.aheadEvidence())
      pushToLattice(frame);
    lattice.finish();
    takeText();
  }

  // 7: the frame scorer turns frames into evidence.
  void scoreFrames() {
    for (const ToneFrame &frame : frames) {
      scorer.push(frame, evidence);
      decodeEvidence();
    }
    frames.clear();
  }

  // 8-9: the lattice decides text from the evidence (but for the frames it
  // had from endWeakLine()); the SNR meter takes the levels of the last
  // frame scored, and tells the speed estimator whether the signal is weak.
  void decodeEvidence() {
    lattice.setSpacing(speed.spacing());
    lattice.setDahLength(speed.dahDits());
    for (const FrameEvidence &frame : evidence) {
      if (!lineEnd.givenAhead(frame))
        pushToLattice(frame);
    }
    if (!evidence.empty()) {
      if (const std::optional<FrameScorer::Levels> levels = scorer.lastLevels()) {
        snr.addFrame(*levels);
        speed.setWeak(snr.known() && snr.db() < framing.weakSnrDb);
      }
      takeText();
    }
    evidence.clear();
  }

  void pushToLattice(const FrameEvidence &frame) {
    if (frame.markPower > 0)
      coherence.push(frame.matched / std::sqrt(frame.markPower));
    lattice.pushFrame(frame.matched, frame.markPower, frame.levelMoving, frame.phaseHint,
                      frame.levelDipped);
  }

  // The text decided, through the line gate, with the estimates at each
  // line end.
  void takeText() {
    const MorseLattice::Decided decided = lattice.take();
    if (decided.text.empty())
      return;
    // Line by line, so that a line the gate drops gives no start or end.
    std::size_t nextDoubt = 0;
    for (std::size_t begin = 0; begin < decided.text.size();) {
      const std::size_t newline = decided.text.find('\n', begin);
      const std::size_t end = newline == std::string::npos ? decided.text.size() : newline + 1;
      lineDoubts.clear();
      for (; nextDoubt < decided.doubtful.size() && decided.doubtful[nextDoubt] < end; ++nextDoubt)
        lineDoubts.push_back(decided.doubtful[nextDoubt] - begin);
      const std::string_view line(decided.text.data() + begin, end - begin);
      if (!inLine && line.front() != '\n') {
        inLine = true;
        lineStart = starts.take(basebandAt);
      }
      gate.setHoldsNoTone(coherence.holdsNoTone());
      if (gate.pass(line, lineDoubts, output.text, output.doubtful) > 0) {
        output.lineEnds.push_back(estimates());
        output.lineStarts.push_back(static_cast<double>(inLine ? lineStart : basebandAt) /
                                    kWorkingRate);
      }
      if (newline != std::string::npos) {
        inLine = false;
        coherence.startLine();
      }
      begin = end;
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
    while (mixer.waitingHops() > 0)
      mixOldestHop();
    takeCalibrated(calibrator.flush());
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

CwDecoder::CwDecoder(int sampleRate, const CwSettings &settings) {
  if (!isSupportedSampleRate(sampleRate)) {
    throw std::invalid_argument("sample rate " + std::to_string(sampleRate) + " Hz is outside " +
                                std::to_string(kMinSampleRate) + "-" +
                                std::to_string(kMaxSampleRate) + " Hz");
  }
  state_ = std::make_unique<State>(sampleRate, settings);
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

std::string_view CwDecoder::tentative() const {
  // The start of a line the gate holds back is shown too: it is decided,
  // but not yet known to be Morse.
  const std::string_view held = state_->gate.held();
  if (held.empty())
    return state_->lattice.tentative();
  state_->shown.assign(held);
  state_->shown += state_->lattice.tentative();
  return state_->shown;
}

CwEstimates CwDecoder::estimates() const { return state_->estimates(); }

ToneSpectrum CwDecoder::spectrum() const { return state_->toneFinder.spectrum(); }

} // namespace quendal::cw
