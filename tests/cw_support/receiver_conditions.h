#pragma once

// Audio as real receivers deliver it, for measuring the Morse decoder away
// from the synthetic signal it was tuned on (tests/cw_support/cw_signal.h).
// This is a second generator, kept apart from the first on purpose: its own
// keying, its own Morse table, its own oscillator, with filters and noise
// from liquid-dsp. Each impairment is a function of its own; a case of the
// benchmark (bench/cw_receiver_quality.cpp) strings them together the way a
// receiver's chain does: the keyed tone (and whatever else is on the band),
// noise, the receiver's filter, its AGC, its limiter.
//
// Levels: a tone of amplitude A has the key-down power A^2 / 2; an SNR is
// that against the noise power in 2500 Hz (as the quality table counts it),
// measured before the receiver's filter, so that a narrow CW filter does not
// change the SNR a case is said to have.

#include <complex>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::testing::receiver {

// The rate every case is made at: the one multimon-ng's Morse demodulator
// takes raw samples at, so that both decoders hear the same samples.
inline constexpr int kSampleRate = 22050;

// ---------------------------------------------------------------- keying

// How the key is worked. Lengths are in dits of `wordsPerMinute` (a dit is
// 1.2 / WPM seconds).
struct KeyStyle {
  double wordsPerMinute = 20;
  double dahDits = 3;         // a dah; 2.5 to 4 are met on the air
  double scatter = 0;         // hand keying: each mark and gap times 1 + N(0, scatter), clamped
  bool bug = false;           // a semi-automatic key: dits and their gaps exact, dahs by hand
  double bugDahDits = 4;      // with `bug`: the dahs' mean length
  double edgeSeconds = 0.005; // each edge a raised cosine this long, centred on the key's change
  double lineGapDits = 40;    // silence after each line
  double leadSeconds = 1;     // key up before the first mark
  double tailSeconds = 1;     // key up after the last line's gap
};

// The Morse elements of `character` ('.' and '-'), or an empty view for a
// character without one. Letters in either case, digits, ':' and a few marks
// other stations send ('/', '?', '=', ',', '.').
std::string_view morseOf(char character);

// The key's state sample by sample (0 up, 1 down, soft edges in between)
// for `text`: characters as Morse, ' ' a word gap of 7 dits, '\n' the line
// gap. The random parts (scatter, a bug's dahs) come from `seed`.
std::vector<float> keyEnvelope(std::string_view text, const KeyStyle &style, int sampleRate,
                               std::uint64_t seed);

// ---------------------------------------------------------------- tone

// The tone's frequency in Hz at a time in seconds from the start.
using FrequencyTrack = std::function<double(double seconds)>;

FrequencyTrack steadyTone(double hz);

// A Doppler shift the operator does not follow: `hz` at the start, moving by
// `hzPerSecond`, turning back at `lowHz` and `highHz` (so that a long case
// stays in the passband at the same rate).
FrequencyTrack dopplerRamp(double hz, double hzPerSecond, double lowHz, double highHz);

// A hand on the tuning knob: at random moments (on average every
// `meanSecondsBetweenTurns`) the pitch moves by a step drawn from
// N(0, stepHz), over a fifth of a second, kept within `lowHz`..`highHz`;
// `durationSeconds` is how long the track must reach.
FrequencyTrack tuningKnob(double hz, double stepHz, double meanSecondsBetweenTurns, double lowHz,
                          double highHz, double durationSeconds, std::uint64_t seed);

// The keyed tone: envelope times amplitude times cos of the phase the track
// gives, times a complex gain where one is given (fading: its magnitude
// scales the tone, its angle turns its phase), sample by sample.
std::vector<float> keyedTone(std::span<const float> envelope, const FrequencyTrack &track,
                             double amplitude, int sampleRate,
                             std::span<const std::complex<float>> gain = {});

// ---------------------------------------------------------------- fading

