// The receiver conditions (tests/cw_support/receiver_conditions.h) and the
// cases made of them (receiver_cases.h): each impairment does what its
// comment says, measured on its output.

#include "tests/cw_support/receiver_cases.h"
#include "tests/cw_support/receiver_conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace quendal::testing::receiver {
namespace {

// Keying, tone, click, AGC and noise tests that need no particular passband run at 8000 Hz; the
// filter, babble and case tests use kSampleRate instead.
constexpr int kRate = 8000;

// One stretch of a key envelope that stays on one side of a half, with its start and length in
// seconds.
struct KeyRun {
  double start; // seconds
  double length;
  bool keyDown;
};

// The runs of the envelope above and below one half.
std::vector<KeyRun> runsOf(const std::vector<float> &envelope, int rate) {
  // Each sample is compared with the first sample of the current run, not its neighbour. Letting n
  // reach size() closes the last run. For example, {0,0,1,1,1,0} at rate 2 gives (0 s, 1 s, up),
  // (1 s, 1.5 s, down), (2.5 s, 0.5 s, up). An empty envelope gives no runs.
  std::vector<KeyRun> runs;
  std::size_t start = 0;
  for (std::size_t n = 1; n <= envelope.size(); ++n) {
    if (n == envelope.size() || (envelope[n] >= 0.5f) != (envelope[start] >= 0.5f)) {
      runs.push_back({static_cast<double>(start) / rate, static_cast<double>(n - start) / rate,
                      envelope[start] >= 0.5f});
      start = n;
    }
  }
  return runs;
}

// The key-down lengths in the order they were sent, so callers can slice them by element.
std::vector<double> markLengths(const std::vector<KeyRun> &runs) {
  std::vector<double> marks;
  for (const KeyRun &run : runs) {
    if (run.keyDown)
      marks.push_back(run.length);
  }
  return marks;
}

// Dividing by the size gives NaN on an empty vector, so callers pass at least one value.
double meanOf(const std::vector<double> &values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The population standard deviation, dividing by n rather than n - 1, around meanOf.
double spreadOf(const std::vector<double> &values) {
  const double mean = meanOf(values);
  double sum = 0;
  for (const double v : values)
    sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size()));
}

// The RMS of a sine of `hz` after `filter` has settled (the last half).
template <typename Filter> double gainAt(double hz, Filter filter) {
  // Two seconds of a unit sine are filtered in place, and only the last second is measured so the
  // filter's start-up transient is left out. The filter is taken by value.
  std::vector<float> audio(kSampleRate * 2);
  for (std::size_t n = 0; n < audio.size(); ++n)
    audio[n] = static_cast<float>(
        std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / kSampleRate));
  filter(std::span<float>(audio));
  const std::span<const float> tail(audio.data() + audio.size() / 2, audio.size() / 2);
  // A sine of amplitude A has RMS A/√2, so multiplying by √2 turns the RMS back into an amplitude
  // gain.
  return rmsOf(tail) * std::sqrt(2.0);
}

// A gain in amplitude, so 0.5 is about -6.02 dB and √½ about -3 dB.
double dB(double gain) { return 20 * std::log10(gain); }

TEST(ReceiverKeying, ElementsAndGapsHaveTheirLengths) {
  KeyStyle style;
  style.wordsPerMinute = 20; // a dit of 60 ms
  style.leadSeconds = 0.5;
  struct Case {
    double dahDits;
    double edgeSeconds;
  };
  // The dah weight is varied from 2.5 to 4 dits and the edge from 5 to 30 ms. The dah length
  // should follow dahDits, while the letter and word gaps stay at whole dits whatever the edge.
  for (const Case c : {Case{3, 0.005}, Case{2.5, 0.005}, Case{4, 0.005}, Case{3, 0.030}}) {
    SCOPED_TRACE(::testing::Message() << "dah " << c.dahDits << " edge " << c.edgeSeconds);
    style.dahDits = c.dahDits;
    style.edgeSeconds = c.edgeSeconds;
    const std::vector<float> envelope = keyEnvelope("TE E", style, kRate, 1);
    // At 8000 Hz the 0.002 s tolerance is 16 samples. runs[5], the last E, is not checked.
    const std::vector<KeyRun> runs = runsOf(envelope, kRate);
    // up, T, gap, E, word gap, E, line gap
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_NEAR(runs[0].length, 0.5, 0.002);
    EXPECT_NEAR(runs[1].length, c.dahDits * 0.060, 0.002);
    EXPECT_NEAR(runs[2].length, 3 * 0.060, 0.002);
    EXPECT_NEAR(runs[3].length, 0.060, 0.002);
    EXPECT_NEAR(runs[4].length, 7 * 0.060, 0.002);
    // A line ends with a 40-dit gap plus the style's default tail.
    EXPECT_NEAR(runs[6].length, 40 * 0.060 + style.tailSeconds, 0.002);
    EXPECT_GE(*std::min_element(envelope.begin(), envelope.end()), 0.0f);
    EXPECT_LE(*std::max_element(envelope.begin(), envelope.end()), 1.0f);
  }
}

