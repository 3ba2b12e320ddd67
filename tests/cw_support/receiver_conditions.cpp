/*
 * Supplies the building blocks that makeCase strings together. A Morse keyer turns text into a
 * smoothed 0-to-1 envelope, and pitch tracks and a tone generator turn that envelope into a
 * carrier, with optional complex fading gains. In-place impairments act on a sample buffer: white
 * and sloping noise, clicks, a limiter, SSB and CW band-pass filters built with liquid-dsp, and an
 * AGC. Each random part takes a 64-bit seed and builds its own generators from it, so its output
 * is fixed by its arguments. Text for a second station and for speech, and a babble model of a
 * voice, supply the material for the QRM and speech families.
 */
#include "tests/cw_support/receiver_conditions.h"

#include "tests/cw_support/random_numbers.h"

// liquid-dsp's C header takes std::complex for its complex types when
// <complex> comes first.
#include <complex>
#include <liquid/liquid.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace quendal::testing::receiver {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// The Morse code, written out here again rather than taken from the decoder,
// so that a slip in the decoder's table shows as errors.
struct Code {
  char character;
  std::string_view elements;
};
// 41 characters: letters, digits and five signs; morseOf upper-cases its input first, so lower
// case keys the same.
constexpr std::array<Code, 41> kCodes{{
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},  {'D', "-.."},    {'E', "."},
    {'F', "..-."},   {'G', "--."},    {'H', "...."},  {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},    {'N', "-."},     {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},   {'S', "..."},    {'T', "-"},
    {'U', "..-"},    {'V', "...-"},   {'W', ".--"},   {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},   {'0', "-----"},  {'1', ".----"}, {'2', "..---"},  {'3', "...--"},
    {'4', "....-"},  {'5', "....."},  {'6', "-...."}, {'7', "--..."},  {'8', "---.."},
    {'9', "----."},  {':', "---..."}, {'/', "-..-."}, {'?', "..--.."}, {'=', "-...-"},
    {',', "--..--"},
}};

// A raised-cosine step from 0 at u = 0 to 1 at u = 1.
double smoothStep(double u) {
  // Half a cosine period: 0.25 maps to about 0.146 and 0.5 to 0.5; values outside 0..1 clamp, so
  // callers may pass any u.
  if (u <= 0)
    return 0;
  if (u >= 1)
    return 1;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * u);
}

// 1 + N(0, scatter), kept between 0.35 and 2 (a hand never keys a mark away).
double handFactor(GaussianNoise &noise, double scatter) {
  // A scatter of 0 returns 1 without drawing, so an unscattered keyer consumes nothing from the
  // hand's noise.
  if (scatter <= 0)
    return 1;
  return std::clamp(1 + scatter * noise.next(), 0.35, 2.0);
}

// Runs `audio` through a liquid-dsp IIR filter, in place.
void runFilter(iirfilt_rrrf filter, std::span<float> audio) {
  // Works in blocks so each count fits the unsigned the call takes, then destroys the filter: the
  // filter passed in belongs to this function and must not be used again.
  constexpr std::size_t kBlock = 4096;
  for (std::size_t at = 0; at < audio.size(); at += kBlock) {
    const auto n = static_cast<unsigned>(std::min(kBlock, audio.size() - at));
    iirfilt_rrrf_execute_block(filter, audio.data() + at, n, audio.data() + at);
  }
  iirfilt_rrrf_destroy(filter);
}