// Rayleigh fading: a complex Gaussian process of mean power 1 whose
// autocorrelation has fallen to a half after `coherenceSeconds` (complex
// white noise through a Butterworth low-pass, liquid-dsp), `count` samples.
std::vector<std::complex<float>> rayleighFading(std::size_t count, int sampleRate,
                                                double coherenceSeconds, std::uint64_t seed);

// A spinning antenna: the level follows |cos| of the turn, one turn every
// `turnSeconds` (two nulls a turn), from the phase `startTurn` (0..1).
std::vector<std::complex<float>> spinFading(std::size_t count, int sampleRate, double turnSeconds,
                                            double startTurn);

// ---------------------------------------------------------------- noise

// Adds white Gaussian noise to `audio` whose power in 2500 Hz is `tonePower`
// (A^2 / 2 of the tone) over `snrDb`.
void addWhiteNoise(std::span<float> audio, double tonePower, double snrDb, int sampleRate,
                   std::uint64_t seed);

// The same noise, but sloping: its density falls by `slopeDb` from 300 to
// 2700 Hz (a first-order low-pass), and it has the density of the white
// noise above at `atHz`.
void addSlopingNoise(std::span<float> audio, double tonePower, double snrDb, double slopeDb,
                     double atHz, int sampleRate, std::uint64_t seed);

// Impulse noise: clicks at random moments (`perSecond` on average), each a
// pulse of a fraction of a millisecond with a random sign and a peak drawn
// between `minPeak` and `maxPeak`.
void addClicks(std::span<float> audio, double perSecond, double minPeak, double maxPeak,
               int sampleRate, std::uint64_t seed);

// The receiver's limiter: clips every sample to +-`times` the RMS of
// `audio` as it was before (clicks that stand out are cut down to this).
// `rms` is that RMS, measured before the clicks went in.
void clipTo(std::span<float> audio, double rms, double times);

double rmsOf(std::span<const float> audio);

// ---------------------------------------------------------------- receiver

// An SSB receiver's passband, 300-2700 Hz, a Chebyshev type I band-pass of
// order 6 with `rippleDb` of ripple across it (liquid-dsp).
void ssbFilter(std::span<float> audio, double rippleDb, int sampleRate);

// A CW filter: a Butterworth band-pass of `order` (liquid-dsp), `widthHz`
// wide between its -3 dB points, centred on `centreHz`.
void cwFilter(std::span<float> audio, double centreHz, double widthHz, int order, int sampleRate);

// A receiver's AGC after its filter: the level follows the peaks of the audio
// with `attackSeconds` as they rise, holds for `hangSeconds` and falls with
// `releaseSeconds`; the gain brings the level to `target`, at most
// `maxGainDb`. (liquid-dsp's AGC has one time constant, not these three.)
struct AgcSettings {
  double attackSeconds = 0.002;
  double releaseSeconds = 0.5;
  double hangSeconds = 0;
  double target = 0.3;
  double maxGainDb = 60;
};
void agc(std::span<float> audio, const AgcSettings &settings, int sampleRate);

// ---------------------------------------------------------------- other sounds

// Text another station keys: calls, reports, names, in an ordinary QSO's
// shape, drawn from `seed`, at least `characters` long.
std::string otherStationText(std::size_t characters, std::uint64_t seed);

// Speech-like audio without Morse: voiced syllables (a glottal pulse train
// with intonation through three formant resonators that move from vowel to
// vowel), unvoiced noise bursts for consonants, pauses between words and
// phrases. Peak about 1, `count` samples.
std::vector<float> babble(std::size_t count, int sampleRate, std::uint64_t seed);

// Words for a speech synthesiser (espeak-ng, where installed), drawn from
// `seed`.
std::string spokenText(int words, std::uint64_t seed);

// A number drawn uniformly from `low`..`high`.
double drawBetween(std::mt19937_64 &random, double low, double high);

} // namespace quendal::testing::receiver