TEST(ReceiverKeying, SoftEdgesRiseOverTheirLength) {
  KeyStyle style;
  style.edgeSeconds = 0.030; // half a dit at 20 WPM
  const std::vector<float> envelope = keyEnvelope("E", style, kRate, 1);
  // The time in seconds of the first sample at or above `level`. If none reaches it, find_if
  // returns end() and the result is the whole envelope's length.
  const auto first = [&](float level) {
    return static_cast<double>(std::find_if(envelope.begin(), envelope.end(),
                                            [level](float v) { return v >= level; }) -
                               envelope.begin()) /
           kRate;
  };
  // A raised cosine over 30 ms goes from 10 % to 90 % in 0.59 of it, and
  // reaches a half at the key's change, 1 s in.
  EXPECT_NEAR(first(0.9f) - first(0.1f), 0.59 * 0.030, 0.0005);
  EXPECT_NEAR(first(0.5f), 1.0, 0.0005);
  // A dit as short as its edges still reaches full height.
  EXPECT_NEAR(*std::max_element(envelope.begin(), envelope.end()), 1.0f, 0.01f);
}

// The text alternates groups of ten E and ten T, 60 marks in all, so dits and dahs can be told
// apart by position alone.
TEST(ReceiverKeying, HandScattersEveryElementAndABugOnlyItsDahs) {
  const std::string text = "EEEEEEEEEE TTTTTTTTTT EEEEEEEEEE TTTTTTTTTT EEEEEEEEEE TTTTTTTTTT";
  KeyStyle hand;
  hand.scatter = 0.2;
  const std::vector<double> handMarks =
      markLengths(runsOf(keyEnvelope(text, hand, kRate, 7), kRate));
  // The first ten marks are the E dits. Their relative scatter should come out near 0.2.
  std::vector<double> dits(handMarks.begin(), handMarks.begin() + 10);
  EXPECT_NEAR(meanOf(dits), 0.060, 0.012);
  EXPECT_NEAR(spreadOf(dits) / 0.060, 0.2, 0.1);

  KeyStyle bug;
  bug.bug = true;
  bug.bugDahDits = 5;
  bug.scatter = 0.1;
  const std::vector<double> bugMarks = markLengths(runsOf(keyEnvelope(text, bug, kRate, 7), kRate));
  // Checked before indexing: a run merged or split by scatter would shift every group.
  ASSERT_EQ(bugMarks.size(), 60u);
  std::vector<double> bugDits, bugDahs;
  // (i / 10) % 2 is 0 for marks 0-9, 20-29 and 40-49 (the E groups) and 1 for the T groups.
  for (std::size_t i = 0; i < bugMarks.size(); ++i)
    ((i / 10) % 2 == 0 ? bugDits : bugDahs).push_back(bugMarks[i]);
  // 0.3 ms is under three samples at 8000 Hz, so the bug's dits carry no scatter at all.
  EXPECT_LT(spreadOf(bugDits), 0.0003); // to the sample
  EXPECT_NEAR(meanOf(bugDits), 0.060, 0.0003);
  EXPECT_NEAR(meanOf(bugDahs), 5 * 0.060, 0.02);
  // 5 % of a 300 ms dah is 15 ms: the dahs must still scatter.
  EXPECT_GT(spreadOf(bugDahs), 0.05 * 5 * 0.060);
}