// A liquid-dsp band-pass between the edges `lowHz` and `highHz`: liquid-dsp
// takes the lower edge and the centre of the low-pass to band-pass
// transformation, where cos(centre) = cos((high + low) / 2) / cos((high - low) / 2).
iirfilt_rrrf bandPass(liquid_iirdes_filtertype type, int order, double lowHz, double highHz,
                      double rippleDb, int sampleRate) {
  // Edges become angles in radians per sample; the low edge is passed as a fraction of the rate,
  // the centre is converted back to one, and the stopband is set to 60 dB.
  const double low = kTwoPi * lowHz / sampleRate;
  const double high = kTwoPi * highHz / sampleRate;
  const double centre = std::acos(std::cos((high + low) / 2) / std::cos((high - low) / 2));
  return iirfilt_rrrf_create_prototype(
      type, LIQUID_IIRDES_BANDPASS, LIQUID_IIRDES_SOS, static_cast<unsigned>(order),
      static_cast<float>(lowHz / sampleRate), static_cast<float>(centre / kTwoPi),
      static_cast<float>(rippleDb), 60.0f);
}

} // namespace

double drawBetween(std::mt19937_64 &random, double low, double high) {
  // Linear in the generator's uniform draw; equal low and high return low.
  return low + (high - low) * uniform01(random);
}

std::string_view morseOf(char character) {
  // A character not in the table, such as a space or a line end, gives an empty view, and
  // keyEnvelope skips it.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  for (const Code &code : kCodes) {
    if (code.character == upper)
      return code.elements;
  }
  return {};
}

std::vector<float> keyEnvelope(std::string_view text, const KeyStyle &style, int sampleRate,
                               std::uint64_t seed) {
  // A dit lasts 1.2 / WPM seconds, 60 ms at 20 WPM. The changes are pushed in pairs, key-down then
  // key-up, so the list always has an even count.
  const double dit = 1.2 / style.wordsPerMinute;
  GaussianNoise hand(seed);
  // The moments the key goes down and up, in turn.
  std::vector<double> changes;
  // The first mark starts after leadSeconds with no gap, since a gap is only added once changes is
  // not empty.
  double now = style.leadSeconds;
  double pendingGap = 0; // key up still owed before the next mark, in dits
  bool pendingByHand = false;
  for (const char character : text) {
    if (character == '\n') {
      // A line end replaces any owed gap with the line gap, and a bug times it exactly.
      pendingGap = style.lineGapDits;
      pendingByHand = false;
      continue;
    }
    if (character == ' ') {
      // A space raises the owed gap to at least 7 dits; runs of spaces do not add up.
      pendingGap = std::max(pendingGap, 7.0);
      continue;
    }
    const std::string_view elements = morseOf(character);
    if (elements.empty())
      continue;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (!changes.empty()) {
        // Inside a character a bug times the gap; a hand times the others.
        const bool timedByHand = pendingByHand || !style.bug;
        now += pendingGap * dit * (timedByHand ? handFactor(hand, style.scatter) : 1.0);
      }
      // Example: ET at 20 WPM with no lead, no scatter and dahs of 3 dits has the key down 0-0.06
      // s and 0.24-0.42 s.
      changes.push_back(now);
      const bool dah = elements[i] == '-';
      double length = 1;
      if (dah)
        length = style.bug ? style.bugDahDits : style.dahDits;
      const bool markByHand = !style.bug || dah;
      now += length * dit * (markByHand ? handFactor(hand, style.scatter) : 1.0);
      changes.push_back(now);
      pendingGap = 1;
      pendingByHand = false;
    }
    // After a character 3 dits are owed, timed by hand; a following space or line end raises or
    // replaces them.
    pendingGap = 3;
    pendingByHand = true;
  }
  // The last mark is followed by at least a line gap of key-up, then the tail.
  if (pendingGap < style.lineGapDits && !changes.empty())
    pendingGap = style.lineGapDits;
  now += pendingGap * dit + style.tailSeconds;

  const auto total = static_cast<std::size_t>(std::ceil(now * sampleRate));
  std::vector<float> envelope(total, 0.0f);
  // The hard keying, then each change softened: the sum over the changes of
  // (smooth step - hard step) is the hard keying smoothed by a raised-cosine
  // kernel, however close the changes lie.
  for (std::size_t c = 0; c + 1 < changes.size(); c += 2) {
    // The hard keying first: samples from the rounded down-time to the rounded up-time are set to
    // 1, both clipped to the buffer.
    const auto from = static_cast<std::size_t>(std::llround(changes[c] * sampleRate));
    const auto to =
        std::min(total, static_cast<std::size_t>(std::llround(changes[c + 1] * sampleRate)));
    std::fill(envelope.begin() + static_cast<std::ptrdiff_t>(std::min(from, total)),
              envelope.begin() + static_cast<std::ptrdiff_t>(to), 1.0f);
  }
  const double edge = style.edgeSeconds;
  if (edge > 0) {
    for (std::size_t c = 0; c < changes.size(); ++c) {
      // Even entries are key-down and add a rising correction, odd ones key-up and subtract one;
      // each runs over edgeSeconds centred on its change and is zero outside it.
      const double sign = c % 2 == 0 ? 1.0 : -1.0;
      const auto at = std::llround(changes[c] * sampleRate);
      const auto first =
          std::max<std::int64_t>(0, std::llround((changes[c] - edge / 2) * sampleRate));
      const auto last = std::min<std::int64_t>(static_cast<std::int64_t>(total) - 1,
                                               std::llround((changes[c] + edge / 2) * sampleRate));
      for (std::int64_t n = first; n <= last; ++n) {
        const double u = (static_cast<double>(n) / sampleRate - changes[c]) / edge + 0.5;
        const double hard = n >= at ? 1.0 : 0.0;
        envelope[static_cast<std::size_t>(n)] += static_cast<float>(sign * (smoothStep(u) - hard));
      }
    }
    // Changes closer than an edge make the corrections overlap, so the sum is clamped to 0..1.
    for (float &value : envelope)
      value = std::clamp(value, 0.0f, 1.0f);
  }
  return envelope;
}

