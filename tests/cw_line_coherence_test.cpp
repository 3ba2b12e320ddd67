#include "cw/line_coherence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace quendal::cw {
namespace {

// `frames` frames of a tone of `amplitude` (in units of the noise) whose
// phase turns by `turnPerFrame` radians a frame, plus unit noise; keyed in
// dits (a dit on, a dit off) when `dits`, else held down.
void pushTone(LineCoherence &coherence, int frames, double amplitude, double turnPerFrame,
              std::mt19937_64 &random, bool dits = false) {
  std::normal_distribution<double> noise(0.0, std::sqrt(0.5));
  for (int i = 0; i < frames; ++i) {
    const bool down = !dits || (i / kFramesPerDit) % 2 == 0;
    coherence.push((down ? std::polar(amplitude, turnPerFrame * i) : 0.0) +
                   std::complex<double>(noise(random), noise(random)));
  }
}

TEST(CwLineCoherence, AToneIsToldFromAGlidingOne) {
  // 3 Hz off at 20 WPM turns a frame's phase by 0.3 radians: a tone mixed a
  // little off still holds, and so do dits 40 dB over the noise, whose
  // blocks across their edges are strong; a voice's harmonic gliding
  // through the channel turns by a radian or two a frame.
  struct Case {
    double amplitude;
    double turnPerFrame;
    bool dits;
    bool holdsNoTone;
  };
  for (const Case c :
       {Case{6, 0.0, false, false}, Case{6, 0.3, false, false}, Case{100, 0.0, true, false},
        Case{6, 1.5, false, true}, Case{6, 2.5, false, true}, Case{100, 1.5, true, true}}) {
    std::mt19937_64 random(3);
    LineCoherence coherence;
    pushTone(coherence, 200, c.amplitude, c.turnPerFrame, random, c.dits);
    EXPECT_EQ(coherence.holdsNoTone(), c.holdsNoTone)
        << c.amplitude << " " << c.turnPerFrame << " " << c.dits;
  }
}

TEST(CwLineCoherence, AWeakOrShortLineIsNotJudged) {
  std::mt19937_64 random(5);
  LineCoherence weak;
  pushTone(weak, 400, 1.5, 2.5, random); // blocks under the strong energy
  EXPECT_FALSE(weak.holdsNoTone());
  LineCoherence brief;
  pushTone(brief, 6, 6.0, 2.5, random); // fewer strong blocks than judged on
  EXPECT_FALSE(brief.holdsNoTone());
}

TEST(CwLineCoherence, EachLineIsJudgedOnItsOwnFrames) {
  std::mt19937_64 random(7);
  LineCoherence coherence;
  pushTone(coherence, 200, 6.0, 2.5, random);
  ASSERT_TRUE(coherence.holdsNoTone());
  coherence.startLine();
  pushTone(coherence, 200, 6.0, 0.0, random);
  EXPECT_FALSE(coherence.holdsNoTone());
}

} // namespace
} // namespace quendal::cw