TEST(ReceiverKeying, OwnMorseTableHasOneCodePerCharacter) {
  std::set<std::string_view> codes;
  // Letters, digits and five punctuation marks. Each must have a code, and no two may share one.
  const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:/?=,";
  for (const char c : characters) {
    const std::string_view code = morseOf(c);
    EXPECT_FALSE(code.empty()) << c;
    EXPECT_TRUE(codes.insert(code).second) << c;
  }
  // A lower-case letter maps like its capital, and a character outside the table gives an empty
  // code.
  EXPECT_EQ(morseOf('q'), "--.-");
  EXPECT_EQ(morseOf(':'), "---...");
  EXPECT_TRUE(morseOf('#').empty());
}

TEST(ReceiverTone, FollowsItsFrequencyTrack) {
  // Four seconds of key held down at full level, so the tone runs unbroken.
  const std::vector<float> on(kRate * 4, 1.0f);
  // Zero crossings in each second count twice the frequency.
  const auto hzInSecond = [](const std::vector<float> &tone, int second) {
    int crossings = 0;
    for (int n = second * kRate + 1; n < (second + 1) * kRate; ++n)
      crossings +=
          (tone[static_cast<std::size_t>(n)] >= 0) != (tone[static_cast<std::size_t>(n) - 1] >= 0)
              ? 1
              : 0;
    // For example, 700 Hz crosses zero about 1400 times in a second.
    return crossings / 2.0;
  };
  // The 0.5 argument sets the tone's peak amplitude.
  const std::vector<float> steady = keyedTone(on, steadyTone(700), 0.5, kRate);
  EXPECT_NEAR(hzInSecond(steady, 2), 700, 1);
  EXPECT_NEAR(*std::max_element(steady.begin(), steady.end()), 0.5f, 0.001f);
  // The ramp starts at 700 Hz and climbs 100 Hz a second. Second 0 averages 750 Hz, and second 3
  // averages 700 + 350 = 1050 Hz.
  const std::vector<float> ramp = keyedTone(on, dopplerRamp(700, 100, 400, 2400), 0.5, kRate);
  EXPECT_NEAR(hzInSecond(ramp, 0), 750, 2);
  EXPECT_NEAR(hzInSecond(ramp, 3), 1050, 2);
}

TEST(ReceiverTone, DopplerRampTurnsAtTheEdgesAtTheSameRate) {
  struct Case {
    double seconds, hz;
  };
  // The track climbs 50 Hz/s from 2300 to 2400 Hz at 2 s, then falls at the same rate: 2300 Hz at
  // 4 s, 500 Hz at 40 s, and the floor of 400 Hz at 42 s. From there it climbs again, reaching 500
  // Hz at 44 s.
  const FrequencyTrack track = dopplerRamp(2300, 50, 400, 2400);
  for (const Case c :
       {Case{0, 2300}, Case{2, 2400}, Case{4, 2300}, Case{40, 500}, Case{42, 400}, Case{44, 500}}) {
    EXPECT_NEAR(track(c.seconds), c.hz, 1e-6) << c.seconds;
  }
  // Starting downwards from 500 Hz, it hits 400 Hz at 2 s and is back at 500 Hz at 4 s.
  const FrequencyTrack down = dopplerRamp(500, -50, 400, 2400);
  EXPECT_NEAR(down(4), 500, 1e-6);
}

TEST(ReceiverTone, TuningKnobStepsStayInItsRange) {
  const double duration = 2000;
  const FrequencyTrack knob = tuningKnob(700, 50, 5, 400, 1400, duration, 3);
  std::vector<double> steps;
  double last = knob(0);
  double low = last, high = last;
  // The knob is sampled every half second. A step is counted where the value has just changed and
  // holds for the next half second. It is measured against the value one second earlier.
  for (double t = 0.5; t < duration; t += 0.5) {
    const double hz = knob(t);
    low = std::min(low, hz);
    high = std::max(high, hz);
    if (std::abs(hz - last) > 1e-9 && std::abs(knob(t + 0.5) - hz) < 1e-9)
      steps.push_back(hz - knob(t - 1));
    last = hz;
  }
  EXPECT_GE(low, 400);
  EXPECT_LE(high, 1400);
  EXPECT_EQ(knob(0), 700);
  // A turn every 5 s on average: some 400 in 2000 s, most of them seen
  // apart at this sampling.
  EXPECT_GT(steps.size(), 200u);
  EXPECT_LT(steps.size(), 450u);
  EXPECT_NEAR(spreadOf(steps), 50, 12);
}