FrequencyTrack steadyTone(double hz) {
  return [hz](double) { return hz; };
}

FrequencyTrack dopplerRamp(double hz, double hzPerSecond, double lowHz, double highHz) {
  // fmod takes the straight ramp modulo one round trip of twice the span, a negative remainder is
  // moved up by one trip, and the second half of the trip is mirrored; a start pitch outside the
  // band is reflected into it.
  return [=](double seconds) {
    // Unfolded, the ramp goes on; folded into low..high it turns at the edges.
    const double span = highHz - lowHz;
    const double unfolded = std::fmod(hz - lowHz + hzPerSecond * seconds, 2 * span);
    const double folded = unfolded < 0 ? unfolded + 2 * span : unfolded;
    return lowHz + (folded <= span ? folded : 2 * span - folded);
  };
}

FrequencyTrack tuningKnob(double hz, double stepHz, double meanSecondsBetweenTurns, double lowHz,
                          double highHz, double durationSeconds, std::uint64_t seed) {
  struct Turn {
    double start;
    double from;
    double to;
  };
  constexpr double kTurnSeconds = 0.2;
  std::mt19937_64 random(seed);
  // Seeded with the seed XORed with a fixed constant, so the step sizes and the turn times come
  // from separate streams.
  GaussianNoise steps(seed ^ 0x5bd1e995u);
  // Held in a shared pointer so every copy of the returned track reads the one list.
  auto turns = std::make_shared<std::vector<Turn>>();
  double pitch = hz;
  for (double t = 0;;) {
    // Gaps between turns are exponential with mean meanSecondsBetweenTurns, and no turn starts
    // past the duration. Each step is Gaussian with standard deviation stepHz, and the new pitch
    // is clamped to lowHz..highHz.
    t += -std::log(1 - uniform01(random)) * meanSecondsBetweenTurns;
    if (t > durationSeconds)
      break;
    const double next = std::clamp(pitch + stepHz * steps.next(), lowHz, highHz);
    turns->push_back({t, pitch, next});
    pitch = next;
  }
  return [turns, hz](double seconds) {
    // upper_bound finds the first turn starting after the time; the one before it is the latest
    // begun, gliding from its old to its new pitch over 0.2 s and then holding. Before the first
    // turn the pitch is hz.
    auto after = std::upper_bound(turns->begin(), turns->end(), seconds,
                                  [](double s, const Turn &turn) { return s < turn.start; });
    if (after == turns->begin())
      return hz;
    const Turn &turn = *(after - 1);
    return turn.from + (turn.to - turn.from) * smoothStep((seconds - turn.start) / kTurnSeconds);
  };
}

