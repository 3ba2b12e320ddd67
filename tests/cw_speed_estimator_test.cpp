#include "cw/speed_estimator.h"

#include "cw/morse_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

namespace quendal::cw {
namespace {

// Baseband as the speed estimator gets it: `seconds` of Morse at
// `wordsPerMinute` (marks of 1 and 3 dits, gaps of 1, 3 and 7), a tone of
// amplitude 1 with the key down, complex white noise of power 0.05 per sample
// in all three channels.
class KeyedBaseband {
public:
  explicit KeyedBaseband(std::uint64_t seed, float noiseSigma = 0.158f)
      : random_(seed), noise_(0.0f, noiseSigma) {}

  // Gaps between characters and words last `factor` times as long
  // (Farnsworth timing).
  void stretchSpacing(double factor) { spacing_ = factor; }

  // Silence (noise only), as between lines.
  void pause(double seconds, std::vector<BasebandSample> &out) {
    for (auto n = static_cast<int>(seconds * kBasebandRate); n > 0; --n)
      out.push_back({noise(), noise(), noise()});
  }

  void send(double wordsPerMinute, double seconds, std::vector<BasebandSample> &out) {
    const double dit = 1.2 / wordsPerMinute * kBasebandRate; // samples
    const auto key = [&](bool down, double dits) {
      for (auto n = static_cast<int>(dits * dit + 0.5); n > 0; --n)
        out.push_back({down ? std::complex<float>(1, 0) + noise() : noise(), noise(), noise()});
      if (down)
        lastMarkEnd_ = out.size();
    };
    constexpr std::string_view kText = "S1 80 FF 00 7F 8F3A 8E21 0312 0344 H 453 P 1002 T 215216 ";
    const std::size_t end = out.size() + static_cast<std::size_t>(seconds * kBasebandRate);
    while (out.size() < end) {
      const char c = kText[next_++ % kText.size()];
      if (c == ' ') {
        key(false, 4 * spacing_); // with the 3 after the character: 7
        continue;
      }
      const std::string_view elements = elementsOf(c);
      for (std::size_t e = 0; e < elements.size(); ++e) {
        key(true, elements[e] == '-' ? 3 : 1);
        key(false, e + 1 < elements.size() ? 1 : 3 * spacing_);
      }
    }
  }

  // Where the last mark sent ended in `out`.
  std::size_t lastMarkEnd() const { return lastMarkEnd_; }

private:
  std::complex<float> noise() { return {noise_(random_), noise_(random_)}; }
  std::size_t lastMarkEnd_ = 0;