TEST(ReceiverFading, RayleighHasUnitPowerItsCoherenceAndItsDeepFades) {
  // With 1500 coherence times per run, coherence 0.5 s gives 150000 samples, and a 0.5 s lag is
  // 100 of them.
  constexpr int rate = 200; // the process, sampled finely enough for these lags
  for (const double coherence : {0.2, 0.5, 2.0}) {
    SCOPED_TRACE(coherence);
    const std::size_t count = static_cast<std::size_t>(1500 * coherence * rate);
    const std::vector<std::complex<float>> g = rayleighFading(count, rate, coherence, 11);
    double power = 0;
    int deep = 0;
    for (const auto &v : g) {
      power += std::norm(v);
    }
    // The measured mean power, not 1, is the reference for deep fades and correlation, so a small
    // error in scale does not bias them.
    power /= static_cast<double>(count);
    for (const auto &v : g)
      deep += std::norm(v) < 0.1 * power ? 1 : 0;
    EXPECT_NEAR(power, 1.0, 0.15);
    // Rayleigh: the power is exponential, 10 dB down 1 - e^-0.1 of the time.
    EXPECT_NEAR(static_cast<double>(deep) / static_cast<double>(count), 0.095, 0.02);
    // The normalised autocorrelation magnitude at a lag. The test expects it to fall to a half at
    // exactly one coherence time.
    const auto correlation = [&](double lagSeconds) {
      const auto lag = static_cast<std::size_t>(lagSeconds * rate);
      std::complex<double> sum = 0;
      for (std::size_t n = 0; n + lag < count; ++n)
        sum += std::complex<double>(g[n + lag]) * std::conj(std::complex<double>(g[n]));
      return std::abs(sum) / static_cast<double>(count - lag) / power;
    };
    EXPECT_NEAR(correlation(coherence), 0.5, 0.08);
    EXPECT_GT(correlation(coherence / 4), 0.8);
    EXPECT_LT(correlation(4 * coherence), 0.2);
  }
}

TEST(ReceiverFading, SpinIsTenDecibelsDownAFifthOfTheTime) {
  // One turn every 6 s, offset by a tenth of a turn, over 60 s.
  const std::vector<std::complex<float>> g = spinFading(kRate * 60, kRate, 6, 0.1);
  const auto down = std::count_if(g.begin(), g.end(), [](auto v) { return std::norm(v) < 0.1; });
  // For an amplitude following |cos| of the turn angle, the power stays below 0.1 within 0.32 rad
  // of each of the two nulls: 4 × 0.32 / 2π ≈ 0.205 of the time.
  EXPECT_NEAR(static_cast<double>(down) / static_cast<double>(g.size()), 0.205, 0.01);
  // Two nulls a turn: at a quarter and three quarters of it.
  EXPECT_NEAR(std::abs(g[static_cast<std::size_t>((0.25 - 0.1) * 6 * kRate)]), 0.0f, 0.01f);
  EXPECT_NEAR(std::abs(g[static_cast<std::size_t>((0.75 - 0.1) * 6 * kRate)]), 0.0f, 0.01f);
  EXPECT_NEAR(std::abs(g[static_cast<std::size_t>((0.5 - 0.1) * 6 * kRate)]), 1.0f, 0.01f);
}

TEST(ReceiverNoise, WhiteNoiseHasTheSnrIn2500Hz) {
  for (const double snr : {-10.0, 0.0, 10.0}) {
    for (const int rate : {8000, kSampleRate}) {
      std::vector<float> audio(static_cast<std::size_t>(rate) * 10, 0.0f);
      // 0.125 is the power of a sine of amplitude 0.5, the signal the SNR is quoted against.
      addWhiteNoise(audio, 0.125, snr, rate, 5);
      // White noise spreads its power evenly up to rate/2. The share in 2500 Hz is 2500/(rate/2);
      // at 8000 Hz that is 0.625 of the total.
      const double inBand = rmsOf(audio) * rmsOf(audio) * 2500 / (rate / 2.0);
      EXPECT_NEAR(10 * std::log10(0.125 / inBand), snr, 0.1) << snr << " dB at " << rate;
    }
  }
}