std::vector<float> keyedTone(std::span<const float> envelope, const FrequencyTrack &track,
                             double amplitude, int sampleRate,
                             std::span<const std::complex<float>> gain) {
  // An empty gain means no fading; a non-empty one must cover every envelope sample.
  if (!gain.empty() && gain.size() < envelope.size())
    throw std::invalid_argument("keyedTone: the gain is shorter than the envelope");
  std::vector<float> out(envelope.size());
  double phase = 0;
  for (std::size_t n = 0; n < envelope.size(); ++n) {
    const double seconds = static_cast<double>(n) / sampleRate;
    double value = std::cos(phase);
    if (!gain.empty())
      value = gain[n].real() * std::cos(phase) - gain[n].imag() * std::sin(phase);
    out[n] = static_cast<float>(amplitude * envelope[n] * value);
    // The phase advances by the track's pitch at each sample's time, so a change of pitch never
    // makes the phase jump; one subtraction of 2 pi keeps it small over long cases.
    phase += kTwoPi * track(seconds) / sampleRate;
    if (phase > kTwoPi)
      phase -= kTwoPi;
  }
  return out;
}

std::vector<std::complex<float>> rayleighFading(std::size_t count, int sampleRate,
                                                double coherenceSeconds, std::uint64_t seed) {
  // The process is made at 100 Hz and drawn out to the audio rate. A
  // fourth-order Butterworth low-pass at 0.29 / coherenceSeconds gives an
  // autocorrelation of one half at that lag (measured in
  // receiver_conditions_test).
  constexpr double kRate = 100;
  // The cutoff as a fraction of the 100 Hz rate: a 1 s coherence gives 0.29 Hz, or 0.0029.
  const double cutoff = 0.29 / coherenceSeconds / kRate;
  iirfilt_crcf filter =
      iirfilt_crcf_create_prototype(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_LOWPASS, LIQUID_IIRDES_SOS,
                                    4, static_cast<float>(cutoff), 0.0f, 1.0f, 60.0f);
  // The power gain of the filter, from its impulse response, so that the
  // process has mean power 1 however short the case.
  double powerGain = 0;
  // 200000 samples of the impulse response sum to the filter's power gain.
  for (int n = 0; n < 200000; ++n) {
    std::complex<float> y;
    iirfilt_crcf_execute(filter, n == 0 ? std::complex<float>(1, 0) : std::complex<float>(0, 0),
                         &y);
    powerGain += std::norm(y);
  }
  // The reset clears what the impulse left in the filter before the noise goes in.
  iirfilt_crcf_reset(filter);
  GaussianNoise noise(seed);
  const double scale = 1 / std::sqrt(2 * powerGain); // white noise of power 2, made 1
  // The first samples are dropped while the filter settles: 20 coherence times plus 100 samples,
  // 2100 at 1 s.
  const auto warmUp = static_cast<int>(20 * coherenceSeconds * kRate) + 100;
  // One slow sample per rate / 100 audio samples, plus 2 so the interpolation's next index always
  // exists.
  const std::size_t slowCount = static_cast<std::size_t>(count / (sampleRate / kRate)) + 2;
  std::vector<std::complex<float>> slow(slowCount);
  for (std::size_t n = 0; n < slowCount + static_cast<std::size_t>(warmUp); ++n) {
    std::complex<float> y;
    iirfilt_crcf_execute(filter,
                         std::complex<float>(static_cast<float>(noise.next() * scale),
                                             static_cast<float>(noise.next() * scale)),
                         &y);
    if (n >= static_cast<std::size_t>(warmUp))
      slow[n - static_cast<std::size_t>(warmUp)] = y;
  }
  iirfilt_crcf_destroy(filter);
  std::vector<std::complex<float>> gain(count);
  const double step = kRate / sampleRate;
  // Linear interpolation between slow samples; the index after the last is held at the end.
  for (std::size_t n = 0; n < count; ++n) {
    const double at = static_cast<double>(n) * step;
    const auto i = static_cast<std::size_t>(at);
    const auto u = static_cast<float>(at - static_cast<double>(i));
    gain[n] = slow[i] * (1 - u) + slow[std::min(i + 1, slowCount - 1)] * u;
  }
  return gain;
}