  std::mt19937_64 random_;
  std::normal_distribution<float> noise_;
  std::size_t next_ = 0;
  double spacing_ = 1;
};

class SpeedEstimatorSpeeds : public ::testing::TestWithParam<double> {};

TEST_P(SpeedEstimatorSpeeds, FindsTheDitLengthFromTheMarksAndGaps) {
  // A dit lasts 1.2 / WPM seconds: 100 ms at 12 WPM, 60 ms at 20, 40 ms at 30.
  const double wpm = GetParam();
  std::vector<BasebandSample> baseband;
  KeyedBaseband(3).send(wpm, 30, baseband);
  SpeedEstimator speed;
  for (const BasebandSample &sample : baseband)
    speed.push(sample);
  ASSERT_TRUE(speed.known());
  EXPECT_NEAR(speed.ditSeconds(), 1.2 / wpm, 0.03 * 1.2 / wpm);
  EXPECT_NEAR(speed.wordsPerMinute(), wpm, 0.03 * wpm);
}

INSTANTIATE_TEST_SUITE_P(CwSpeedEstimator, SpeedEstimatorSpeeds,
                         ::testing::Values(12.0, 20.0, 30.0));

TEST(CwSpeedEstimator, FollowsAJumpInSpeed) {
  // 15 WPM for a minute, then 30 WPM: the new speed within 30 s.
  std::vector<BasebandSample> baseband;
  KeyedBaseband sender(4);
  sender.send(15, 60, baseband);
  SpeedEstimator speed;
  for (const BasebandSample &sample : baseband)
    speed.push(sample);
  ASSERT_TRUE(speed.known());
  EXPECT_NEAR(speed.wordsPerMinute(), 15, 0.45);
  baseband.clear();
  sender.send(30, 30, baseband);
  for (const BasebandSample &sample : baseband)
    speed.push(sample);
  EXPECT_NEAR(speed.wordsPerMinute(), 30, 0.9);
}

TEST(CwSpeedEstimator, MeasuresHowFarTheCharactersAreSpacedOut) {
  // Characters at 25 WPM, spaced as at 12 WPM: gaps of 11.5 and 27 dits.
  for (const double factor : {1.0, 2.0, 3.84}) {
    std::vector<BasebandSample> baseband;
    KeyedBaseband sender(5);
    sender.stretchSpacing(factor);
    sender.send(25, 40, baseband);
    SpeedEstimator speed;
    for (const BasebandSample &sample : baseband)
      speed.push(sample);
    ASSERT_TRUE(speed.known()) << factor;
    EXPECT_NEAR(speed.wordsPerMinute(), 25, 0.75) << factor;
    EXPECT_NEAR(speed.spacing(), factor, 0.1 * factor) << factor;
  }
}

TEST(CwSpeedEstimator, ALineAtAnotherSpeedIsTakenFromItsFirstRuns) {
  // 35 WPM, a pause as between lines, then 15 WPM: unsure from the new
  // line's first runs, and its speed within four seconds of its start (the
  // first fourteen runs).
  std::vector<BasebandSample> baseband;
  KeyedBaseband sender(8);
  sender.send(35, 20, baseband);
  sender.pause(2.5, baseband);
  const std::size_t lineStart = baseband.size();
  sender.send(15, 10, baseband);
  SpeedEstimator speed;
  bool unsure = false;
  double wpmAfterFourSeconds = 0;
  for (std::size_t i = 0; i < baseband.size(); ++i) {
    speed.push(baseband[i]);
    unsure = unsure || speed.unsure();
    if (i == lineStart + 4 * kBasebandRate)
      wpmAfterFourSeconds = speed.wordsPerMinute();
    if (i == lineStart - 1) {
      EXPECT_NEAR(speed.wordsPerMinute(), 35, 1.05);
    }
  }
  EXPECT_TRUE(unsure);
  EXPECT_NEAR(wpmAfterFourSeconds, 15, 1.5);
}

TEST(CwSpeedEstimator, DeepBelowTheNoiseItKeepsToTheSpeed) {
  // Noise of 1.58 per component: about -14 dB in 2500 Hz for the decoder.
  // Twenty minutes of lines at 20 WPM, read once a minute: told the signal
  // is weak, the estimate stays within 15 %; without, noise splitting the
  // marks pulled it up to 24.5 WPM.
  KeyedBaseband signal(7, 1.58f);
  std::vector<BasebandSample> samples;
  SpeedEstimator estimator;
  estimator.setWeak(true);
  for (int minute = 0; minute < 20; ++minute) {
    samples.clear();
    signal.send(20, 50, samples);
    signal.pause(10, samples);
    for (const BasebandSample &sample : samples)
      estimator.push(sample);
    ASSERT_TRUE(estimator.known()) << "minute " << minute;
    EXPECT_NEAR(estimator.wordsPerMinute(), 20, 3) << "minute " << minute;
  }
}

TEST(CwSpeedEstimator, TellsHowLongItHasBeenQuiet) {
  // Noise only, then 20 s of Morse at 20 WPM, then 3 s of silence: nothing
  // is quiet before a signal was heard, no stretch of the Morse is quiet for
  // longer than a word gap (7 dits, 0.42 s), and the silence after it is
  // quiet from about its start (the power is smoothed over most of a dit,
  // which moves the edges by a fraction of it).
  KeyedBaseband baseband(7);
  std::vector<BasebandSample> samples;
  baseband.pause(2, samples);
  const std::size_t morseStart = samples.size();
  baseband.send(20, 20, samples);
  const std::size_t silenceStart = samples.size();
  baseband.pause(3, samples);
  SpeedEstimator estimator;
  double quietBefore = 0, longestInMorse = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    estimator.push(samples[i]);
    if (i < morseStart)
      quietBefore = std::max(quietBefore, estimator.quietSeconds());
    else if (i < silenceStart && i > morseStart + kBasebandRate)
      longestInMorse = std::max(longestInMorse, estimator.quietSeconds());
  }
  EXPECT_EQ(quietBefore, 0.0);
  EXPECT_LT(longestInMorse, 0.45);
  EXPECT_GT(longestInMorse, 0.3);
  // The last character's gap of 3 dits came before the silence.
  EXPECT_NEAR(estimator.quietSeconds(), 3.0 + 3 * 0.06, 0.05);
}

TEST(CwSpeedEstimator, TellsAWeakSignalsSilenceOverAWindow) {
  // Noise of 1.0 per component: about -10 dB in 2500 Hz for the decoder.
  // Lines of 25 s at 20 WPM with 3 s of silence after each: the mean power
  // over the newest 23 dits is quiet nowhere in a line (whose longest gap is
  // a word gap of 7 dits), and in each silence from 20 to 26 dits on (the
  // tail of the last mark may still be in the window). The newest samples
  // alone stay quiet for less than a line's end (20 dits, 1.2 s): noise
  // keeps rising above where a mark ends.
  KeyedBaseband baseband(3, 1.0f);
  std::vector<BasebandSample> samples;
  std::vector<std::pair<std::size_t, std::size_t>> lines; // [start, end)
  baseband.pause(2, samples);
  for (int line = 0; line < 4; ++line) {
    const std::size_t start = samples.size();
    baseband.send(20, 25, samples);
    lines.emplace_back(start, baseband.lastMarkEnd());
    baseband.pause(3, samples);
  }
  SpeedEstimator estimator;
  constexpr double kDit = 0.06 * kBasebandRate; // samples
  std::size_t line = 0;
  std::vector<double> quietAfter(lines.size(), -1); // dits into the silence
  double longestQuiet = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    estimator.push(samples[i]);
    const double share = estimator.markShareOver(23);
    const bool quiet = share < 0.05;
    while (line + 1 < lines.size() && i >= lines[line + 1].first)
      ++line;
    const auto [start, end] = lines[line];
    if (i < start)
      continue;
    if (i < end) {
      if (estimator.known() && i > start + kBasebandRate) {
        EXPECT_GT(share, 0.1) << "line " << line << " at " << (i - start) / kDit << " dits";
      }
    } else {
      longestQuiet = std::max(longestQuiet, estimator.quietSeconds());
      if (quiet && quietAfter[line] < 0)
        quietAfter[line] = static_cast<double>(i - end) / kDit;
    }
  }
  for (std::size_t k = 1; k < lines.size(); ++k) { // the speed is known from the second on
    EXPECT_GE(quietAfter[k], 20) << "line " << k;
    EXPECT_LE(quietAfter[k], 26) << "line " << k;
  }
  EXPECT_LT(longestQuiet, 1.2);
}

TEST(CwSpeedEstimator, NoiseAloneGivesNoSpeed) {
  std::mt19937_64 random(6);
  std::normal_distribution<float> noise(0.0f, 0.158f);
  SpeedEstimator speed;
  for (int i = 0; i < 60 * kBasebandRate; ++i) {
    const auto n = [&] { return std::complex<float>(noise(random), noise(random)); };
    speed.push({n(), n(), n()});
  }
  EXPECT_FALSE(speed.known());
}

} // namespace
} // namespace quendal::cw
