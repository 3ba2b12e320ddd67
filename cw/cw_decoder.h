#pragma once

// Streaming decoder of the beacon's Morse (CW) audio: blocks of samples go in,
// text lines come out, as an operator copying by ear would type them.
//
// Nothing about the signal needs to be known. The road of a block of samples,
// stage after stage (the rates are in cw/working_rate.h):
//  1. clicks, and samples that are not numbers, become 0 (cw/click_blanker);
//  2. any rate from kMinSampleRate to kMaxSampleRate becomes the 8000 Hz
//     working rate (liquid-dsp and libsamplerate, cw/resampler);
//  3. FFT spectra (FFTW) find the tone between 200 and 3000 Hz by its keying
//     (not a steady carrier) and follow it through Doppler sweeps and the
//     operator's retuning, or tell that it was lost (cw/tone_finder); the
//     audio is mixed half a second later (a signal of -5 dB or more sent
//     faster than 20 WPM: as many dits later as at 20 WPM), at the frequency
//     the peaks on both sides of each moment give (a retune found later than
//     that, once a null lifts, is mixed again while its baseband waits to be
//     framed; cw/tone_mixer);
//  4. the tone, and for the noise level two bands beside it (300 Hz to either
//     side, or further off where a carrier or the band's edge is), are mixed
//     down, low-pass filtered and decimated to 500 Hz, the tone's phase kept
//     across a retune inside a mark (liquid-dsp, cw/baseband); a steady
//     carrier near the tone is notched out of its channel (cw/carrier_notch);
//  5. the lengths of marks and gaps give the dit length (5 to 55 WPM), kept
//     up to date as the speed changes, also from one line to the next, and
//     how far characters are spaced out (cw/speed_estimator);
//  6. the baseband is cut into frames of a quarter dit a second later
//     (twelve dits, 0.3 to 0.7 s, for a clear signal past a line's first two
//     seconds), once the speed it was sent at is known (cw/frame_cutter);
//     once a clear signal has been quiet for as long as a line's end, what
//     waits is cut and scored at once; once the mean power over a weak
//     signal's silence tells it, its line is ended from copies of this stage
//     and the next (cw/line_end_detector);
//  7. each frame is weighed against the noise level and the mark level of
//     the frames around it (cw/frame_scorer, with the key-down and key-up
//     likelihoods of cw/mark_likelihood), saying where the level moves or
//     dipped (deep in an antenna's null); a weak frame also gets the tone's
//     phase as the frames around it tell it (cw/phase_reference), so that
//     marks add up across elements;
//  8. the most likely marks, gaps and characters behind those frames, each
//     character weighed against the beacon's line layout (cw/beacon_layout),
//     decided a character or two later, each with whether it was doubtful
//     (text nearly as likely had another character there), and the likeliest
//     reading of what is not decided yet (cw/morse_lattice); a line is
//     written once its first characters, and the phase its frames hold,
//     say that Morse was sent (cw/line_gate, cw/line_coherence);
//  9. the levels of the key-down frames give the SNR reported
//     (cw/snr_meter).
// The noise and mark levels the stages measure are defined in
// cw/signal_levels.h.
//
// Memory does not grow with the length of the input. Text comes out about
// two seconds after it was sent (a clear signal sent faster than 20 WPM
// sooner; a line end well under a second after its silence was long
// enough): the speed and the levels are measured on both sides of each
// moment, and a line ends only after 20 dit lengths of silence (longer with
// characters spaced out).
// Far below the noise a character may wait longer, until the beacon's line
// layout has told two readings apart; tentative() shows the likeliest
// reading before.
//
// One decoder serves one recording or one live input, on one thread at a
// time; several decoders may run on different threads.

#include "cw/cw_settings.h"
#include "cw/tone_finder.h"
#include "cw/working_rate.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::cw {

inline constexpr int kMinSampleRate = kWorkingRate;
inline constexpr int kMaxSampleRate = 192000;

constexpr bool isSupportedSampleRate(int rate) {
  return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

// What the decoder currently believes about the signal.
struct CwEstimates {
  bool toneFound = false;
  bool toneLost = false;     // found once, lost since (gone silent or out of the band)
  double toneHz = 0;         // 0 until a tone is found
  double wordsPerMinute = 0; // PARIS words (a dit is 1.2 / WPM seconds); 0 until known
  double snrDb = 0;          // key-down power against the noise in 2500 Hz; 0 until known
  bool operator==(const CwEstimates &) const = default;
};

// Text decided since the last take: characters (A-Z, 0-9, ':', and '*' for an
// element pattern that is no character), ' ' for a word gap and '\n' for a
// line end. `lineEnds` has one entry per '\n' in `text`, in order: the
// estimates when that line was decided.
struct CwToneEvent {
  enum class Kind { Retuned, Lost, LeftBand };
  Kind kind;
  double seconds; // of input (at the working rate) when it was noticed
  double toneHz;  // where the tone went (Retuned) or where it was last
  bool operator==(const CwToneEvent &) const = default;
};

struct CwOutput {
  std::string text;
  // The offsets in `text` of the characters the decoder was unsure of: text
  // that was nearly as likely had something else there. Ascending.
  std::vector<std::size_t> doubtful;
  std::vector<CwEstimates> lineEnds;
  // One per '\n' in `text`, in order: where in the input that line began, in
  // seconds from the first sample: the rise of the signal after the silence
  // before the line (the line's first mark, for a clear signal), to within
  // a dit or two. Far below the noise a rise of the noise in that silence
  // may date it up to the silence's length early; a line decided before the
  // speed was known (the first of a recording) is dated where the speed
  // became known, a few characters in.
  std::vector<double> lineStarts;
  // What happened to the followed tone, in order.
  std::vector<CwToneEvent> toneEvents;
};

// Writes '*' over the doubtful characters of `output.text` that are
// letters, digits or ':', so that a guess is never taken for copy; a doubtful
// space or line end stays, and so does the layout of the lines.
void starDoubtful(CwOutput &output);

class CwDecoder {
public:
  // `sampleRate` must satisfy isSupportedSampleRate; any other rate throws
  // std::invalid_argument. `settings`: the stages' tunings (the defaults are
  // those the quality table was measured with).
  explicit CwDecoder(int sampleRate, const CwSettings &settings = {});
  ~CwDecoder();
  CwDecoder(CwDecoder &&) noexcept;
  CwDecoder &operator=(CwDecoder &&) noexcept;

  // Feeds the next samples of a mono signal, nominally in -1..1; blocks may
  // have any size, including 0. Samples that are not finite count as 0, and
  // so do clicks: samples beyond ten times the recent RMS.
  void feed(std::span<const float> samples);

  // The input has ended: decides all that is pending; the last line ends with
  // '\n'. Samples fed afterwards are ignored.
  void finish();

  // The text decided since the last call (see CwOutput).
  CwOutput take();

  // What the decoder reads so far after all the text it decided (taken or
  // not): the copy as it comes, up to a few seconds before it is decided
  // below the noise. It may still change, characters may come and go, and
  // it never counts as decided: for showing, not for keeping. Valid until
  // the next feed(), finish() or tentative().
  std::string_view tentative() const;

  CwEstimates estimates() const;

  // The spectrum the decoder finds and follows the tone in (cw/tone_finder),
  // as of the latest hop of 32 ms: for a waterfall that shows what the
  // decoder hears. Valid until the next feed() or finish().
  ToneSpectrum spectrum() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace quendal::cw