// A real gain |cos(2 pi turn)| with two nulls per turn: at a 4 s turn the signal vanishes every 2
// s. startTurn sets where in the turn the first sample falls.
std::vector<std::complex<float>> spinFading(std::size_t count, int sampleRate, double turnSeconds,
                                            double startTurn) {
  std::vector<std::complex<float>> gain(count);
  for (std::size_t n = 0; n < count; ++n) {
    const double turn = startTurn + static_cast<double>(n) / sampleRate / turnSeconds;
    gain[n] = static_cast<float>(std::abs(std::cos(kTwoPi * turn)));
  }
  return gain;
}

void addWhiteNoise(std::span<float> audio, double tonePower, double snrDb, int sampleRate,
                   std::uint64_t seed) {
  // White noise of variance s^2 spreads it over sampleRate / 2.
  const double sigma =
      std::sqrt(tonePower * std::pow(10.0, -snrDb / 10) * (sampleRate / 2.0) / 2500.0);
  GaussianNoise noise(seed);
  for (float &sample : audio)
    sample += static_cast<float>(sigma * noise.next());
}

void addSlopingNoise(std::span<float> audio, double tonePower, double snrDb, double slopeDb,
                     double atHz, int sampleRate, std::uint64_t seed) {
  // |H|^2 = b^2 / (1 - 2 a cos w + a^2): a found by bisection for the slope,
  // b for unit gain at atHz.
  const auto powerAt = [sampleRate](double a, double hz) {
    // The one-pole low-pass's power response without b. Its fall from 300 to 2700 Hz grows with a,
    // so 60 halvings of 0..0.9999 find the a whose slope is slopeDb; a slope of 0 or less settles
    // at a of 0, flat noise.
    return 1 / (1 - 2 * a * std::cos(kTwoPi * hz / sampleRate) + a * a);
  };
  double low = 0, high = 0.9999;
  for (int i = 0; i < 60; ++i) {
    const double a = (low + high) / 2;
    const double slope = 10 * std::log10(powerAt(a, 300) / powerAt(a, 2700));
    (slope < slopeDb ? low : high) = a;
  }
  const double a = (low + high) / 2;
  // b gives the filter a power gain of 1 at atHz, so there the noise density matches white noise
  // at snrDb.
  const double b = 1 / std::sqrt(powerAt(a, atHz));
  std::vector<float> noise(audio.size(), 0.0f);
  addWhiteNoise(noise, tonePower, snrDb, sampleRate, seed);
  std::array<float, 1> numerator{static_cast<float>(b)};
  // liquid-dsp takes denominator coefficients with a leading 1, so -a gives y[n] = b x[n] + a
  // y[n-1].
  std::array<float, 2> denominator{1.0f, static_cast<float>(-a)};
  runFilter(iirfilt_rrrf_create(numerator.data(), 1, denominator.data(), 2), noise);
  for (std::size_t n = 0; n < audio.size(); ++n)
    audio[n] += noise[n];
}

