#pragma once

// Turns frames of the tone's baseband into the evidence MorseLattice takes:
// the frame in units of the noise, weighted by the amplitude a mark would
// have, with levels measured around each frame.
//
// - Noise level N: the noise references' frame energy over the longest
//   window, from its median so that a click does not raise it. A frame whose
//   references hear a burst far above it (a click, or the noise a
//   receiver's AGC lets up between marks) is weighed against the burst.
// - Mark level S: the maximum-likelihood fit of frame energies to a mixture
//   of key-down and key-up frames, so it rests on power above the noise floor
//   and not on earlier decisions, which would fail with the signal in a fade.
//   It is fitted over windows reaching FrameScorerSettings' windows[i]
//   frames back and as far forward, up to its lookahead frames (by default
//   ten dits: the text waits no longer for its levels); the longest fit that agrees with all
//   shorter ones within their own scatter is used (a steady signal: the longer the more precise),
//   down to the shortest (a fade). Windows of under ten dits count only where their few frames
//   measure the level precisely: a strong signal in a fast fade (a tumbling satellite's antenna
//   nulls). A window without a clear signal (a pause between lines) keeps the last level found.
// - Fallen level: where even those lag behind a fall (deep in a null, where
//   too few frames show the key to fit), the strongest short run of frames
//   within two dits gives the level: where no run within three and a half
//   dits comes near the fitted level, while runs within ten dits on both
//   sides still stand clear of the noise.
// - Phase: for a weak frame, the prior on the tone's phase that the frames
//   around it give (cw/phase_reference.h).
// A frame is scored once `lookahead` later frames are in.
//
// These levels (cw/signal_levels.h) are its own, not the speed estimator's:
// the lattice needs them in frames and measured on both sides of each frame.

#include "cw/morse_lattice.h"
#include "cw/phase_reference.h"

#include <array>
#include <complex>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace quendal::cw {

// How many windows the level is fitted over: a size, not a tuning.
inline constexpr std::size_t kScoreWindowCount = 7;
// The defaults of FrameScorerSettings' windows and look-ahead.
inline constexpr std::array<int, kScoreWindowCount> kScoreWindows{8, 16, 24, 40, 80, 160, 320};
inline constexpr int kLongScoreWindow = kScoreWindows.back();
inline constexpr int kScoreLookahead = 40;

struct ToneFrame {
  std::complex<double> tone; // the tone's baseband summed over the frame
  double noiseEnergy;        // |the same for the noise references|^2, averaged
  double samples;            // baseband samples in the frame (fractional)
  double end = 0;            // where it ends: baseband samples from the start
};

// What MorseLattice::pushFrame takes for one frame.
struct FrameEvidence {
  std::complex<double> matched;
  double markPower;
  // Whether the level changes faster than its long windows follow (a fade, an
  // antenna's null): a mark may then be weaker than markPower says.
  bool levelMoving = false;
  // The prior on the tone's phase in the frame that the frames around it
  // give (cw/phase_reference.h), in the phase of `matched`; 0 for none.
  std::complex<double> phaseHint;
  // Whether a short window finds the level far below the long ones' while
  // the signal is strong, though too few of its frames show the key to
  // measure it (deep in an antenna's null): a mark may then be much weaker.
  bool levelDipped = false;
  // The frame's place: where it ends and how long it is (ToneFrame).
  double end = 0;
  double samples = 0;
};