TEST(ReceiverNoise, SlopingNoiseFallsAcrossThePassbandAndMatchesAtItsPitch) {
  // Power through a 100 Hz filter at 300, 2550 and 2700 Hz, against white
  // noise of the same SNR through the same filter.
  const auto powerAt = [](double hz, bool sloping) {
    std::vector<float> audio(kSampleRate * 30, 0.0f);
    if (sloping)
      addSlopingNoise(audio, 0.125, 0, 10, 2550, kSampleRate, 9);
    else
      addWhiteNoise(audio, 0.125, 0, kSampleRate, 9);
    // A 100 Hz window at each frequency, so the power measures the noise density there.
    cwFilter(audio, hz, 100, 4, kSampleRate);
    return rmsOf(audio) * rmsOf(audio);
  };
  EXPECT_NEAR(10 * std::log10(powerAt(300, true) / powerAt(2700, true)), 10, 0.7);
  EXPECT_NEAR(10 * std::log10(powerAt(2550, true) / powerAt(2550, false)), 0, 0.5);
}

TEST(ReceiverNoise, ClicksComeAtTheirRateAndTheLimiterCutsThem) {
  std::vector<float> audio(kRate * 100, 0.0f);
  // 100 s at 5 clicks a second should give about 500 clicks, with peaks between 2 and 4.
  addClicks(audio, 5, 2, 4, kRate, 13);
  // Each click's peak, where one starts (two may overlap now and then).
  std::vector<float> peaks;
  // n starts at 1 so n - 1 is valid. Stopping at n + 40 keeps the 5 ms window inside the buffer.
  for (std::size_t n = 1; n + 40 < audio.size(); ++n) {
    if (std::abs(audio[n]) >= 1.9f && std::abs(audio[n - 1]) < 1.9f)
      peaks.push_back(
          std::abs(*std::max_element(audio.begin() + static_cast<std::ptrdiff_t>(n),
                                     audio.begin() + static_cast<std::ptrdiff_t>(n) + 40,
                                     [](float a, float b) { return std::abs(a) < std::abs(b); })));
  }
  EXPECT_NEAR(static_cast<double>(peaks.size()), 500, 70);
  const auto within =
      std::count_if(peaks.begin(), peaks.end(), [](float p) { return p >= 2 && p <= 4.01f; });
  // The 3 % allowance covers overlapping clicks, whose sum can pass 4.
  EXPECT_GT(static_cast<double>(within), 0.97 * static_cast<double>(peaks.size()));

  std::vector<float> quiet(kRate, 0.1f);
  quiet[100] = 5;
  quiet[200] = -5;
  // With these arguments, samples beyond ±0.3 (three times 0.1) are cut to ±0.3, and the 0.1
  // background passes unchanged.
  clipTo(quiet, 0.1, 3);
  EXPECT_FLOAT_EQ(quiet[100], 0.3f);
  EXPECT_FLOAT_EQ(quiet[200], -0.3f);
  EXPECT_FLOAT_EQ(quiet[300], 0.1f);
}

TEST(ReceiverFilters, SsbPassbandWithinItsRippleAndStopsOutside) {
  for (const double ripple : {0.5, 3.0}) {
    SCOPED_TRACE(ripple);
    const auto ssb = [ripple](std::span<float> a) { ssbFilter(a, ripple, kSampleRate); };
    for (const double hz : {400.0, 1000.0, 1700.0, 2600.0})
      EXPECT_GE(dB(gainAt(hz, ssb)), -ripple - 0.3) << hz;
    for (const double hz : {100.0, 3500.0, 5000.0})
      EXPECT_LT(dB(gainAt(hz, ssb)), -20) << hz;
  }
}