void addClicks(std::span<float> audio, double perSecond, double minPeak, double maxPeak,
               int sampleRate, std::uint64_t seed) {
  // Gaps are exponential with mean 1 / perSecond seconds, so clicks come as a Poisson stream; it
  // ends at the first click past the buffer.
  std::mt19937_64 random(seed);
  for (double t = 0;;) {
    t += -std::log(1 - uniform01(random)) / perSecond;
    const auto at = static_cast<std::size_t>(t * sampleRate);
    if (at >= audio.size())
      break;
    // Each click has a random sign and a peak between minPeak and maxPeak and decays with a time
    // constant of 0.1-0.5 ms. It is cut after 8 time constants, having fallen to about 0.03 % of
    // its peak, and overlapping clicks add.
    const double peak = drawBetween(random, minPeak, maxPeak) * (uniform01(random) < 0.5 ? -1 : 1);
    const double decaySamples = drawBetween(random, 0.0001, 0.0005) * sampleRate;
    for (std::size_t n = at;
         n < audio.size() && n < at + static_cast<std::size_t>(8 * decaySamples) + 1; ++n)
      audio[n] += static_cast<float>(peak * std::exp(-static_cast<double>(n - at) / decaySamples));
  }
}

double rmsOf(std::span<const float> audio) {
  double sum = 0;
  for (const float sample : audio)
    sum += static_cast<double>(sample) * sample;
  // An empty span gives 0 rather than dividing by zero.
  return audio.empty() ? 0 : std::sqrt(sum / static_cast<double>(audio.size()));
}

void clipTo(std::span<float> audio, double rms, double times) {
  // The limit is times x rms; an rms of 0 sets every sample to 0.
  const auto limit = static_cast<float>(rms * times);
  for (float &sample : audio)
    sample = std::clamp(sample, -limit, limit);
}

void ssbFilter(std::span<float> audio, double rippleDb, int sampleRate) {
  runFilter(bandPass(LIQUID_IIRDES_CHEBY1, 6, 300, 2700, rippleDb, sampleRate), audio);
}

void cwFilter(std::span<float> audio, double centreHz, double widthHz, int order, int sampleRate) {
  // A Butterworth band-pass of widthHz centred on centreHz.
  runFilter(bandPass(LIQUID_IIRDES_BUTTER, order, centreHz - widthHz / 2, centreHz + widthHz / 2, 1,
                     sampleRate),
            audio);
}

void agc(std::span<float> audio, const AgcSettings &settings, int sampleRate) {
  // attack is the fraction of the gap to a larger magnitude closed each sample, a rise with time
  // constant attackSeconds; release is the per-sample decay factor with time constant
  // releaseSeconds. The level follows the peak magnitude: a rise restarts the hang, and only after
  // hangSamples without one does the level decay.
  const double attack = 1 - std::exp(-1 / (settings.attackSeconds * sampleRate));
  const double release = std::exp(-1 / (settings.releaseSeconds * sampleRate));
  const auto hangSamples = static_cast<std::int64_t>(settings.hangSeconds * sampleRate);
  const double maxGain = std::pow(10.0, settings.maxGainDb / 20);
  double level = 0;
  std::int64_t hang = 0;
  for (float &sample : audio) {
    const double magnitude = std::abs(sample);
    if (magnitude > level) {
      level += attack * (magnitude - level);
      hang = hangSamples;
    } else if (hang > 0) {
      --hang;
    } else {
      level *= release;
    }
    // The gain is target / level when that is below the maximum, else the maximum: with a maxGain
    // of 10 and a target of 0.5, a level of 0.02 gets 10 and 0.1 gets 5. A level of 0 takes the
    // maximum, so silence is never divided by zero.
    const double gain = level * maxGain > settings.target ? settings.target / level : maxGain;
    sample = static_cast<float>(sample * gain);
  }
}

