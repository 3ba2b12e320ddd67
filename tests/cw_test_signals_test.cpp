// The synthetic signals the Morse decoder is measured on: keying (Farnsworth
// timing, speed changes), the pass geometry and its Doppler shift, the
// operator's retuning, the levels of a pass (range, spin nulls, birdie,
// noise, clicks), the rows of the quality table, and how whole a decoded line
// is. Expected values are worked out by hand in the comments.

#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/morse_keying.h"
#include "tests/cw_support/pass_geometry.h"
#include "tests/cw_support/pass_signal.h"
#include "tests/cw_support/reach_and_pass_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace quendal::testing {
namespace {

struct Piece {
  bool keyDown;
  double seconds;
};

// The keying after its lead, as marks and gaps with their lengths.
std::vector<Piece> piecesOf(const Keying &keying) {
  std::vector<Piece> pieces;
  for (std::size_t i = 1; i < keying.segments.size(); ++i) {
    const double end =
        i + 1 < keying.segments.size() ? keying.segments[i + 1].startSeconds : keying.endSeconds;
    pieces.push_back({keying.segments[i].keyDown, end - keying.segments[i].startSeconds});
  }
  return pieces;
}

// --- Keying -----------------------------------------------------------------

struct FarnsworthCase {
  double wordsPerMinute;
  double spacingWordsPerMinute;
  double dit;
  double characterGap;
  double wordGap;
  double word; // from one PARIS to the next
};

class FarnsworthTiming : public ::testing::TestWithParam<FarnsworthCase> {};

// ta = (60 c - 37.2 s) / (s c); character gap 3 ta / 19, word gap 7 ta / 19.
// 25/12: ta = (1500 - 446.4) / 300 = 3.512 s: 0.55453 s and 1.29389 s.
// 18/5: ta = (1080 - 186) / 90 = 9.9333 s: 1.56842 s and 3.65965 s.
// A spacing speed of 0, or above the character speed, is plain PARIS timing.
INSTANTIATE_TEST_SUITE_P(
    Keying, FarnsworthTiming,
    ::testing::Values(FarnsworthCase{25, 12, 0.048, 0.5545263, 1.2938947, 5.0},
                      FarnsworthCase{18, 5, 0.0666667, 1.5684211, 3.6596491, 12.0},
                      FarnsworthCase{20, 0, 0.06, 0.18, 0.42, 3.0},
                      FarnsworthCase{13, 20, 0.0923077, 0.2769231, 0.6461538, 4.6153846}));

TEST_P(FarnsworthTiming, GapsAndWordLengthFollowTheArrlFormula) {
  const FarnsworthCase &c = GetParam();
  KeyingSettings settings;
  settings.speed = {c.wordsPerMinute, c.spacingWordsPerMinute};
  const Keying keying = keyText("PARIS PARIS\n", settings);
  std::vector<std::pair<double, double>> marks; // start, end
  for (std::size_t i = 0; i < keying.segments.size(); ++i) {
    if (keying.segments[i].keyDown)
      marks.emplace_back(keying.segments[i].startSeconds, keying.segments[i + 1].startSeconds);
  }
  // P .--. A .- R .-. I .. S ...: 14 marks a word.
  ASSERT_EQ(marks.size(), 28u);
  EXPECT_NEAR(marks[0].second - marks[0].first, c.dit, 1e-6);
  EXPECT_NEAR(marks[1].second - marks[1].first, 3 * c.dit, 1e-6);
  EXPECT_NEAR(marks[1].first - marks[0].second, c.dit, 1e-6); // inside P
  EXPECT_NEAR(marks[4].first - marks[3].second, c.characterGap, 1e-6);
  EXPECT_NEAR(marks[14].first - marks[13].second, c.wordGap, 1e-6);
  EXPECT_NEAR(marks[14].first - marks[0].first, c.word, 1e-6);
}

struct SpeedChangeCase {
  const char *name;
  const char *text;
  KeyingSpeed start;
  SpeedChange change;
  std::vector<Piece> expected;
};

class SpeedChanges : public ::testing::TestWithParam<SpeedChangeCase> {};

// A dit is 0.0342857 s at 35 WPM, 0.08 s at 15 WPM, 0.048 s at 25 WPM; a
// Farnsworth unit at 25/12 is 3.512 / 19 = 0.1848421 s. Line gaps are 40
// units, and a gap goes at the speed of the character before it.
INSTANTIATE_TEST_SUITE_P(
    Keying, SpeedChanges,
    ::testing::Values(
        SpeedChangeCase{"SlowerFromTheSecondLine",
                        "E\nE\n",
                        {35, 0},
                        {1, 0, {15, 0}},
                        {{true, 0.0342857}, {false, 1.3714286}, {true, 0.08}, {false, 3.2}}},
        SpeedChangeCase{"SlowerWithinALine",
                        "EE\n",
                        {35, 0},
                        {0, 1, {15, 0}},
                        {{true, 0.0342857}, {false, 0.1028571}, {true, 0.08}, {false, 3.2}}},
        SpeedChangeCase{"FasterAfterAWordGap",
                        "E E\n",
                        {15, 0},
                        {0, 2, {35, 0}},
                        {{true, 0.08}, {false, 0.56}, {true, 0.0342857}, {false, 1.3714286}}},
        SpeedChangeCase{"FarnsworthFromTheSecondLine",
                        "T\nT\n",
                        {25, 0},
                        {1, 0, {25, 12}},
                        {{true, 0.144}, {false, 1.92}, {true, 0.144}, {false, 7.3936842}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(SpeedChanges, MarksAndGapsTakeTheNewLengths) {
  const SpeedChangeCase &c = GetParam();
  KeyingSettings settings;
  settings.speed = c.start;
  settings.speedChanges = {c.change};
  const Keying keying = keyText(c.text, settings);
  const std::vector<Piece> pieces = piecesOf(keying);
  // After the lead (1 s); the tail (1 s) lengthens the last gap.
  ASSERT_EQ(pieces.size(), c.expected.size());
  double total = 1.0;
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    const double tail = i + 1 == c.expected.size() ? 1.0 : 0.0;
    EXPECT_EQ(pieces[i].keyDown, c.expected[i].keyDown) << i;
    EXPECT_NEAR(pieces[i].seconds, c.expected[i].seconds + tail, 1e-6) << i;
    total += c.expected[i].seconds;
  }
  EXPECT_NEAR(keying.endSeconds, total + 1.0, 1e-6);
}

// --- Pass geometry ----------------------------------------------------------
//
// r = 6371 + 500 = 6871 km; omega = sqrt(398600.4418 / 6871^3) =
// 1.108508e-3 rad/s (7.6166 km/s). The station is beta from the orbit's plane
// with beta = acos(R cos E / r) - E: 0 at 90 degrees, 2.3794 degrees at 60,
// 4.0310 degrees at 45. At t from closest approach cos gamma = cos beta
// cos(omega t), range^2 = R^2 + r^2 - 2 R r cos gamma, range rate =
// R r cos beta sin(omega t) omega / range.

struct GeometryCase {
  const char *name;
  double maxElevationDegrees;
  double seconds;
  double rangeKm;
  double rangeRateKmPerSecond;
  double elevationDegrees;
};

class PassGeometry : public ::testing::TestWithParam<GeometryCase> {};

INSTANTIATE_TEST_SUITE_P(
    Pass, PassGeometry,
    ::testing::Values(
        // Overhead, the range at closest approach is the altitude.
        GeometryCase{"OverheadAtClosestApproach", 90, 0, 500.0, 0.0, 90.0},
        GeometryCase{"SixtyDegreesAtClosestApproach", 60, 0, 570.510, 0.0, 60.0},
        GeometryCase{"FortyFiveDegreesAtClosestApproach", 45, 0, 683.069, 0.0, 45.0},
        // 180 s is 11.43 degrees along the orbit: range 1409.62 km, rate
        // 6371 * 6871 * 0.19813 * 1.1085e-3 / 1409.62 = 6.8232 km/s,
        // elevation asin((6871 cos 11.43 - 6371) / 1409.62) = 14.95 degrees.
        GeometryCase{"OverheadThreeMinutesBefore", 90, -180, 1409.623, -6.82322, 14.9511},
        GeometryCase{"OverheadThreeMinutesAfter", 90, 180, 1409.623, 6.82322, 14.9511},
        // On the horizon (omega t = acos(6371 / 6871) = 0.383848 rad, 346.27 s)
        // the line of sight is tangent to the Earth: the range is
        // sqrt(r^2 - R^2) = 2573.13 km and the range rate v R / r =
        // R omega = 7.06231 km/s.
        GeometryCase{"OverheadOnTheHorizon", 90, -346.2745, 2573.131, -7.06231, 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(PassGeometry, RangeRateAndElevationAsWorkedOut) {
  const GeometryCase &c = GetParam();
  const SatellitePass pass(500, c.maxElevationDegrees);
  EXPECT_NEAR(pass.rangeKm(c.seconds), c.rangeKm, 0.01);
  EXPECT_NEAR(pass.rangeRateKmPerSecond(c.seconds), c.rangeRateKmPerSecond, 1e-4);
  EXPECT_NEAR(pass.elevationDegrees(c.seconds), c.elevationDegrees, 1e-3);
}

TEST(PassGeometry, DopplerOfAFiveHundredKilometreOverheadPass) {
  const SatellitePass pass(500, 90);
  EXPECT_NEAR(pass.orbitSpeedKmPerSecond(), 7.6166, 1e-4);
  // At the horizon R omega / c: 7.06231 / 299792.458 = 2.35572e-5 of the
  // carrier, 3437.0 Hz at 145.9 MHz and 10247.4 Hz at 435 MHz, the largest of
  // the pass: about +-3.3 and +-10 kHz over the six minutes of the pass
  // (6.82322 km/s: 3320.7 Hz and 9900.5 Hz).
  EXPECT_NEAR(pass.dopplerHz(145.9e6, -346.2745), 3437.0, 0.5);
  EXPECT_NEAR(pass.dopplerHz(435e6, 346.2745), -10247.4, 0.5);
  EXPECT_NEAR(pass.dopplerHz(145.9e6, -180), 3320.7, 0.5);
  EXPECT_NEAR(pass.dopplerHz(145.9e6, 180), -3320.7, 0.5);
  EXPECT_NEAR(pass.dopplerHz(435e6, -180), 9900.5, 0.5);
  EXPECT_EQ(pass.dopplerHz(435e6, 0), 0.0);
  // Steepest at closest approach: d(range rate)/dt = R r omega^2 / range =
  // 0.107582 km/s^2, so 52.36 Hz/s at 145.9 MHz.
  EXPECT_NEAR(pass.dopplerHz(145.9e6, -0.5) - pass.dopplerHz(145.9e6, 0.5), 52.36, 0.01);
}

// --- Pass signal ------------------------------------------------------------

// The key held down from 0.5 s to the end.
Keying keyHeldDown(double seconds) {
  Keying keying;
  keying.segments = {{0, false}, {0.5, true}};
  keying.endSeconds = seconds;
  return keying;
}

PassSignalSettings quietPass(double carrierHz, double maxElevationDegrees) {
  PassSignalSettings settings;
  settings.carrierHz = carrierHz;
  settings.maxElevationDegrees = maxElevationDegrees;
  settings.snrDb = std::numeric_limits<double>::infinity();
  return settings;
}

struct RetuneCase {
  const char *name;
  double carrierHz;
  double maxElevationDegrees;
  std::size_t retunes;
  double secondsBetweenRetunesAtClosestApproach;
};

class PassRetuning : public ::testing::TestWithParam<RetuneCase> {};

// Over six minutes the Doppler shift falls from +D to -D; the pitch falls
// from 700 Hz to 500 Hz and is brought back up by 200 Hz, floor(2 D / 200)
// times. At closest approach it falls fastest (R r cos beta omega^2 / range
// * f / c), once every 200 Hz / that rate.
// 145.9 MHz, 60 degrees: D = 3257.7 Hz, 32 retunes, 45.85 Hz/s: 4.362 s.
// 435 MHz, 45 degrees: D = 9387.3 Hz, 93 retunes, 113.98 Hz/s: 1.755 s.
INSTANTIATE_TEST_SUITE_P(Pass, PassRetuning,
                         ::testing::Values(RetuneCase{"At145900kHz60Degrees", 145.9e6, 60, 32,
                                                      4.362},
                                           RetuneCase{"At435MHz45Degrees", 435e6, 45, 93, 1.755}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(PassRetuning, StepsBackTo700HzAndTheToneFollowsWithoutAPhaseBreak) {
  const RetuneCase &c = GetParam();
  PassSignalGenerator generator(keyHeldDown(360), quietPass(c.carrierHz, c.maxElevationDegrees));
  ASSERT_EQ(generator.totalSamples(), 360 * 8000);
  std::vector<float> x(static_cast<std::size_t>(generator.totalSamples()));
  std::vector<double> pitch(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    ASSERT_EQ(generator.generate(std::span<float>(&x[n], 1)), 1u);
    pitch[n] = generator.pitchHz();
  }
  EXPECT_EQ(pitch.front(), 700.0);
  EXPECT_GE(*std::min_element(pitch.begin(), pitch.end()), 500.0);
  EXPECT_LE(*std::max_element(pitch.begin(), pitch.end()), 700.0);

  const std::vector<Retune> &retunes = generator.retunes();
  ASSERT_EQ(retunes.size(), c.retunes);
  for (const Retune &retune : retunes)
    EXPECT_NEAR(retune.jumpHz, 200, 0.05) << retune.seconds;
  const auto after =
      std::find_if(retunes.begin(), retunes.end(), [](const Retune &r) { return r.seconds > 180; });
  ASSERT_TRUE(after != retunes.begin() && after != retunes.end());
  EXPECT_NEAR(after->seconds - std::prev(after)->seconds, c.secondsBetweenRetunesAtClosestApproach,
              0.02);

  // Every sample continues the sine of the samples before it at the pitch
  // reported for it: x[n+1] = A sin(phi + w'), with A sin phi = x[n] and
  // A cos phi = (x[n] cos w - x[n-1]) / sin w.
  const double rate = 8000;
  double worst = 0;
  for (std::size_t n = 8000; n + 1 < x.size(); ++n) {
    const double w = 2 * std::numbers::pi * pitch[n] / rate;
    const double wNext = 2 * std::numbers::pi * pitch[n + 1] / rate;
    const double cosine = (x[n] * std::cos(w) - x[n - 1]) / std::sin(w);
    const double predicted = x[n] * std::cos(wNext) + cosine * std::sin(wNext);
    worst = std::max(worst, std::abs(predicted - x[n + 1]));
  }
  EXPECT_LT(worst, 1e-5);
}

// The key-down amplitude over 10 ms from `seconds` (7 cycles of 700 Hz).
double amplitudeAt(const std::vector<float> &x, double seconds) {
  const auto start = static_cast<std::size_t>(std::llround(seconds * 8000));
  double power = 0;
  for (std::size_t n = start; n < start + 80; ++n)
    power += static_cast<double>(x[n]) * x[n];
  return std::sqrt(2 * power / 80);
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

struct SpinCase {
  double periodSeconds;
  double fromClosestApproach;
  double expectedDb;
};

class SpinNullLevels : public ::testing::TestWithParam<SpinCase> {};

// The deepest point at closest approach and every period from it, -20 dB;
// half way down the 0.5 s slope -10 dB; 0 dB from 0.5 s away. Within 7 s of
// closest approach the range grows by under 0.05 dB.
INSTANTIATE_TEST_SUITE_P(Pass, SpinNullLevels,
                         ::testing::Values(SpinCase{7, 0, -20}, SpinCase{7, 0.25, -10},
                                           SpinCase{7, -0.25, -10}, SpinCase{7, 0.6, 0},
                                           SpinCase{7, 3.5, 0}, SpinCase{7, 7, -20},
                                           SpinCase{7, -7, -20}, SpinCase{5, 5, -20},
                                           SpinCase{5, -4.75, -10}, SpinCase{5, 2.5, 0}));

TEST_P(SpinNullLevels, FallTwentyDecibelsOncePerTurn) {
  const SpinCase &c = GetParam();
  PassSignalSettings settings = quietPass(0, 60);
  settings.spin.periodSeconds = c.periodSeconds;
  const std::vector<float> x = generatePassSignal(keyHeldDown(30), settings);
  // Closest approach at 15 s; the window centred on the time asked for.
  const double level = amplitudeAt(x, 15 + c.fromClosestApproach - 0.005);
  EXPECT_NEAR(decibels(level / 0.25), c.expectedDb, 0.25);
}

TEST(PassLevels, FallWithRangeFromClosestApproach) {
  // Overhead, three minutes from closest approach the range is 1409.62 km:
  // the level is 500 / 1409.62 of it, -9.00 dB.
  const std::vector<float> x = generatePassSignal(keyHeldDown(360), quietPass(0, 90));
  EXPECT_NEAR(decibels(amplitudeAt(x, 180) / 0.25), 0.0, 0.01);
  EXPECT_NEAR(decibels(amplitudeAt(x, 360 - 0.01) / 0.25), -9.00, 0.02);
}

// An amplitude at `hz` over the whole of `x` (a whole number of cycles).
double amplitudeAtFrequency(const std::vector<float> &x, double hz) {
  std::complex<double> sum = 0;
  for (std::size_t n = 0; n < x.size(); ++n)
    sum += static_cast<double>(x[n]) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / 8000);
  return 2 * std::abs(sum) / static_cast<double>(x.size());
}

TEST(PassLevels, TheBirdieIsASteadyCarrierAt850HzAtTheBeaconsLevel) {
  // Key up throughout: only the birdie. 0 dB is the beacon's 0.25 at closest
  // approach; -6 dB half of it (0.12530).
  Keying keyUp;
  keyUp.segments = {{0, false}};
  keyUp.endSeconds = 2;
  for (const double levelDb : {0.0, -6.0}) {
    PassSignalSettings settings = quietPass(145.9e6, 60);
    settings.birdieLevelDb = levelDb;
    const std::vector<float> x = generatePassSignal(keyUp, settings);
    const double expected = 0.25 * std::pow(10.0, levelDb / 20);
    EXPECT_NEAR(amplitudeAtFrequency(x, 850), expected, 1e-4) << levelDb;
    EXPECT_LT(amplitudeAtFrequency(x, 845), 1e-4) << levelDb;
    EXPECT_LT(amplitudeAtFrequency(x, 700), 1e-4) << levelDb;
    // Steady: the same in the first and the last half second.
    const std::vector<float> first(x.begin(), x.begin() + 4000);
    const std::vector<float> last(x.end() - 4000, x.end());
    EXPECT_NEAR(amplitudeAtFrequency(first, 850), expected, 1e-4) << levelDb;
    EXPECT_NEAR(amplitudeAtFrequency(last, 850), expected, 1e-4) << levelDb;
  }
}

TEST(PassLevels, NoiseInTwoThousandFiveHundredHertzIsTheSnrBelowTheBeaconAtClosestApproach) {
  // Key-down power 0.25^2 / 2 = 0.03125; at +6 dB the noise has 0.0078496 in
  // 2500 Hz, 0.0125594 over the 4000 Hz up to half the sample rate.
  Keying keyUp;
  keyUp.segments = {{0, false}};
  keyUp.endSeconds = 60;
  PassSignalSettings settings = quietPass(0, 60);
  settings.snrDb = 6;
  const std::vector<float> x = generatePassSignal(keyUp, settings);
  double power = 0;
  for (const float sample : x)
    power += static_cast<double>(sample) * sample;
  EXPECT_NEAR(power / static_cast<double>(x.size()), 0.0125594, 0.0125594 * 0.01);
}

TEST(PassClicks, ShortImpulsesAtTheirAverageRate) {
  // 0.5 a second over 1000 s: 500 on average, a standard deviation of 22.
  Keying keyUp;
  keyUp.segments = {{0, false}};
  keyUp.endSeconds = 1000;
  PassSignalSettings settings = quietPass(0, 60);
  settings.clicksPerSecond = 0.5;
  settings.clickAmplitude = 0.8;
  PassSignalGenerator generator(keyUp, settings);
  std::vector<float> x(static_cast<std::size_t>(generator.totalSamples()));
  generator.generate(x);
  const std::vector<std::int64_t> &starts = generator.clickStarts();
  EXPECT_GT(starts.size(), 434u);
  EXPECT_LT(starts.size(), 566u);
  // Each click: +-0.8 at its start, decaying by e every 0.2 ms (e^-0.625 a sample), gone after
  // 1 ms (8 samples); nothing between clicks.
  std::vector<bool> inClick(x.size(), false);
  std::size_t positive = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const auto s = static_cast<std::size_t>(starts[k]);
    for (std::size_t n = s; n < std::min(s + 8, x.size()); ++n)
      inClick[n] = true;
    const bool alone = (k == 0 || starts[k - 1] + 8 <= starts[k]) &&
                       (k + 1 == starts.size() || starts[k] + 8 <= starts[k + 1]);
    if (!alone || s + 8 >= x.size())
      continue;
    EXPECT_NEAR(std::abs(x[s]), 0.8, 1e-6) << s;
    positive += x[s] > 0 ? 1 : 0;
    EXPECT_NEAR(x[s + 1] / x[s], std::exp(-0.625), 1e-6) << s;
    EXPECT_EQ(x[s + 8], 0.0f) << s;
  }
  // Either sign, at random.
  EXPECT_GT(positive, starts.size() / 3);
  EXPECT_LT(positive, starts.size() * 2 / 3);
  std::size_t stray = 0;
  for (std::size_t n = 0; n < x.size(); ++n)
    stray += !inClick[n] && x[n] != 0.0f ? 1 : 0;
  EXPECT_EQ(stray, 0u);
}

// --- Rows of the quality table ------------------------------------------------

TEST(QualityRows, APassRowLastsSixMinutesAndSendsTheWholeLinesThatFit) {
  for (const QualityRow &row : passRows()) {
    RowSignal signal(row, 90, 20140305);
    EXPECT_EQ(signal.totalSamples(), 360 * 8000) << row.name;
    const std::string &sent = signal.sent();
    ASSERT_FALSE(sent.empty()) << row.name;
    EXPECT_EQ(sent.back(), '\n') << row.name;
    // At 20 WPM one more line would not fit.
    const auto lines = static_cast<int>(std::count(sent.begin(), sent.end(), '\n'));
    KeyingSettings keying;
    EXPECT_LE(keyText(sent, keying).endSeconds, 360) << row.name;
    EXPECT_GT(keyText(makeBeaconLines(lines + 1, 20140305), keying).endSeconds, 360) << row.name;
    EXPECT_EQ(sent, makeBeaconLines(lines, 20140305)) << row.name;
  }
  // A few lines: a shorter pass centred on closest approach.
  RowSignal shortPass(passRows().front(), 3, 20140305);
  const double seconds = keyText(makeBeaconLines(3, 20140305), KeyingSettings{}).endSeconds;
  EXPECT_NEAR(shortPass.durationSeconds(), seconds, 1e-3);
  EXPECT_LT(shortPass.durationSeconds(), 360);
}

// --- Whole lines --------------------------------------------------------------

struct WholeLinesCase {
  const char *name;
  const char *received;
  int whole;
};

class WholeLines : public ::testing::TestWithParam<WholeLinesCase> {};

INSTANTIATE_TEST_SUITE_P(
    Score, WholeLines,
    ::testing::Values(
        WholeLinesCase{"Right", "S1 80 FF 00 7F\nS2 6A 5C 41 B2\nS1 00 11 22 33\n", 3},
        WholeLinesCase{"WrongCharacter", "S1 80 FF 00 7F\nS2 6A 5E 41 B2\nS1 00 11 22 33\n", 3},
        WholeLinesCase{"SpacesDoNotCount", "S180FF007F\nS2 6A 5C 4 1 B2\nS1 00 11 22 33\n", 3},
        WholeLinesCase{"SplitLine", "S1 80 FF 00 7F\nS 2\n6A 5C 41 B2\nS1 00 11 22 33\n", 2},
        WholeLinesCase{"StrayLineBefore", "S1 80 FF 00 7F\nE\nS2 6A 5C 41 B2\nS1 00 11 22 33\n", 2},
        WholeLinesCase{"LineEndLost", "S1 80 FF 00 7FS2 6A 5C 41 B2\nS1 00 11 22 33\n", 2},
        WholeLinesCase{"LastLineMissing", "S1 80 FF 00 7F\nS2 6A 5C 41 B2\n", 2},
        WholeLinesCase{"JunkLineAtTheEnd", "S1 80 FF 00 7F\nS2 6A 5C 41 B2\nS1 00 11 22 33\nT\n",
                       2},
        WholeLinesCase{"Nothing", "", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(WholeLines, CountsTheLinesThatCameOutAsOneLine) {
  const char *sent = "S1 80 FF 00 7F\nS2 6A 5C 41 B2\nS1 00 11 22 33\n";
  EXPECT_EQ(wholeLines(sent, GetParam().received), GetParam().whole);
}

} // namespace
} // namespace quendal::testing