TEST(ReceiverFilters, CwFilterIsItsWidthBetweenMinus3dBPoints) {
  struct Case {
    double centre, width;
  };
  for (const Case c : {Case{700, 500}, Case{700, 250}, Case{600, 100}, Case{2000, 250}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " Hz at " << c.centre);
    const auto cw = [c](std::span<float> a) { cwFilter(a, c.centre, c.width, 4, kSampleRate); };
    EXPECT_NEAR(dB(gainAt(c.centre, cw)), 0, 0.3);
    // For 700 Hz at 500 Hz wide, this checks 450 and 950 Hz at -3 dB, 1450 Hz below -25 dB and 200
    // Hz below -20 dB.
    EXPECT_NEAR(dB(gainAt(c.centre - c.width / 2, cw)), -3, 0.5);
    EXPECT_NEAR(dB(gainAt(c.centre + c.width / 2, cw)), -3, 0.5);
    EXPECT_LT(dB(gainAt(c.centre + 1.5 * c.width, cw)), -25);
    EXPECT_LT(dB(gainAt(c.centre - c.width, cw)), -20);
  }
}

TEST(ReceiverAgc, AttacksHoldsAndReleases) {
  struct Case {
    double attack, release, hang;
  };
  for (const Case c : {Case{0.002, 0.5, 0}, Case{0.005, 0.2, 0.3}}) {
    SCOPED_TRACE(::testing::Message() << c.attack << " / " << c.release << " / " << c.hang);
    // A weak tone, a strong one for a second, the weak one again.
    std::vector<float> audio(kRate * 6);
    for (std::size_t n = 0; n < audio.size(); ++n) {
      // Weak at 0.01 from 0 to 2 s and from 3 s on, and at full level from 2 to 3 s.
      const double level = n >= kRate * 2 && n < kRate * 3 ? 1.0 : 0.01;
      audio[n] = static_cast<float>(
          level * std::sin(2 * std::numbers::pi * 500 * static_cast<double>(n) / kRate));
    }
    AgcSettings settings;
    settings.attackSeconds = c.attack;
    settings.releaseSeconds = c.release;
    settings.hangSeconds = c.hang;
    agc(audio, settings, kRate);
    const auto peakAround = [&](double seconds) {
      const auto from = static_cast<std::size_t>(seconds * kRate);
      float peak = 0;
      // At 500 Hz a period is 16 samples at 8000 Hz.
      for (std::size_t n = from; n < from + 40; ++n) // 5 ms: over two periods
        peak = std::max(peak, std::abs(audio[n]));
      return peak;
    };
    // Bringing 0.01 up to 0.3 takes a gain of 30. Before the attack acts, that gain makes the
    // strong tone's first moment overshoot 1.
    EXPECT_NEAR(peakAround(1.9), 0.3, 0.03);               // the weak tone brought up to the target
    EXPECT_LT(peakAround(2 + 6 * c.attack), 0.5);          // the strong one down within attacks
    EXPECT_NEAR(peakAround(2 + 20 * c.attack), 0.3, 0.03); // and settled
    EXPECT_GT(peakAround(2), 1.0);                         // its first moment overshoots
    // After it: the gain is held, then rises with the release.
    EXPECT_NEAR(peakAround(3.001), 0.003, 0.001);
    if (c.hang > 0) {
      EXPECT_NEAR(peakAround(3 + 0.9 * c.hang), 0.003, 0.001);
    }
    // One release time after the hang ends, the gain has risen by a factor of e: 0.003 × e ≈
    // 0.0082.
    EXPECT_NEAR(peakAround(3 + c.hang + c.release), 0.003 * std::exp(1.0), 0.0012);
  }
}

TEST(ReceiverOtherSounds, OtherStationSendsOnlyMorseAndEnough) {
  const std::string text = otherStationText(500, 4);
  EXPECT_GE(text.size(), 500u);
  for (const char c : text)
    EXPECT_TRUE(c == ' ' || !morseOf(c).empty()) << c;
  // A different seed must give different text.
  EXPECT_NE(text, otherStationText(500, 5));
  EXPECT_FALSE(spokenText(20, 1).empty());
}