std::string otherStationText(std::size_t characters, std::uint64_t seed) {
  static constexpr std::array<std::string_view, 10> kPrefixes{"K",  "W",  "G",  "DL", "F",
                                                              "JA", "VK", "PA", "OH", "EA"};
  static constexpr std::array<std::string_view, 8> kNames{"JOHN", "PETE", "ANNA", "HANS",
                                                          "YUKI", "MIKE", "OLGA", "TOM"};
  static constexpr std::array<std::string_view, 8> kWords{"TNX", "FER", "CALL", "UR",
                                                          "RST", "QTH", "WX",   "HW"};
  std::mt19937_64 random(seed);
  // Picks an entry of any of the lists with equal odds.
  const auto pick = [&random](auto &list) { return std::string(list[random() % list.size()]); };
  const auto call = [&]() {
    // A call is a prefix, a digit and two or three letters.
    std::string c = pick(kPrefixes) + std::to_string(random() % 10);
    const int letters = 2 + static_cast<int>(random() % 2);
    for (int i = 0; i < letters; ++i)
      c += static_cast<char>('A' + random() % 26);
    return c;
  };
  std::string text;
  // Phrases are added until the text reaches the wanted length, so the last phrase may run past
  // it. Every character is a letter, a digit, a space or '=', all of which have codes in kCodes.
  while (text.size() < characters) {
    const std::string me = call(), you = call();
    switch (random() % 3) {
    case 0: text += "CQ CQ DE " + me + " " + me + " K "; break;
    case 1:
      text += you + " DE " + me + " " + pick(kWords) + " " + pick(kWords) + " RST " +
              std::to_string(4 + random() % 2) + std::to_string(5 + random() % 5) + "9 NAME " +
              pick(kNames) + " " + pick(kNames) + " = ";
      break;
    default:
      text += "R R " + pick(kWords) + " " + pick(kNames) + " 73 ES GL " + you + " DE " + me + " ";
      break;
    }
  }
  return text;
}