// The scorer's tunings (the defaults are the decoder's). Levels are of a
// frame's energy against the noise's.
struct FrameScorerSettings {
  // The level is fitted over windows reaching this many frames back and as
  // far forward (shortest first), of those that are in: a frame is scored
  // once `lookahead` later frames are in.
  std::array<int, kScoreWindowCount> windows = kScoreWindows;
  std::size_t lookahead = kScoreLookahead;
  // Above edgeCutLevel times the noise, frames with less than edgeShare of
  // the level are left out of its fit (far above the noise, a frame holding
  // only the edge of a mark is still surely key-down, and would pull the
  // level down).
  double edgeCutLevel = 30.0;
  double edgeShare = 0.25;
  // A longer fit is used while it lies within this many of each shorter
  // fit's expected relative spreads. (The EM fit scatters about twice the
  // spread of a plain mean of key-down frames, so this is about 1.5 of its
  // real scatter: a wider margin lets long windows smear fades, a narrower
  // one leaves steady weak signals with the noisier short fits.)
  double agreement = 3.0;
  // Windows shorter than steadyWindow frames count only when their level's
  // expected relative scatter is below fastWindowSpread.
  int steadyWindow = 40;
  double fastWindowSpread = 0.3;
  // A level this far (natural log) from the longest window's moves faster
  // than the long windows follow: 2 dB.
  double movingRatio = 0.46;
  // The phase reference is given for frames whose key-down energy is less
  // than this many times the noise (5 dB): there a block's phase is
  // uncertain and the frames around tell it; above, a dit is clear alone,
  // and a reference through a fast Doppler sweep or a retune would only put
  // the blocks' own phase wrong.
  double phaseHintLevel = 3.0;
  // Only a signal this strong (12 dB per frame) is taken to have dipped
  // where a short window finds its level far lower: weaker, a short
  // window's few frames scatter too much to tell.
  double dipLevel = 15.0;
  // A frame whose references hear this many times the noise (which noise
  // alone does in 1 frame of 500,000) holds a burst (a click, noise let up by a
  // receiver's AGC): it is weighed against the references' energy.
  double burstRatio = 8.0;
  // The same for the mean over the frames within nearNoiseFrames of a frame,
  // from nearNoiseRatio times the noise (which noise alone reaches in about
  // 1 frame of 10,000).
  std::size_t nearNoiseFrames = 4;
  double nearNoiseRatio = 2.0;
  // The prior log odds of key down in a frame (a share of 0.4).
  double keyDownLogOdds = -0.405;
  // The level fits reach over several dits and lag behind a fast fall of
  // the level (an antenna's null, a deep fade). Where no run of runFrames
  // frames within wideFrames of a frame (three and a half dits: every frame
  // of a steady signal's word gap is nearer a mark) holds fallenShare of
  // the level (0.7 dB below it), while runs on both sides within
  // sidesFrames (ten dits) stand clearly above the noise (runClearRatio, and
  // deepestShare of the level: not a pause between lines), the level has
  // fallen there, and the mark level is that of the strongest run within
  // nearFrames (two dits); the noise's when none holds a mark there, and
  // then the frame tells little either way.
  std::size_t runFrames = 3;
  std::size_t wideFrames = 7 * kFramesPerDit / 2;
  std::size_t sidesFrames = kScoreLookahead;
  std::size_t nearFrames = 2 * kFramesPerDit;
  double fallenShare = 0.85;
  double runClearRatio = 4.0;
  double deepestShare = 0.01;
  // A window is fitted again after this share of its length, in frames per
  // window.
  int framesPerFit = 20;
  // The phase reference of weak frames (cw/phase_reference.h).
  PhaseSettings phase;
  bool operator==(const FrameScorerSettings &) const = default;
};

class FrameScorer {
public:
  explicit FrameScorer(const FrameScorerSettings &settings = {})
      : settings_(settings), phase_(settings.phase) {}

  // Adds the next frame and appends the evidence of the frames that became
  // ready (at most one) to `ready`.
  void push(const ToneFrame &frame, std::vector<FrameEvidence> &ready);

  // The input has ended: scores the frames still waiting.
  void flush(std::vector<FrameEvidence> &ready);
  // Scores the frames that wait for later ones now, and goes on as before
  // (a silence has come: what waits is known well enough).
  void scoreWaiting(std::vector<FrameEvidence> &ready);

  // The last frame scored: its energy and the levels it was scored with, as
  // energies of that frame.
  struct Levels {
    double energy;
    double mark;
    double noise;
    double samples;
  };
  // Levels of the last frame scored; nothing before a signal was seen.
  std::optional<Levels> lastLevels() const;

private:
  // A fit of the mark level over the frames [first, last] of window_.
  struct LevelFit {
    double level = 0; // per sample squared (S / samples^2); 0 before any signal
    double share = 0.4;
    double spread = 1; // expected relative scatter of level
  };
  void scoreNext(std::vector<FrameEvidence> &ready);
  double markProbability(const ToneFrame &frame) const;
  // Whether the level has fallen around `frame` of window_ far below
  // `mark`, the fits' level (FrameScorerSettings::fallenShare).
  bool levelFellAround(std::size_t frame, double mark, double noise) const;
  // The mean energy of the strongest run of kRunFrames frames within
  // [first, end) of window_; 0 when none fits.
  double strongestRun(std::size_t first, std::size_t end) const;
  void fit(LevelFit &fit, std::size_t first, std::size_t last, double noise);

  FrameScorerSettings settings_;
  std::deque<ToneFrame> window_; // frames from (next to score - the longest window) on
  PhaseReference phase_;         // the same frames
  std::size_t next_ = 0;         // index of the next frame to score in window_
  std::array<LevelFit, kScoreWindowCount> fits_;
  std::int64_t scored_ = 0;
  std::vector<double> energies_; // scratch for medians and percentiles
  double noise_ = 0;
  double heldLevel_ = 0; // the level used for the last frame, per sample squared
  Levels last_{};
};

} // namespace quendal::cw