TEST(ReceiverOtherSounds, BabbleHasSyllablesAndPauses) {
  const std::vector<float> voice = babble(kSampleRate * 30, kSampleRate, 3);
  // Frames of 10 ms: pauses between words and phrases, loud syllables, and
  // its power below 4 kHz mostly.
  const std::size_t frame = kSampleRate / 100;
  int silent = 0, loud = 0, frames = 0;
  for (std::size_t at = 0; at + frame <= voice.size(); at += frame, ++frames) {
    const double rms = rmsOf(std::span<const float>(voice.data() + at, frame));
    silent += rms < 0.001 ? 1 : 0;
    loud += rms > 0.05 ? 1 : 0;
  }
  // More than a tenth of the 10 ms frames are near silent, and more than a quarter are loud.
  EXPECT_GT(silent, frames / 10);
  EXPECT_GT(loud, frames / 4);
  // A tolerance of 1 around 1 accepts any peak magnitude up to 2.
  EXPECT_NEAR(*std::max_element(voice.begin(), voice.end(),
                                [](float a, float b) { return std::abs(a) < std::abs(b); }),
              1.0f, 1.0f);
  std::vector<float> low = voice;
  // 2800 Hz wide around 1500 Hz keeps about 100-2900 Hz. Keeping 70 % of the RMS means about half
  // the power lies there.
  cwFilter(low, 1500, 2800, 4, kSampleRate);
  EXPECT_GT(rmsOf(low), 0.7 * rmsOf(voice));
}

TEST(ReceiverCases, EveryFamilyMakesItsCaseFromItsSeed) {
  for (const FamilyInfo &family : families()) {
    SCOPED_TRACE(std::string(family.name));
    // The same family and seed must give identical audio, and the next seed must give different
    // audio.
    const ReceiverCase a = makeCase(family.family, kHeldOutSeed, 1);
    const ReceiverCase again = makeCase(family.family, kHeldOutSeed, 1);
    const ReceiverCase other = makeCase(family.family, kHeldOutSeed + 1, 1);
    EXPECT_EQ(a.audio, again.audio);
    EXPECT_NE(a.audio, other.audio);
    EXPECT_FALSE(a.drawn.empty());
    float peak = 0;
    for (const float s : a.audio)
      peak = std::max(peak, std::abs(s));
    // Peaks stay between 0.01 and 0.9.
    EXPECT_LE(peak, 0.9f);
    EXPECT_GT(peak, 0.01f);
    if (hasMorse(family.family)) {
      // A Morse case of one line has exactly one newline in its sent text.
      EXPECT_EQ(std::count(a.sent.begin(), a.sent.end(), '\n'), 1);
    } else {
      EXPECT_TRUE(a.sent.empty());
      // A family without Morse sends no text, and its length in seconds comes from
      // audioSecondsWithoutMorse.
      EXPECT_NEAR(static_cast<double>(a.audio.size()) / kSampleRate, audioSecondsWithoutMorse(1),
                  0.01);
    }
  }
}

TEST(ReceiverCases, UnmarkedErrorsAreThoseTheStarsDoNotShow) {
  struct Case {
    const char *received;
    std::vector<std::size_t> doubtful;
    std::int64_t unmarked;
  };
  const std::string sent = "S1 80 FF\n";
  // A star on the wrong O at index 4 hides its error. A star on the right 8 at index 3 does not. A
  // dropped character has nothing to star. A starred extra E at index 8 is hidden. A star on the
  // newline at index 7 still leaves the broken line counted.
  for (const Case &c :
       {Case{"S1 80 FF\n", {}, 0}, Case{"S1 8O FF\n", {4}, 0}, Case{"S1 8O FF\n", {}, 1},
        Case{"S1 8O FF\n", {3}, 1},                             // the star on a right one
        Case{"S1 0 FF\n", {}, 1}, Case{"S1 80 F\nF\n", {7}, 1}, // a doubtful line end stays
        Case{"S1 80 FFE\n", {8}, 0}, Case{"S1 80 FFE\n", {}, 1}}) {
    EXPECT_EQ(unmarkedErrors(sent, Copy{c.received, c.doubtful}), c.unmarked) << c.received;
  }
  // Only "E", "T T" and the unterminated "I" count. Lines that are empty or hold only spaces do
  // not.
  EXPECT_EQ(nonEmptyLines("E\n  \nT T\n\nI"), 3);
}

} // namespace
} // namespace quendal::testing::receiver