std::vector<float> babble(std::size_t count, int sampleRate, std::uint64_t seed) {
  // Formants (Hz) of a few vowels.
  static constexpr std::array<std::array<double, 3>, 6> kVowels{{
      {730, 1090, 2440},
      {270, 2290, 3010},
      {300, 870, 2240},
      {530, 1840, 2480},
      {570, 840, 2410},
      {660, 1720, 2410},
  }};
  static constexpr std::array<double, 3> kBandwidths{80, 100, 140};
  // Vowels are impulses at the speaker's pitch through a cascade of three resonators, each stage's
  // output scaled by 8; consonants are noise through one resonator about 600 Hz wide at 2-4.5 kHz.
  // A phrase has 3-8 words of 1-3 syllables, with up to 80 ms between words and 0.3-0.9 s between
  // phrases, and speech starts after up to 0.5 s.
  std::mt19937_64 random(seed);
  GaussianNoise noise(seed ^ 0x9e3779b97f4a7c15u);
  const double speakerPitch = drawBetween(random, 90, 220);
  std::vector<float> out(count, 0.0f);
  std::array<double, 3> formants = kVowels[0];
  // The resonator state and the formants persist across vowels, so each vowel glides on from the
  // previous one and the filters keep ringing.
  std::array<double, 6> state{}; // two past outputs of each resonator
  double glottalPhase = 0;
  double fricative1 = 0, fricative2 = 0;
  std::size_t n = static_cast<std::size_t>(drawBetween(random, 0, 0.5) * sampleRate);
  while (n < count) {
    const int words = 3 + static_cast<int>(random() % 6);
    for (int w = 0; w < words && n < count; ++w) {
      const int syllables = 1 + static_cast<int>(random() % 3);
      for (int s = 0; s < syllables && n < count; ++s) {
        // A consonant: a burst of noise through a high resonance.
        if (random() % 2 == 0) {
          const auto length =
              static_cast<std::size_t>(drawBetween(random, 0.03, 0.08) * sampleRate);
          const double centre = drawBetween(random, 2000, 4500);
          // r = exp(-pi B / rate) gives a resonance about B Hz wide; 1 - r scales the input.
          const double r = std::exp(-std::numbers::pi * 600 / sampleRate);
          const double a1 = 2 * r * std::cos(kTwoPi * centre / sampleRate);
          for (std::size_t i = 0; i < length && n < count; ++i, ++n) {
            const double y = (1 - r) * noise.next() + a1 * fricative1 - r * r * fricative2;
            fricative2 = fricative1;
            fricative1 = y;
            // The burst fades in over its first 30 % and out over its last 30 %.
            out[n] =
                static_cast<float>(0.3 * y * smoothStep(static_cast<double>(i) / (0.3 * length)) *
                                   smoothStep(static_cast<double>(length - i) / (0.3 * length)));
          }
        }
        // A vowel: glottal pulses through three resonators gliding to its
        // formants, the pitch falling over the word.
        const std::array<double, 3> target = kVowels[random() % kVowels.size()];
        const std::array<double, 3> from = formants;
        const auto length = static_cast<std::size_t>(drawBetween(random, 0.12, 0.25) * sampleRate);
        const double pitch = speakerPitch * drawBetween(random, 0.85, 1.2);
        std::array<double, 3> a1{}, a2{}, g{};
        for (std::size_t i = 0; i < length && n < count; ++i, ++n) {
          const double u = static_cast<double>(i) / static_cast<double>(length);
          // The coefficients are recomputed every 32 samples while the formants glide to the new
          // vowel's over the first 30 % of it.
          if (i % 32 == 0) {
            for (int k = 0; k < 3; ++k) {
              formants[k] = from[k] + (target[k] - from[k]) * smoothStep(u / 0.3);
              const double r = std::exp(-std::numbers::pi * kBandwidths[k] / sampleRate);
              a1[k] = 2 * r * std::cos(kTwoPi * formants[k] / sampleRate);
              a2[k] = -r * r;
              g[k] = 1 - r;
            }
          }
          // The pitch falls by 15 % from the vowel's start to its end; an impulse goes in each
          // time the phase passes 1.
          glottalPhase += pitch * (1 - 0.15 * u) / sampleRate;
          double x = 0;
          if (glottalPhase >= 1) {
            glottalPhase -= 1;
            x = 1;
          }
          for (int k = 0; k < 3; ++k) {
            const double y = g[k] * x + a1[k] * state[2 * k] + a2[k] * state[2 * k + 1];
            state[2 * k + 1] = state[2 * k];
            state[2 * k] = y;
            x = y * 8;
          }
          // The vowel fades in over its first 15 % and out over its last 20 %.
          out[n] = static_cast<float>(x * smoothStep(u / 0.15) * smoothStep((1 - u) / 0.2));
        }
      }
      n += static_cast<std::size_t>(drawBetween(random, 0, 0.08) * sampleRate);
    }
    n += static_cast<std::size_t>(drawBetween(random, 0.3, 0.9) * sampleRate);
  }
  float peak = 0;
  for (const float sample : out)
    peak = std::max(peak, std::abs(sample));
  // Scaled to a peak of 1 unless every sample is silent.
  if (peak > 0) {
    for (float &sample : out)
      sample /= peak;
  }
  return out;
}

std::string spokenText(int words, std::uint64_t seed) {
  // 32 entries with "the" listed twice, so it is picked twice as often.
  static constexpr std::array<std::string_view, 32> kWords{
      "the",     "weather", "tonight", "will",  "be",     "cold",   "and",      "clear",
      "station", "calling", "please",  "stand", "by",     "we",     "are",      "going",
      "over",    "to",      "the",     "news",  "report", "from",   "downtown", "traffic",
      "is",      "heavy",   "on",      "north", "bridge", "thanks", "for",      "listening"};
  std::mt19937_64 random(seed);
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0)
      text += random() % 8 == 0 ? ". " : " ";
    text += kWords[random() % kWords.size()];
  }
  return text + ".";
}

} // namespace quendal::testing::receiver
