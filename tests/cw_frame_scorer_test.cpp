#include "cw/frame_scorer.h"

#include "cw/morse_code.h"
#include "cw/morse_lattice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

namespace quendal::cw {
namespace {

constexpr double kFrameSamples = 7.5; // a quarter of a 60 ms dit at 500 Hz
constexpr double kNoise = 1.0;        // noise energy of a frame

// Frames of Morse keying with the key-down tone's energy `markAt(frame)`
// and complex Gaussian noise of energy kNoise in the tone and in each
// reference.
template <typename MarkAt> std::vector<ToneFrame> keyedFrames(int count, MarkAt markAt) {
  std::mt19937_64 random(9);
  std::normal_distribution<double> gaussian(0.0, std::sqrt(kNoise / 2));
  const auto noise = [&] { return std::complex<double>(gaussian(random), gaussian(random)); };
  std::vector<bool> key;
  constexpr std::string_view kText = "S1 80 FF 00 7F 8F3A 8E21 0312 0344 H 453 P 1002 T 215216 ";
  for (std::size_t next = 0; static_cast<int>(key.size()) < count; ++next) {
    const char c = kText[next % kText.size()];
    const std::string_view elements = elementsOf(c);
    for (std::size_t e = 0; e < elements.size(); ++e) {
      key.insert(key.end(), (elements[e] == '-' ? 3 : 1) * kFramesPerDit, true);
      key.insert(key.end(), (e + 1 < elements.size() ? 1 : 3) * kFramesPerDit, false);
    }
    if (c == ' ')
      key.insert(key.end(), 4 * kFramesPerDit, false);
  }
  std::vector<ToneFrame> frames;
  for (int i = 0; i < count; ++i) {
    const double amplitude = key[static_cast<std::size_t>(i)] ? std::sqrt(markAt(i)) : 0.0;
    frames.push_back(
        {amplitude + noise(), 0.5 * (std::norm(noise()) + std::norm(noise())), kFrameSamples});
  }
  return frames;
}

// The energy of a tone `peak` above the noise per frame in `frame`, under a
// tumbling satellite's antenna nulls: every 5 s the level falls by 20 dB
// over half a second, linearly in dB, and rises back.
double underNulls(double peak, int frame) {
  const double seconds = frame * kFrameSamples / 500;
  const double fromDeepest = std::abs(std::remainder(seconds - 2.5, 5.0));
  const double db = fromDeepest < 0.5 ? -20 * (1 - fromDeepest / 0.5) : 0.0;
  return peak * std::pow(10.0, db / 10);
}

TEST(CwFrameScorer, RecoversTheMarkLevelThroughAFade) {
  // The tone's level swings sinusoidally between 0 and -10 dB every 8 s
  // (533 frames of 15 ms): from 20 dB above the noise per frame to 10 dB.
  // Measured over the longest window alone, the level would be off by up to
  // 8 dB; the short windows keep it within a dB or so.
  const auto markAt = [](int frame) {
    const double seconds = frame * kFrameSamples / 500;
    const double db = -5 + 5 * std::cos(2 * std::numbers::pi * seconds / 8);
    return 100 * std::pow(10.0, db / 10);
  };
  const int count = 6000;
  const std::vector<ToneFrame> frames = keyedFrames(count, markAt);
  FrameScorer scorer;
  std::vector<FrameEvidence> evidence;
  int scored = 0;
  int within1Db = 0;
  double worstDb = 0;
  double noiseSum = 0;
  const auto check = [&] {
    for (; scored < static_cast<int>(evidence.size()); ++scored) {
      if (scored < kLongScoreWindow) // the levels settle first
        continue;
      const FrameScorer::Levels levels = scorer.lastLevels().value();
      const double errorDb = 10 * std::log10(levels.mark / markAt(scored));
      within1Db += std::abs(errorDb) < 1 ? 1 : 0;
      worstDb = std::max(worstDb, std::abs(errorDb));
      noiseSum += levels.noise;
    }
  };
  for (const ToneFrame &frame : frames) {
    scorer.push(frame, evidence);
    check();
  }
  // Each frame is scored once kScoreLookahead later frames are in, the rest
  // at the end.
  EXPECT_EQ(static_cast<int>(evidence.size()), count - kScoreLookahead);
  scorer.flush(evidence);
  EXPECT_EQ(static_cast<int>(evidence.size()), count);
  const int checked = count - 2 * kLongScoreWindow;
  EXPECT_GT(within1Db, 0.9 * checked);
  // Windows of a few dits, used where they measure precisely enough to follow
  // a fast fade, let single frames stray a little further than a dB.
  EXPECT_LT(worstDb, 3.0);
  EXPECT_NEAR(noiseSum / checked, kNoise, 0.05);
}

TEST(CwFrameScorer, FollowsAStrongToneIntoAnAntennasNull) {
  // A tumbling satellite: 40 dB above the noise per frame, falling by 20 dB
  // over half a second and rising back, every 5 s. Where a frame's level
  // stands 6 dB above the tone's, a mark scores as a gap however strong it
  // is: that may happen only at the sharp bottom of a null, and never by
  // much.
  const auto markAt = [](int frame) { return underNulls(1e4, frame); };
  const int count = 4000;
  const std::vector<ToneFrame> frames = keyedFrames(count, markAt);
  FrameScorer scorer;
  std::vector<FrameEvidence> evidence;
  double worstAboveDb = 0;
  int farAbove = 0;
  int deep = 0, deepMoving = 0, steady = 0, steadyMoving = 0;
  for (const ToneFrame &frame : frames) {
    const std::size_t before = evidence.size();
    scorer.push(frame, evidence);
    const int scored = static_cast<int>(before);
    if (evidence.size() > before && scored >= kLongScoreWindow) {
      const double db = 10 * std::log10(scorer.lastLevels()->mark / markAt(scored));
      worstAboveDb = std::max(worstAboveDb, db);
      farAbove += db > 6 ? 1 : 0;
      // The frames say where the level moves: in the nulls, not between.
      const double fromDeepest = std::abs(std::remainder(scored * kFrameSamples / 500 - 2.5, 5.0));
      const bool moving = evidence.back().levelMoving;
      if (fromDeepest < 0.3) {
        ++deep;
        deepMoving += moving ? 1 : 0;
      } else if (fromDeepest > 1.5) {
        ++steady;
        steadyMoving += moving ? 1 : 0;
      }
    }
  }
  // Twelve nulls; a level held from before a null stands up to 20 dB above,
  // for about ten frames in each.
  EXPECT_LT(farAbove, 15);
  EXPECT_LT(worstAboveDb, 12.0);
  EXPECT_GT(deepMoving, 0.9 * deep);
  EXPECT_LT(steadyMoving, 0.02 * steady);
}

TEST(CwFrameScorer, ANullTooDeepToMeasureSaysTheLevelDipped) {
  // The same nulls on a tone 20 dB above the noise per frame (a pass near
  // +6 dB): at their bottom the short windows often see too little of the
  // key to measure it and the level held stays high (in this signal for 15
  // of 222 frames there; the others are moving, or followed down), and those
  // frames say the level may have dipped. Between the
  // nulls, and at 6 dB per frame (about -10 dB in 2500 Hz at 20 WPM, where
  // short windows scatter by several dB), no frame says so.
  const auto dippedFrames = [](double peak, auto inside) {
    const auto markAt = [peak](int frame) { return underNulls(peak, frame); };
    FrameScorer scorer;
    std::vector<FrameEvidence> evidence;
    for (const ToneFrame &frame : keyedFrames(4000, markAt))
      scorer.push(frame, evidence);
    scorer.flush(evidence);
    int frames = 0, dipped = 0;
    for (std::size_t i = kLongScoreWindow; i < evidence.size(); ++i) {
      const double fromDeepest =
          std::abs(std::remainder(static_cast<double>(i) * kFrameSamples / 500 - 2.5, 5.0));
      if (inside(fromDeepest)) {
        ++frames;
        dipped += evidence[i].levelDipped ? 1 : 0;
      }
    }
    return std::pair{dipped, frames};
  };
  const auto bottom = [](double fromDeepest) { return fromDeepest < 0.15; };
  const auto between = [](double fromDeepest) { return fromDeepest > 1.0; };
  const auto [atBottom, bottomFrames] = dippedFrames(100.0, bottom);
  EXPECT_GT(atBottom, bottomFrames / 20);
  EXPECT_EQ(dippedFrames(100.0, between).first, 0);
  EXPECT_EQ(dippedFrames(4.0, [](double) { return true; }).first, 0);
}

TEST(CwFrameScorer, TheMarkLevelFollowsANullsFall) {
  // Nulls of 20 dB on a tone 20 dB above the noise per frame, as above: the
  // level fits lag behind the fall; where the level is 10 dB down or more,
  // the mark level given stays near it (a mark scored at a level far above
  // its own looks like a gap): 3.5 dB above it (median) and 7.5 dB (90th
  // percentile), where the fits alone give 5.6 and 15.3 dB.
  const auto levelAt = [](int frame) { return underNulls(100, frame); };
  FrameScorer scorer;
  std::vector<FrameEvidence> evidence;
  for (const ToneFrame &frame : keyedFrames(8000, levelAt))
    scorer.push(frame, evidence);
  scorer.flush(evidence);
  std::vector<double> aboveDb;
  for (std::size_t i = kLongScoreWindow; i < evidence.size(); ++i) {
    if (levelAt(static_cast<int>(i)) <= 10)
      aboveDb.push_back(10 * std::log10(evidence[i].markPower / levelAt(static_cast<int>(i))));
  }
  ASSERT_GT(aboveDb.size(), 100u);
  std::sort(aboveDb.begin(), aboveDb.end());
  EXPECT_LT(aboveDb[aboveDb.size() / 2], 4.5);
  EXPECT_LT(aboveDb[aboveDb.size() * 9 / 10], 11.0);
}

TEST(CwFrameScorer, EvidenceIsInUnitsOfTheNoiseWeightedByTheMarkAmplitude) {
  // A steady tone of energy 100 over noise 1: a key-down frame's evidence is
  // about 100 e^(j phi) (its amplitude 10 over the noise's 1, times the
  // mark's amplitude 10 in the same units), with markPower 100. The levels
  // are measured, so each frame's figures scatter: by some per cent, and by
  // up to about a third where a window of a few dits is taken (it must
  // follow fast fades; the long windows look only ten dits ahead).
  const std::vector<ToneFrame> frames = keyedFrames(4000, [](int) { return 100.0; });
  FrameScorer scorer;
  std::vector<FrameEvidence> evidence;
  for (const ToneFrame &frame : frames)
    scorer.push(frame, evidence);
  scorer.flush(evidence);
  double markPowerSum = 0;
  double downSum = 0;
  int down = 0;
  for (std::size_t i = kLongScoreWindow; i < evidence.size(); ++i) {
    EXPECT_NEAR(evidence[i].markPower, 100, 35) << i;
    markPowerSum += evidence[i].markPower;
    if (std::abs(frames[i].tone) > 5) {
      downSum += evidence[i].matched.real();
      ++down;
    }
  }
  EXPECT_NEAR(markPowerSum / static_cast<double>(evidence.size() - kLongScoreWindow), 100, 5);
  ASSERT_GT(down, 1000);
  EXPECT_NEAR(downSum / down, 100, 5);
}

// Noise that rises in the tone's channel and in the references alike, as a
// receiver's AGC lets it up in a pause or a click brings it for a frame, is
// weighed as noise: a frame there gives the lattice no stronger mark than
// the risen noise allows (a steady tone of energy 100 over noise 1, then
// a line's end with the key up and the noise risen to `risen` over
// `riseFrames`).
TEST(CwFrameScorer, NoiseRisingInEveryChannelIsNoMark) {
  struct Rise {
    const char *name;
    double risen;
    int riseFrames;
  };
  for (const Rise rise : {Rise{"an AGC's release", 10.0, 20}, Rise{"a burst", 40.0, 1}}) {
    SCOPED_TRACE(rise.name);
    std::vector<ToneFrame> frames = keyedFrames(2000, [](int) { return 100.0; });
    std::mt19937_64 random(5);
    std::normal_distribution<double> gaussian(0.0, std::sqrt(0.5));
    const auto noise = [&](double energy) {
      return std::sqrt(energy) * std::complex<double>(gaussian(random), gaussian(random));
    };
    constexpr int kPause = 1000;
    constexpr int kPauseFrames = 80; // a line's end: 20 dits
    std::vector<double> level(frames.size(), 1.0);
    for (int i = 0; i < kPauseFrames; ++i)
      level[kPause + i] = i < rise.riseFrames    ? 1 + (rise.risen - 1) * (i + 1) / rise.riseFrames
                          : rise.riseFrames == 1 ? 1.0
                                                 : rise.risen;
    for (int i = kPause; i < kPause + kPauseFrames; ++i) {
      const auto at = static_cast<std::size_t>(i);
      frames[at].tone = noise(level[at]);
      frames[at].noiseEnergy = 0.5 * (std::norm(noise(level[at])) + std::norm(noise(level[at])));
    }
    FrameScorer scorer;
    std::vector<FrameEvidence> evidence;
    for (const ToneFrame &frame : frames)
      scorer.push(frame, evidence);
    scorer.flush(evidence);
    for (int i = kPause; i < kPause + kPauseFrames; ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (level[at] >= 8) {
        EXPECT_LT(evidence[at].markPower, 100 / 3.0) << i;
      }
    }
  }
}

} // namespace
} // namespace quendal::cw
